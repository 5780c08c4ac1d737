/*
 * Exits with 0 since Low is 1; KV_PROBE_UP adds an include.
 */
#include "inc/low/low.h"
#ifdef KV_PROBE_UP
#include "inc/high/high.h"
#endif
int main() { return Low() - 1; }
