#pragma once
// A helper of kv_high's tests (tests/inc/high mirrors inc/high).
#include "inc/high/high.h"
inline int HighFixture() { return High(); }
