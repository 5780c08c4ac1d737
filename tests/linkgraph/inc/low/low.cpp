/*
 * Doubles the inline value of its header, giving 2.
 */
#include "inc/low/low.h"
int LowTwice() { return 2 * Low(); }
