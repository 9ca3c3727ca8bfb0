/*
 * Stands in for the serial initialiser where no port code is built, and always reports success.
 */
#include "linnox_init.h"
int linnox::Com_Init() { return 1; }
