/*
 * Reaches High through a directive with a space after the hash.
 */
# include "inc/high/high.h"
int Blank() { return High(); }
