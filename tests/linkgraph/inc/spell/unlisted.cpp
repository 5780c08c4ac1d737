/*
 * Returns 3 from a header that belongs to no target.
 */
#include "inc/high/extra.h"
int Unlisted() { return Extra(); }
