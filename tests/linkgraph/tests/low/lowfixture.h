/*
 * Gives the tests an inline 1, equal to what Low returns.
 */
#pragma once
inline int Fixture() { return 1; }
