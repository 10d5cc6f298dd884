// Internal to the selector parser.
#pragma once

#include "qb_css_selector.h"

#include <string_view>

struct Specificity {
  int a = 0, b = 0, c = 0;
};

// The largest specificity among a list's selectors (compared by a, then b, then c).
Specificity qb_css_max_specificity(const GPtrArray *list);
// A pseudo-element name's id; with legacy, only the four names allowed after one colon.
uint32_t qb_css_pseudo_element_id(const char *name, bool legacy);
// The id of a pseudo-class that takes no argument, or -1.
int qb_css_simple_pseudo_class_id(const char *name);
// :nth-*(), :lang() and :dir(); returns false for any other name.
bool qb_css_parse_functional_pseudo(const char *name, std::string_view arg, int depth, qb_css_selector *sel,
                                    qb_css_compound *compound);
// An+B (also "odd" and "even"), whitespace anywhere ignored.
void qb_css_parse_an_plus_b(std::string_view text, int *a, int *b);
