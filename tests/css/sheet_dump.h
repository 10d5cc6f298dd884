// Test helper: a text dump of a parsed style sheet (rules with selectors, specificity,
// layer, conditions and declarations; then layers and at-rule records).
#pragma once

#include "qb_css_sheet.h"

#include <string>

std::string dump_value(const qb_css_value *value);
std::string dump_sheet(const qb_css_stylesheet *sheet);
