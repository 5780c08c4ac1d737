/*
 * Defines the base value 1 inline and includes nothing itself.
 */
#pragma once
inline int Low() { return 1; }
