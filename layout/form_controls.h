// Form controls inside inline content: each control becomes a short text of
// no-break spaces, glyphs and its value, covered by a control run that paint
// draws the control's chrome over and hit testing maps back to the element.
#pragma once

#include <glib.h>

#include "inline_builder.h"

namespace qb::layout {

// Text pieces shared by the control renderers.
inline constexpr const char *kNbsp = "\xC2\xA0";

// Writes a form control's text and runs. False when the element is not a form
// control, so the caller renders it as a general element.
bool qb_layout_append_form_control(qb_node *element, qb_inline_builder &b);
// Whether an input of this type attribute is a checkbox or a radio button.
bool is_check_type(const char *type);

// A control run of kind QB_RUN_FIELD .. QB_RUN_RADIO_CHECKED over [start, end),
// with the control's size, native-look flag and background image.
void qb_layout_append_control_run(GArray *runs, int kind, guint64 start, guint64 end, qb_node *element,
                                  GHashTable *styles);
// The height of each styled single-line field or input button of `runs` whose style
// gives it none: its line of text with its vertical padding and borders. Not for the
// control `own_block`, whose block box of its own has them.
void qb_layout_fill_control_heights(GArray *runs, const qb_node *own_block);
// A size property clamped by its min and max properties, in px (0 when unset).
double qb_layout_size_clamped(const qb_style *style, int size_id, int min_id, int max_id, double font_size,
                              double base);
// The font and colour runs of a field's text [text_start, text_end) inside
// [field_start, field_end).
void qb_box_add_control_text_runs(GArray *runs, const qb_style *style, guint64 field_start, guint64 field_end,
                                  guint64 text_start, guint64 text_end, bool placeholder, bool disabled);
// 1 and the number when the attribute holds exactly one finite number, else 0.
int qb_layout_number_attr(const qb_node *element, const char *name, double *out);

// The leading decimal digits of an attribute (no digits give 0), saturating at
// one million.
long leading_decimal_attr(const qb_node *element, const char *name);

// Renderers (one per control family).
void append_text_field(qb_node *input, const char *type, qb_inline_builder &b);
void append_textarea(qb_node *textarea, qb_inline_builder &b);
void append_select(qb_node *select, qb_inline_builder &b);
void append_button_element(qb_node *button, qb_inline_builder &b);
void append_progress(qb_node *progress, qb_inline_builder &b);
void append_meter(qb_node *meter, qb_inline_builder &b);

// Copies `n` bytes of text with line feeds as U+2028 and carriage returns dropped;
// the output positions of input bytes `caret` and `selection_end` (clamped to n)
// are stored.
void append_with_line_separators(GString *out, const char *text, guint64 n, guint64 caret, guint64 selection_end,
                                 guint64 *caret_out, guint64 *selection_end_out);
// The selection run (when the ends differ) and the caret run of a focused field.
void add_caret_runs(GArray *runs, guint64 caret, guint64 selection_end);

} // namespace qb::layout
