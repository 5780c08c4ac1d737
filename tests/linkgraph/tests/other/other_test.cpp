/*
 * Exits with 0 as long as Other returns 1.
 */
#include "tests/other/otherfixture.h"
int main() { return Other() - 1; }
