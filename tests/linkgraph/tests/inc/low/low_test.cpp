/*
 * Exits with 0 as long as Low returns 1.
 */
#include "inc/low/low.h"
int main() { return Low() - 1; }
