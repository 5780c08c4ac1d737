/*
 * Reaches High through a directive with no space before the quote.
 */
#include"inc/high/high.h"
int Tight() { return High(); }
