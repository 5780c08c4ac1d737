/*
 * Reaches High by a path relative to this source's own folder.
 */
#include "../high/high.h"
int Parent() { return High(); }
