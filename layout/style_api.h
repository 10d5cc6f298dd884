// The computed-style interface layout reads (records, accessors, container
// size, font and column queries).
#pragma once

#include "qb_style.h"
