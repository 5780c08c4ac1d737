#include "inc/high/high.h"
