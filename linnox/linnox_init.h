#pragma once

// Load-time initialisation of each Linnox module, run in this order by the
// library's constructor. Each returns 1 on success; a second call changes
// nothing.
namespace linnox {
int Com_Init();
int Dpl_InitLinkTable();
int Ip_Init();
int Dlog_Init();
int Osmsg_Init();
}  // namespace linnox
