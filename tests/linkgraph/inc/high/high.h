/*
 * Builds on the lower header: High is 1 + 1 = 2.
 */
#pragma once
#include <inc/low/low.h>
inline int High() { return Low() + 1; }
