// Style sheets: nesting flattening, the rule parser and the sheet model.
#pragma once

#include "qb_css.h"
#include "qb_css_selector.h"

#include <glib.h>

G_BEGIN_DECLS

// Nesting levels beyond this are dropped by the flattening pass.
#define QB_CSS_NESTING_MAX_LEVEL 128

// Appends the flat form of the rule list [start, end) to out; the outermost call passes 0.
void qb_css_flatten_nesting(GString *out, const char *start, const char *end, int depth);
// Appends the flat form of one style rule: its selector text and its block's contents.
void qb_css_unnest_rule(GString *out, const char *selector, const char *block_start, const char *block_end,
                        int depth);

// @supports: a whole condition (items joined by "and"/"or", left to right, no
// short-circuit), one item, and whether a parsed selector is fully supported.
int qb_css_supports_evaluate(const char **cursor, const char *end);
int qb_css_supports_evaluate_depth(const char **cursor, const char *end, int depth);
int qb_css_supports_condition(const char **cursor, const char *end, int depth);
int qb_css_selector_supported(const qb_css_selector *selector);

G_END_DECLS
