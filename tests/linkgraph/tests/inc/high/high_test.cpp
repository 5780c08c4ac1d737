/*
 * Exits with 0 when the fixture passes on High's value, 2.
 */
#include "tests/inc/high/highfixture.h"
int main() { return HighFixture() - 2; }
