#pragma once

// Load-time initialisation of each Linnox module, run in this order by the
// library's constructor: each builds its module's tables so that no thread
// builds them on first use. A second call changes nothing. Each returns 1,
// except Dpl_InitLinkTable, which returns 0 when the table was built already.
namespace linnox {
int Com_Init();
int Dpl_InitLinkTable();
int Ip_Init();
int Dlog_Init();
int Osmsg_Init();
}  // namespace linnox
