#pragma once
// A header of the lower library that brings in one of the higher.
#include "inc/high/high.h"
