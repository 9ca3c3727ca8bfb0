/*
 * Initialisers that do nothing and report success with 1.
 */
#include "linnox_init.h"
int linnox::Ip_Init() { return 1; }
int linnox::Dlog_Init() { return 1; }
int linnox::Osmsg_Init() { return 1; }
