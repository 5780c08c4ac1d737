/*
 * Defines 1 inline and depends on no other header.
 */
#pragma once
inline int Peer() { return 1; }
