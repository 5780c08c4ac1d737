/*
 * Takes its value, 1, from a header under tests.
 */
#include "tests/low/lowfixture.h"
int Helper() { return Fixture(); }
