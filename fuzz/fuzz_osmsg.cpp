// The message filter on port 0, driven by a script of operations taken from
// the fuzzer's bytes: opening and closing, registration by catalogue names or
// by arbitrary bytes, and dispatch of messages with any interface and
// primitive id. A small model of the dispatch table says which callbacks each
// message must reach, in which order.
//
// Each operation is one byte (its value mod 6), followed by its arguments:
//   0 open, 1 close, 2 RegisterAllMsgs (1 byte: odd = callback, even = null),
//   3 RegisterInterface (name, 1 byte callback/null),
//   4 RegisterPrim (interface name, primitive name, 1 byte callback/null),
//   5 dispatch (interface id, primitive id).
// A name is one byte: below 190 the catalogue's interface (or the
// interface's primitive) of that index, otherwise up to 16 raw bytes ended
// early by a zero.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "linnox.h"

namespace {

using linnox::catalogue::kInterfaceCount;
using linnox::catalogue::kInterfaces;

void Require(bool condition)
{
    if (!condition) std::abort();
}

struct Call {
    char kind;
    int iface;
    int prim;
    bool operator==(const Call &) const = default;
};
std::vector<Call> gCalls;

template <char Kind>
void Record(int iface, int prim, int tag, std::uint8_t *message)
{
    Require(tag == 0x1234 && message[0] == iface && message[1] == prim);
    gCalls.push_back({Kind, iface, prim});
}

class Script {
   public:
    Script(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Raw()
    {
        const std::size_t n = Byte() % 17;
        std::string s;
        // Names are C strings: a zero byte ends one.
        for (std::size_t i = 0; i < n && More(); ++i) {
            const std::uint8_t b = Byte();
            if (b == 0) break;
            s.push_back(static_cast<char>(b));
        }
        return s;
    }

   private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// What the filter should hold: -1 for "no such name".
struct Model {
    bool open = false;
    bool all = false;
    std::map<int, bool> interfaces;                  // set interface entries
    std::map<std::pair<int, int>, bool> primitives;  // set primitive entries

    static int Interface(const std::string &name)
    {
        for (int i = 0; i < kInterfaceCount; ++i) {
            if (name == kInterfaces[i].name) return i;
        }
        return -1;
    }
    static int Primitive(int iface, const std::string &name)
    {
        for (std::uint32_t k = 0; k < kInterfaces[iface].primitiveCount; ++k) {
            if (name == kInterfaces[iface].primitives[k]) return static_cast<int>(k);
        }
        return -1;
    }
};

std::string InterfaceName(Script &s, std::uint8_t pick)
{
    return pick < kInterfaceCount ? kInterfaces[pick].name : s.Raw();
}

std::string PrimitiveName(Script &s, std::uint8_t pick, const std::string &ifaceName)
{
    const int iface = Model::Interface(ifaceName);
    if (iface >= 0 && pick < kInterfaces[iface].primitiveCount) {
        return kInterfaces[iface].primitives[pick];
    }
    return s.Raw();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Script s(data, size);
    Model m;
    while (s.More()) {
        switch (s.Byte() % 6) {
            case 0: {
                const int result = Osmsg_Open(0, nullptr, 0);
                Require(result == (m.open ? 0 : 1));
                // An all-messages callback registered before stays.
                if (!m.open) m = Model{true, m.all, {}, {}};
                break;
            }
            case 1:
                // Closing an open filter removes the all-messages callback
                // too; closing a closed one changes nothing.
                Require(Osmsg_Close(0) == (m.open ? 1 : 0));
                if (m.open) m = Model{};
                break;
            case 2: {
                const bool give = s.Byte() & 1;
                const int result = Osmsg_RegisterAllMsgs(0, give ? Record<'A'> : nullptr);
                Require(result == (give && m.all ? 0 : 1));
                if (result == 1) m.all = give;
                break;
            }
            case 3: {
                const std::string name = InterfaceName(s, s.Byte());
                const bool give = s.Byte() & 1;
                const int iface = Model::Interface(name);
                // Null removes; a set entry is refused another callback.
                const bool ok = m.open && iface >= 0 && (!give || !m.interfaces[iface]);
                Require(Osmsg_RegisterInterface(0, name.c_str(), give ? Record<'I'> : nullptr) ==
                        (ok ? 1 : 0));
                if (ok) m.interfaces[iface] = give;
                break;
            }
            case 4: {
                const std::string ifaceName = InterfaceName(s, s.Byte());
                const std::string primName = PrimitiveName(s, s.Byte(), ifaceName);
                const bool give = s.Byte() & 1;
                const int iface = Model::Interface(ifaceName);
                const int prim = iface >= 0 ? Model::Primitive(iface, primName) : -1;
                const bool ok = m.open && prim >= 0 && (!give || !m.primitives[{iface, prim}]);
                Require(Osmsg_RegisterPrim(0, ifaceName.c_str(), primName.c_str(),
                                           give ? Record<'P'> : nullptr) == (ok ? 1 : 0));
                if (ok) m.primitives[{iface, prim}] = give;
                break;
            }
            case 5: {
                const int iface = s.Byte();
                const int prim = s.Byte();
                std::vector<std::uint8_t> message(12 + 3, 0);
                message[0] = static_cast<std::uint8_t>(iface);
                message[1] = static_cast<std::uint8_t>(prim);
                message[3] = 3;
                gCalls.clear();
                Osmsg_Filter(0, 0x1234, message.data());
                std::vector<Call> expected;
                if (m.open && iface < kInterfaceCount) {
                    if (m.all) expected.push_back({'A', iface, prim});
                    if (m.interfaces[iface]) expected.push_back({'I', iface, prim});
                    if (m.primitives[{iface, prim}]) expected.push_back({'P', iface, prim});
                }
                Require(gCalls == expected);
                break;
            }
        }
    }
    // Every run starts from a closed filter.
    Osmsg_Close(0);
    Osmsg_RegisterAllMsgs(0, nullptr);
    return 0;
}
