/*
 * Gives the constant 1 inline, so including it needs no linking.
 */
#pragma once
inline int Api() { return 1; }
