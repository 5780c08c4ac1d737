/*
 * Defines the value 1 inline, with no include of its own.
 */
#pragma once
inline int Other() { return 1; }
