// A program may load Linnox with dlopen and unload it with dlclose after
// using a link. The link threads are never ended, so the library must stay
// mapped: otherwise they run code that is gone and the process crashes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "support/pty_pair.h"

namespace {

constexpr std::uint8_t kPort = 9;

// In a child process: loads the library, opens a link (and closes it if
// asked), unloads the library and lets the link threads run a while. The
// exit status says how far it got; a crash ends it by a signal.
int LoadUseAndUnload(bool closeFirst)
{
    void *lib = dlopen(LINNOX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 2;
    using Open = int (*)(std::uint8_t, std::uint32_t);
    using SetReadTimeout = int (*)(std::uint8_t, std::uint32_t);
    using Close = int (*)(std::uint8_t);
    auto open = reinterpret_cast<Open>(dlsym(lib, "Dpl_Open"));
    auto setReadTimeout = reinterpret_cast<SetReadTimeout>(dlsym(lib, "Com_SetReadTimeout"));
    auto close = reinterpret_cast<Close>(dlsym(lib, "Dpl_Close"));
    if (!open || !setReadTimeout || !close) return 3;
    if (open(kPort, 115200) != 1) return 4;
    // Short reads keep the receive thread going round its loop.
    setReadTimeout(kPort, 10);
    if (closeFirst && close(kPort) != 1) return 5;
    dlclose(lib);
    usleep(300'000);
    return dlopen(LINNOX_LIBRARY, RTLD_NOW | RTLD_NOLOAD) ? 0 : 6;
}

TEST(LinnoxUnload, DlcloseAfterALinkWasOpenedLeavesTheProcessRunning)
{
    for (bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "link closed before unloading" : "link left open");
        // A pty of its own: a child that ends with the link open leaves its
        // pty exclusive, held for whoever opens it next.
        testsupport::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        pty.mapTo(kPort);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(LoadUseAndUnload(closeFirst));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
