/*
 * Doubles the inline value of its header, giving 2.
 */
#include "inc/peer/peer.h"
int PeerTwice() { return 2 * Peer(); }
