/*
 * Reaches High through an angle-bracket include and returns 2.
 */
#include <inc/high/high.h>
int Angle() { return High(); }
