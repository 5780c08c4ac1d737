/*
 * Exits with 0 since both values are 1; each KV_PROBE macro adds one include.
 */
#include "inc/low/low.h"
#include "tests/low/lowfixture.h"
#ifdef KV_PROBE_UP
#include "tests/other/otherfixture.h"
#endif
#ifdef KV_PROBE_LINKED
#include "inc/high/high.h"
#endif
#ifdef KV_PROBE_HELPER
#include "tests/inc/high/highfixture.h"
#endif
int main() { return Fixture() - Low(); }
