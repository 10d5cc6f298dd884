// Value grammars of the style engine: the per-property value parser that the
// declaration parser calls, colours, gradients, math functions and length
// evaluation, transforms, transitions and animations, and grid areas.
#pragma once

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

#include "qb_css.h"

G_BEGIN_DECLS

/* ---- Per-property values ----------------------------------------------- */

// New value for one longhand declaration of property `prop` (0..146), or NULL
// when the text is invalid for it. The text may carry surrounding whitespace
// but not the !important marker.
qb_css_value *qb_css_parse_value(int prop, const char *text);
// Splits at whitespace at nesting depth 0 into at most `max` owned pieces
// (free each with g_free); returns the number of pieces.
int qb_css_split_words(const char *text, char **out, int max);
// Pieces up to whitespace or a comma at nesting depth 0, not copied; a comma
// that ends a piece is skipped. Returns the number of pieces.
int qb_css_split_items(const char *text, size_t length, const char **out_starts, size_t *out_lengths, int max);
// One grid track size: auto/min-content/max-content, px, %, fr, em, rem.
int qb_css_parse_track_size(const char *text, qb_css_track_kind *out_kind, double *out_value);
// One grid track, minmax() included.
int qb_css_parse_track(const char *text, size_t length, qb_css_track *out);
// One component of transform-origin; axis 0 is horizontal, any other vertical.
void qb_css_parse_origin_part(const char *text, int axis, double *number, guint32 *percent);

/* ---- Colours ------------------------------------------------------------ */

// Non-zero when the text (already trimmed) is a CSS colour; the four bytes are
// red, green, blue and alpha (255 opaque). Alpha is set to 255 first; after a
// failure the other outputs are unspecified. currentcolor is not a colour here.
int qb_css_parse_color(const char *text, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a);
// The parser behind qb_css_parse_color, used directly inside the style engine.
int qb_css_parse_color_body(const char *text, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a);
// HTML legacy colour attributes (bgcolor, text, color ...): the CSS parser
// first, then the HTML rules for parsing a legacy colour value.
int qb_css_parse_legacy_color(const char *text, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a);
// Reads an optional angle unit (deg, turn, grad, rad) just behind a number in
// a NUL-terminated text and returns the angle in degrees; advances the cursor.
double qb_css_apply_angle_unit(const char **cursor, double number);
// One colour argument of color-mix(): a colour with an optional percentage.
int qb_css_parse_mix_color(const char *text, uint8_t rgba[4], double *percent, int *has_percent);

/* ---- Gradients ---------------------------------------------------------- */

// New GRADIENT value for [repeating-]linear/radial/conic-gradient(), or NULL.
// The gradient ends at its own closing parenthesis; text after it is ignored.
qb_css_value *qb_css_parse_gradient(const char *text);
// Appends one or two stops of a linear or radial gradient.
void qb_css_parse_gradient_stop(qb_css_gradient *gradient, const char *text);
// Reads an "at <position>" into the centre of a radial or conic gradient.
void qb_css_parse_gradient_position(const char *text, double *cx, double *cy, gint32 *given);

/* ---- Math functions and lengths ----------------------------------------- */

// The evaluator's accumulator while one expression is read.
typedef struct qb_css_calc_acc {
  double px, percent, em, rem, number;
  int is_number;
} qb_css_calc_acc;

// calc(): a CALC value {percent, px, em, rem}; min(), max(), clamp(), round(),
// mod(), rem(), abs(): a px LENGTH. NULL when the text is none of them or does
// not evaluate. Viewport units are converted with the current viewport.
qb_css_value *qb_css_parse_calc(const char *text);
// A length or math-function text as a px part and a percent part.
int qb_css_eval_length_text(const char *text, size_t length, double *px, double *percent);
int qb_css_calc_sum(const char **cursor, const char *end, qb_css_calc_acc *acc, int depth);
int qb_css_calc_product(const char **cursor, const char *end, qb_css_calc_acc *acc, int depth);
int qb_css_calc_term(const char **cursor, const char *end, qb_css_calc_acc *acc, int depth);

/* ---- Transforms, transitions, grid areas -------------------------------- */

// New TRANSFORM_LIST value, or NULL for an empty text, "none" or no usable
// function.
qb_css_value *qb_css_parse_transform(const char *text);
// New TRANSITION_LIST value (`animation` 0: transition, 1: animation), or NULL
// when no entry is kept.
qb_css_value *qb_css_parse_transition_list(const char *text, int animation);
// New GRID_AREAS value, or NULL when the text is not a valid template.
qb_css_value *qb_css_parse_grid_areas(const char *text);

G_END_DECLS
