#include "fake_link.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

std::int64_t FakeLink::clock = 0;
std::int64_t FakeLink::clockStep = 0;
FakeLink *FakeLink::current = nullptr;

namespace {

FakeLink &Link()
{
    // Valid only between a FakeLink's constructor and destructor, which set and clear current.
    return *FakeLink::current;
}

std::string Call(const char *name, int a, long long b = -1)
{
    // Appended piece by piece: GCC 12 at -O3 takes " " + std::to_string(b)
    // for an overlapping copy (-Wrestrict).
    std::string text = std::string(name) + " " + std::to_string(a);
    // A negative b means no second number, so a negative value cannot be recorded here.
    if (b >= 0) {
        text += ' ';
        text += std::to_string(b);
    }
    return text;
}

}  // namespace

// The seam is copied before the hooks are replaced, so the destructor can put back exactly what
// was there.
FakeLink::FakeLink() : saved_(linnox::dlog::Seam())
{
    current = this;
    // A fixed starting second makes time-based names and stamps repeatable; a zero step makes the
    // steady clock equal to the wall clock.
    clock = 1700000000;  // 2023-11-14 22:13:20 UTC
    clockStep = 0;
    linnox::dlog::LinkSeam &seam = linnox::dlog::Seam();
    seam.isOpen = [](std::uint8_t port) {
        Link().calls.push_back(Call("isOpen", port));
        return Link().isOpenResult;
    };
    seam.open = [](std::uint8_t port, std::uint32_t baud) {
        Link().calls.push_back(Call("open", port, baud));
        // Runs after the call is recorded and before the result is returned, so a nested open
        // inside it is logged second.
        if (Link().onOpen) Link().onOpen(port);
        return Link().openResult;
    };
    seam.close = [](std::uint8_t port) {
        Link().calls.push_back(Call("close", port));
        return 1;
    };
    seam.dlogRegisterCallback = [](std::uint8_t port, Dpl_MsgCallback cb) {
        Link().calls.push_back(Call(cb ? "dlogRegister" : "dlogUnregister", port));
        // Unregistering always succeeds and clears the stored callback.
        if (cb == nullptr) {
            Link().dlogCallback = nullptr;
            return 1;
        }
        // A scripted refusal leaves any earlier callback in place.
        if (Link().dlogRegisterResult == 0) return 0;
        Link().dlogCallback = cb;
        return 1;
    };
    seam.dlogSetAckResponse = [](std::uint8_t port, int accept) {
        Link().calls.push_back(Call("dlogAck", port, accept));
        // Turning acks off always succeeds; only turning them on uses the scripted result.
        return accept ? Link().dlogAckResult : 1;
    };
    seam.dlogSendMsg = [](std::uint8_t port, std::uint16_t length, const std::uint8_t *data) {
        Link().calls.push_back(Call("dlogSend", port, length));
        // Only the latest send is kept, whether it came through dlog or ip.
        Link().lastSent.assign(data, data + length);
        return Link().sendResult;
    };
    seam.ipRegisterCallback = [](std::uint8_t port, Dpl_IpMsgCallback cb) {
        Link().calls.push_back(Call(cb ? "ipRegister" : "ipUnregister", port));
        if (cb == nullptr) {
            Link().ipCallback = nullptr;
            return 1;
        }
        // Unlike dlog registration, a second ip registration is refused while one callback is
        // held.
        if (Link().ipRegisterResult == 0 || Link().ipCallback != nullptr) return 0;
        Link().ipCallback = cb;
        return 1;
    };
    seam.ipSetAckResponse = [](std::uint8_t port, std::uint8_t mask, int set) {
        Link().calls.push_back(Call("ipAck", port, mask) + " " + std::to_string(set));
        return 1;
    };
    seam.ipSendMsg = [](std::uint8_t port, std::uint8_t sub, std::uint16_t length,
                        const std::uint8_t *data) {
        Link().calls.push_back(Call("ipSend", port, sub) + " " + std::to_string(length));
        Link().lastSent.assign(data, data + length);
        // Sub-channels outside 1..7 are refused whatever sendResult says.
        return sub >= 1 && sub <= 7 ? Link().sendResult : 0;
    };
    seam.now = [] { return clock; };
    // With clock 1700000060 and clockStep 60, steady reads 1700000000, as if the wall clock had
    // jumped a minute ahead.
    seam.steady = [] { return clock - clockStep; };
    seam.ipCallback = [](std::uint8_t) { return Link().ipCallback; };
}

FakeLink::~FakeLink()
{
    // Ports 0 to 32 inclusive; return values are ignored because most of them are not open.
    // Filters are closed and their catch-all callback cleared before the recorders.
    for (int port = 0; port <= 32; ++port) {
        const auto p = static_cast<std::uint8_t>(port);
        Osmsg_Close(p);
        Osmsg_RegisterAllMsgs(p, nullptr);
        Dlog_Close(p);
        for (std::uint8_t sub = 1; sub <= 7; ++sub) Ip_Close(p, sub);
    }
    // Restored only after the closes, so those calls still go through the fake hooks.
    linnox::dlog::Seam() = saved_;
    current = nullptr;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> MakeFrame(std::uint16_t tag, std::uint8_t iface, std::uint8_t prim,
                                    const std::vector<std::uint8_t> &payload)
{
    // Fixed reserved bytes keep whole expected frames the same from run to run.
    return dlogtest::LogFrame(tag, iface, prim, payload,
                              {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7});
}
