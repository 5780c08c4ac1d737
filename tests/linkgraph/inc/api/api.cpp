/*
 * Doubles the inline header value, so ApiTwice returns 2.
 */
#include "inc/api/api.h"
int ApiTwice() { return 2 * Api(); }
