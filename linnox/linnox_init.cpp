#include "linnox_init.h"

namespace {

// Loading always succeeds and starts no thread: the link threads of a port
// start at its first Dpl_Open.
__attribute__((constructor)) void LinnoxLoad()
{
    linnox::Com_Init();
    linnox::Dpl_InitLinkTable();
    linnox::Ip_Init();
    linnox::Dlog_Init();
    linnox::Osmsg_Init();
}

}  // namespace
