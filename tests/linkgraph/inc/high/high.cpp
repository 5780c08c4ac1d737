// Every way a higher library may reach a lower one.
#include "../low/low.h"
#include "inc/high/high.h"
#include <inc/low/low.h>
int HighTwice() { return 2 * High() + Low(); }
