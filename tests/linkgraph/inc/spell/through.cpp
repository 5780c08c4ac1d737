/*
 * Gets High indirectly: the included detour.h brings in high.h.
 */
#include "inc/low/detour.h"
int Through() { return High(); }
