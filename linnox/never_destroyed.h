#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace linnox {

// A T built in place and never destroyed. Linnox's tables live in these: the
// link threads run until the process ends, so a table torn down by the exit
// handlers could still be in use on a dispatch thread. Its own destructor is
// trivial, so a static one registers nothing to run at exit, whatever T's
// destructor does on this platform. Use as a function-local static:
//   static NeverDestroyed<Table> table;  return table.Get();
template <typename T>
class NeverDestroyed {
   public:
    template <typename... Args>
    explicit NeverDestroyed(Args &&...args)
    {
        ::new (static_cast<void *>(storage_)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed &) = delete;
    NeverDestroyed &operator=(const NeverDestroyed &) = delete;

    T &Get() { return *std::launder(reinterpret_cast<T *>(storage_)); }

   private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace linnox
