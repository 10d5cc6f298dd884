// List-item ordinals, counter styles and ::marker content: pure functions over
// the document and computed styles, shared by layout (inside markers, generated
// content) and paint (outside markers). Main thread only.
#pragma once

#include <glib.h>

#include "qb_dom.h"
#include "qb_style.h"

G_BEGIN_DECLS

// The ordinal of a list item among its parent's li children (start, reversed
// and value attributes honoured).
int qb_paint_li_ordinal(const qb_node *li);
// Roman numerals for 1..3999, else the decimal number.
void qb_paint_format_roman(int value, int upper, char out[32]);
// The counter style a list item uses: a counter-style keyword, else the type
// attribute of its ol, else the keyword unchanged (NULL allowed).
const char *qb_paint_list_style_type_for(const qb_node *li, const char *keyword);
// A marker's counter text; alphabetic styles show "?" below 1.
void qb_paint_format_counter(const char *style_name, int value, char out[32]);
// A counter value in a list style (CSS Counter Styles 3 predefined styles the
// engine knows); values outside a style's range fall back to decimal.
void qb_layout_format_counter(const char *style_name, int value, char out[32]);
// The ::marker content text (caller frees) or NULL; *suppress is set to 1 when
// the marker must not be drawn at all.
char *qb_paint_content_text(const qb_node *li, const qb_style *style, const char *type, int *suppress);

G_END_DECLS
