// Selector matching against the document tree, the process-wide inputs of the
// dynamic pseudo-classes, and the form-control tests behind :valid, :invalid,
// :read-only and :read-write. Main thread only.
#pragma once

#include <glib.h>

#include "qb_css_selector.h"
#include "qb_css_sheet.h"
#include "qb_dom.h"

G_BEGIN_DECLS

// 0 when the selector is NULL or names a pseudo-element; else qb_css_complex_matches.
int qb_css_selector_matches(const qb_css_selector *selector, qb_node *element);
// The complex selector matches the element (its pseudo-element is not looked at).
// Every combinator tries all candidates (an ancestor chain that fits is found).
int qb_css_complex_matches(const qb_css_selector *selector, qb_node *element);
int qb_css_compound_matches(const qb_css_compound *compound, qb_node *node);
// Some element of a selector list (selectors with a pseudo-element skipped) matches.
int qb_css_selector_list_matches(const GPtrArray *list, qb_node *element);
// A descendant of the anchor at most `depth` levels below it matches the compound.
int qb_css_has_matches(const qb_css_compound *compound, qb_node *anchor, int depth);

// The node lies inside the @scope the record describes (start roots, end limits).
int qb_css_scoped_matches(const qb_css_scope_limit *limit, qb_node *node);

// Dynamic inputs. The setters of pointers return the previous value.
qb_node *qb_css_set_focus_node(qb_node *element);
void qb_css_set_target_fragment(const char *fragment);
qb_node *qb_css_set_match_scope(qb_node *element);
qb_node *qb_css_match_scope(void);
void qb_css_register_defined_element(const char *name);
void qb_css_clear_defined_elements(void);

// The element has a class token such as "md:hidden" (at least 8 bytes ending in
// ":hidden"), which hides it as such utility classes mean to.
int qb_css_element_has_hidden_class(qb_node *element);

// Form-control states.
int qb_css_is_validation_candidate(const qb_node *element);
int qb_css_is_read_write(const qb_node *element);
int qb_css_element_satisfies_constraints(qb_node *element);

G_END_DECLS
