// Test helper: a canonical text form of parsed selectors, for expectation tables.
#pragma once

#include "qb_css_selector.h"

#include <string>

// e.g. "div#b.a[title] (1,2,1)"; compounds joined by " ", " > ", " + ", " ~ ";
// a leading combinator of a relative selector is written first; "!" marks a
// never-matching compound; pseudo-elements are written last as "::<id>".
std::string dump_selector(const qb_css_selector *selector, bool with_specificity = true);
// The selectors of a list joined by ", ".
std::string dump_selector_list(const GPtrArray *list, bool with_specificity = false);
