/*
 * Takes its value, 1, from the peer folder's inline header.
 */
#include "inc/peer/peer.h"
int Same() { return Peer(); }
