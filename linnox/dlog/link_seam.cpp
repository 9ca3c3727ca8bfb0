#include "link_seam.h"

#include <ctime>

namespace linnox::dlog {

namespace {

std::int64_t SystemNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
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
                    SystemNow};
}

LinkSeam &Seam()
{
    static LinkSeam seam = RealSeam();
    return seam;
}

}  // namespace linnox::dlog
