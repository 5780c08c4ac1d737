/*
 * Reaches High through a plain quoted path and returns 2.
 */
#include "inc/high/high.h"
int Quoted() { return High(); }
