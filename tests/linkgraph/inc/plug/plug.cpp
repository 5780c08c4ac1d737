/*
 * Exports an unmangled entry returning 1; KV_PROBE_UP adds a lower-library include.
 */
#include "inc/api/api.h"
#ifdef KV_PROBE_UP
#include <inc/low/low.h>
#endif
extern "C" int PlugEntry() { return Api(); }
