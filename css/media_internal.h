// Internal to media-query evaluation.
#pragma once

#include "qb_css_media.h"

#include <string>
#include <string_view>

// A copy of the text without leading and trailing CSS whitespace.
std::string media_trim(std::string_view text);
// Reads a bound of the range form by the feature's kind; false when it is unusable.
bool media_read_range_bound(const char *text, qb_css_range_kind kind, double percent_base, double *out);
