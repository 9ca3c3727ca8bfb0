#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "link_seam.h"
#include "linnox.h"
#include "log_frame.h"
#include "support/scratch_dir.h"

// Puts a scripted DPL link and a settable clock in place of the real ones for
// the lifetime of the object, and closes every recorder, filter and IP
// sub-channel at the end so each test starts clean.
class FakeLink {
   public:
    FakeLink();
    ~FakeLink();
    FakeLink(const FakeLink &) = delete;
    FakeLink &operator=(const FakeLink &) = delete;

    // Scripted results.
    int isOpenResult = 0;
    int openResult = 1;
    int dlogRegisterResult = 1;
    int dlogAckResult = 1;
    int sendResult = 1;
    int ipRegisterResult = 1;
    // Called inside the link's open, after it is recorded: lets a test act
    // while another function is in the middle of opening the link.
    void (*onOpen)(std::uint8_t port) = nullptr;

    // What the code under test did, one line per call, e.g. "open 3 115200".
    std::vector<std::string> calls;
    Dpl_MsgCallback dlogCallback = nullptr;
    Dpl_IpMsgCallback ipCallback = nullptr;
    std::vector<std::uint8_t> lastSent;

    static std::int64_t clock;  // what the recorder reads as the current time
    // How far the wall clock was stepped forward: the steady clock reads
    // clock - clockStep.
    static std::int64_t clockStep;
    static FakeLink *current;

   private:
    linnox::dlog::LinkSeam saved_;
};

std::vector<std::uint8_t> ReadFile(const std::filesystem::path &file);

// A device log frame around payload, reserved bytes A0 to A7.
std::vector<std::uint8_t> MakeFrame(std::uint16_t tag, std::uint8_t iface, std::uint8_t prim,
                                    const std::vector<std::uint8_t> &payload);
