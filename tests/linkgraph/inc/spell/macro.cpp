// Includes the header by a macro the preprocessor must expand first.
#define KV_HEADER "inc/high/high.h"
#include KV_HEADER
int Macro() { return High(); }
