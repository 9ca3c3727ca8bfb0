#include "link_seam.h"

#include <chrono>
#include <ctime>

#include "dpl_link.h"

namespace linnox::dlog {

namespace {

std::int64_t SystemNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::int64_t SteadyNow()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

// Read from the link record itself: a flag kept here would go stale when
// someone else closes the link, which clears its Ip callback.
Dpl_IpMsgCallback LinkIpCallback(std::uint8_t port)
{
    const linnox::Link *link = linnox::LinkFor(port);
    return link != nullptr ? link->ipCallback.load() : nullptr;
}

}  // namespace

LinkSeam RealSeam()
{
    return LinkSeam{Dpl_IsOpen,
                    Dpl_Open,
                    Dpl_Close,
                    Dpl_DlogRegisterCallback,
                    Dpl_DlogSetAckResponse,
                    Dpl_DlogSendMsg,
                    Dpl_IpRegisterCallback,
                    Dpl_IpSetAckResponse,
                    Dpl_IpSendMsg,
                    SystemNow,
                    SteadyNow,
                    LinkIpCallback};
}

LinkSeam &Seam()
{
    static LinkSeam seam = RealSeam();
    return seam;
}

}  // namespace linnox::dlog
