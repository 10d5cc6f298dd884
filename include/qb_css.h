// Core vocabulary of the style engine: the parsed-value record and its kinds,
// the property table, the byte-range scanners every CSS parser is built on,
// declaration blocks, and the viewport and user preferences.
#pragma once

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

G_BEGIN_DECLS

/* ---------------------------------------------------------------------------
 * Text scanning. CSS is read in place from byte ranges [position, end) of
 * UTF-8 text that need not be NUL-terminated. Only the two readers allocate.
 * ------------------------------------------------------------------------- */

// First position at or after `p` that is neither whitespace nor inside a comment.
const char *qb_css_skip_ws(const char *p, const char *end);
// First byte at nesting depth 0 that is one of `delimiters` (a NUL-terminated
// set); stores it in *out_ch. Returns `end` with NUL stored when there is none.
const char *qb_css_scan_until(const char *p, const char *end, const char *delimiters, char *out_ch);
// Position just after the "}" closing the block opened at `p`, else `end`.
const char *qb_css_skip_block(const char *p, const char *end);
// Position of the "v" of the first var( reference, or NULL.
const char *qb_css_find_var(const char *text, const char *end);
// Decodes one hex escape; *cursor stands on the first hex digit after the
// backslash. Appends the code point in UTF-8 and advances *cursor.
void qb_css_read_hex_escape(GString *out, const char **cursor, const char *end);
// Reads a quoted string with escapes decoded; new text, owned by the caller.
char *qb_css_read_string(const char **cursor, const char *end);
// Reads an identifier (possibly empty) with escapes decoded; new text.
char *qb_css_read_ident(const char **cursor, const char *end);
// New text of [p, end) with each comment replaced by one space; strings and
// escapes are kept as written.
char *qb_css_copy_without_comments(const char *p, const char *end);
// New text of [p, end) with the escapes inside words decoded (r\65 d is red), or NULL
// when the range holds no backslash. Strings, comments and url() arguments are kept as
// written, and so is an escape that stands for anything but a name character, or for a
// digit or "-" before the word has a letter (\31 0px is a word, not a number).
char *qb_css_decode_word_escapes(const char *p, const char *end);

// Character classes shared by the scanners and the parsers on top of them.
static inline int qb_css_is_ws(unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
static inline int qb_css_is_newline(unsigned char c)
{
  return c == '\n' || c == '\f' || c == '\r';
}
static inline int qb_css_is_name_char(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c >= 0x80;
}

/* ---------------------------------------------------------------------------
 * Value model.
 * ------------------------------------------------------------------------- */

typedef enum qb_css_value_kind {
  QB_CSS_VALUE_KEYWORD = 0,         // keyword or string: text
  QB_CSS_VALUE_LENGTH = 1,          // length
  QB_CSS_VALUE_LENGTH_PAIR = 2,     // pair
  QB_CSS_VALUE_COLOR = 3,           // color
  QB_CSS_VALUE_CALC = 4,            // calc
  QB_CSS_VALUE_SHADOW_LIST = 5,     // shadows
  QB_CSS_VALUE_GRADIENT = 6,        // gradient
  QB_CSS_VALUE_TRACK_LIST = 7,      // tracks
  QB_CSS_VALUE_URL = 8,             // text
  QB_CSS_VALUE_TRANSFORM_LIST = 9,  // transform
  QB_CSS_VALUE_GRID_AREAS = 10,     // areas
  QB_CSS_VALUE_TRANSITION_LIST = 11 // transitions
} qb_css_value_kind;

typedef enum qb_css_unit {
  QB_CSS_UNIT_PX = 0,
  QB_CSS_UNIT_EM = 1,
  QB_CSS_UNIT_REM = 2,
  QB_CSS_UNIT_PERCENT = 3,
  QB_CSS_UNIT_NUMBER = 4,
  QB_CSS_UNIT_VW = 5,
  QB_CSS_UNIT_VH = 6,
  QB_CSS_UNIT_VMIN = 7,
  QB_CSS_UNIT_VMAX = 8,
  QB_CSS_UNIT_CQW = 9,
  QB_CSS_UNIT_CQH = 10,
  QB_CSS_UNIT_CQMIN = 11,
  QB_CSS_UNIT_CQMAX = 12
} qb_css_unit;

#define QB_CSS_MAX_SHADOWS 8
#define QB_CSS_MAX_GRADIENT_STOPS 6
#define QB_CSS_MAX_TRACKS 24
#define QB_CSS_MAX_GRID_AREAS 32
#define QB_CSS_MAX_TRANSFORM_OPS 6
#define QB_CSS_MAX_TRANSITIONS 4

typedef struct qb_css_shadow {
  double x, y, blur, spread; // px
  guint8 r, g, b, a;
  guint32 inset; // 1 for an inset shadow
} qb_css_shadow;

typedef enum qb_css_track_kind {
  QB_CSS_TRACK_PX = 0,
  QB_CSS_TRACK_PERCENT = 1,
  QB_CSS_TRACK_FR = 2,
  QB_CSS_TRACK_AUTO = 3
} qb_css_track_kind;

// One grid track; a minmax(a, b) track has minmax 1, kind/value from b and
// min_kind/min_value from a.
typedef struct qb_css_track {
  qb_css_track_kind kind;
  double value;
  qb_css_track_kind min_kind;
  double min_value;
  guint32 minmax;
} qb_css_track;

// One named grid area: rows and columns 0-based, inclusive.
typedef struct qb_css_grid_area {
  char *name; // owned, ASCII lower case
  gint32 row_start, row_end, col_start, col_end;
} qb_css_grid_area;

typedef struct qb_css_gradient_stop {
  guint8 r, g, b, a;
  double position; // fraction of the line (or turn), or px with position_px
  gint32 has_position;
  gint32 position_px;
} qb_css_gradient_stop;

typedef struct qb_css_gradient {
  gint32 angle; // degrees, 180 when none is given
  gint32 stop_count;
  gint32 radial;
  gint32 conic;
  gint32 repeating;
  gint32 from_angle; // degrees, conic only
  double center_x;   // fraction of the box
  double center_y;
  gint32 center_given;
  qb_css_gradient_stop stops[QB_CSS_MAX_GRADIENT_STOPS];
} qb_css_gradient;

typedef enum qb_css_transform_kind {
  QB_CSS_TRANSFORM_TRANSLATE = 0,
  QB_CSS_TRANSFORM_ROTATE = 1,
  QB_CSS_TRANSFORM_SCALE = 2,
  QB_CSS_TRANSFORM_SKEW = 3,
  QB_CSS_TRANSFORM_MATRIX = 4
} qb_css_transform_kind;

typedef struct qb_css_transform_op {
  qb_css_transform_kind kind;
  double n[6];
  guint32 x_percent;
  guint32 y_percent;
} qb_css_transform_op;

typedef struct qb_css_transform_list {
  gint32 count;
  qb_css_transform_op ops[QB_CSS_MAX_TRANSFORM_OPS];
} qb_css_transform_list;

typedef enum qb_css_timing_kind {
  QB_CSS_TIMING_LINEAR = 0,
  QB_CSS_TIMING_EASE = 1,
  QB_CSS_TIMING_EASE_IN = 2,
  QB_CSS_TIMING_EASE_OUT = 3,
  QB_CSS_TIMING_EASE_IN_OUT = 4,
  QB_CSS_TIMING_STEPS = 5,
  QB_CSS_TIMING_CUBIC_BEZIER = 6
} qb_css_timing_kind;

typedef struct qb_css_timing {
  qb_css_timing_kind kind;
  gint32 steps;          // at least 1 for steps()
  gint32 steps_position; // 0 end, 1 start, 2 jump-none, 3 jump-both
  double x1, y1, x2, y2;
} qb_css_timing;

typedef struct qb_css_transition_entry {
  gint32 property; // transitions: 1 all, 2 opacity, 3 transform, 4 color, 5 background colour
  char *name;      // owned animation name or NULL
  double duration; // ms
  double delay;    // ms
  qb_css_timing timing;
  gint32 iterations; // -1 infinite
  gint32 direction;  // 0 normal, 1 reverse, 2 alternate, 3 alternate-reverse
  gint32 fill_mode;  // 0 none, 1 forwards, 2 backwards, 3 both
} qb_css_transition_entry;

// One parsed property value. Every record has the same size and is allocated
// zero-filled; `extra_refs` counts the holders beyond the first.
typedef struct qb_css_value {
  qb_css_value_kind kind;
  gint32 extra_refs;
  union {
    char *text; // KEYWORD and URL: owned, NUL-terminated
    struct {
      double number;
      qb_css_unit unit;
    } length;
    struct {
      double first, second;
      qb_css_unit first_unit, second_unit;
      guint32 first_auto, second_auto;
    } pair;
    struct {
      guint8 r, g, b, a;
    } color;
    struct {
      double percent, px, em, rem;
    } calc;
    struct {
      gint32 count;
      qb_css_shadow items[QB_CSS_MAX_SHADOWS];
    } shadows;
    qb_css_gradient gradient;
    struct {
      gint32 count;
      qb_css_track items[QB_CSS_MAX_TRACKS];
      guint32 repeat_mode;  // 0 none, 1 auto-fit, 2 auto-fill
      gint32 repeat_start;  // index of the first auto-repeated track
      gint32 repeat_length; // tracks in the auto-repeated pattern
      guint32 subgrid;
    } tracks;
    qb_css_transform_list transform;
    struct {
      gint32 rows, columns, count;
      qb_css_grid_area items[QB_CSS_MAX_GRID_AREAS];
    } areas;
    struct {
      gint32 count;
      qb_css_transition_entry items[QB_CSS_MAX_TRANSITIONS];
    } transitions;
  };
} qb_css_value;

// A zero-filled value of `kind` with no extra references.
qb_css_value *qb_css_value_new(qb_css_value_kind kind);
// Kind KEYWORD holding a copy of `text` (NULL gives the empty text).
qb_css_value *qb_css_value_new_keyword(const char *text);
// Kind KEYWORD taking over `text` (GLib-allocated; NULL gives the empty text).
qb_css_value *qb_css_value_new_keyword_owned(char *text);
qb_css_value *qb_css_value_new_length(double number, qb_css_unit unit);
qb_css_value *qb_css_value_new_color(guint8 r, guint8 g, guint8 b, guint8 a);
// Kind URL holding a copy of `url`.
qb_css_value *qb_css_value_new_url(const char *url);
// Adds one holder (saturating); returns `value` for chaining. NULL is allowed.
qb_css_value *qb_css_value_ref(qb_css_value *value);
// Frees the value and what it owns whatever its reference count (not NULL).
void qb_css_value_free(qb_css_value *value);
// Gives back one reference; frees on the last one. NULL is allowed.
void qb_css_value_release(qb_css_value *value);

// Shared small parsers.
// Non-zero when the whole text is a number with a known unit (or none);
// *out_number is written as soon as the number is read.
int qb_css_parse_length(const char *text, double *out_number, qb_css_unit *out_unit);
// Angle in degrees; 0 for NULL or text that does not start with a number.
double qb_css_parse_angle(const char *text);
// px size of an absolute font-size keyword; -1 otherwise.
double qb_css_font_size_keyword(const char *text);
// New KEYWORD value for "inherit", "initial", "unset", "revert" or
// "revert-layer" (any ASCII case, no trimming); NULL otherwise.
qb_css_value *qb_css_wide_keyword(const char *text);

/* ---------------------------------------------------------------------------
 * Property table. One row per property: the id constant, the name, the value
 * grammar (family) the value parser dispatches on, whether it inherits, and
 * its initial value as CSS text. Ids are an interface: never renumber.
 * ------------------------------------------------------------------------- */

// Value grammars; the value parser switches on these.
typedef enum qb_css_family {
  QB_CSS_FAMILY_KEYWORD,  // any text, lower-cased
  QB_CSS_FAMILY_VERBATIM, // any text, case kept
  QB_CSS_FAMILY_COLOR,
  QB_CSS_FAMILY_LENGTH,
  QB_CSS_FAMILY_LINE_HEIGHT, // length, or "normal"
  QB_CSS_FAMILY_SIZE,        // auto/min-content/max-content/fit-content or length
  QB_CSS_FAMILY_MAX_SIZE,    // as SIZE, or "none"
  QB_CSS_FAMILY_FONT_SIZE,
  QB_CSS_FAMILY_BORDER_WIDTH,
  QB_CSS_FAMILY_POSITION_X,
  QB_CSS_FAMILY_POSITION_Y,
  QB_CSS_FAMILY_BACKGROUND_SIZE,
  QB_CSS_FAMILY_BORDER_SPACING,
  QB_CSS_FAMILY_TAB_SIZE,
  QB_CSS_FAMILY_ASPECT_RATIO,
  QB_CSS_FAMILY_SHADOW_LIST,
  QB_CSS_FAMILY_IMAGE,
  QB_CSS_FAMILY_TRACK_LIST,
  QB_CSS_FAMILY_GRID_AREAS,
  QB_CSS_FAMILY_TRANSFORM,
  QB_CSS_FAMILY_TRANSFORM_ORIGIN,
  QB_CSS_FAMILY_TRANSITION,
  QB_CSS_FAMILY_ANIMATION,
  QB_CSS_FAMILY_CONTENT
} qb_css_family;

// X(CONSTANT, "name", FAMILY, inherited, "initial value")
#define QB_CSS_PROPERTY_TABLE(X)                                                                                       \
  X(DISPLAY, "display", KEYWORD, 0, "inline")                                                                          \
  X(COLOR, "color", COLOR, 1, "canvastext")                                                                            \
  X(BACKGROUND_COLOR, "background-color", COLOR, 0, "transparent")                                                     \
  X(FONT_SIZE, "font-size", FONT_SIZE, 1, "medium")                                                                    \
  X(FONT_WEIGHT, "font-weight", KEYWORD, 1, "normal")                                                                  \
  X(FONT_STYLE, "font-style", KEYWORD, 1, "normal")                                                                    \
  X(FONT_FAMILY, "font-family", KEYWORD, 1, "sans-serif")                                                              \
  X(TEXT_ALIGN, "text-align", KEYWORD, 1, "start")                                                                     \
  X(MARGIN_TOP, "margin-top", LENGTH, 0, "0")                                                                          \
  X(MARGIN_RIGHT, "margin-right", LENGTH, 0, "0")                                                                      \
  X(MARGIN_BOTTOM, "margin-bottom", LENGTH, 0, "0")                                                                    \
  X(MARGIN_LEFT, "margin-left", LENGTH, 0, "0")                                                                        \
  X(PADDING_TOP, "padding-top", LENGTH, 0, "0")                                                                        \
  X(PADDING_RIGHT, "padding-right", LENGTH, 0, "0")                                                                    \
  X(PADDING_BOTTOM, "padding-bottom", LENGTH, 0, "0")                                                                  \
  X(PADDING_LEFT, "padding-left", LENGTH, 0, "0")                                                                      \
  X(BORDER_TOP_WIDTH, "border-top-width", BORDER_WIDTH, 0, "medium")                                                   \
  X(BORDER_RIGHT_WIDTH, "border-right-width", BORDER_WIDTH, 0, "medium")                                               \
  X(BORDER_BOTTOM_WIDTH, "border-bottom-width", BORDER_WIDTH, 0, "medium")                                             \
  X(BORDER_LEFT_WIDTH, "border-left-width", BORDER_WIDTH, 0, "medium")                                                 \
  X(BORDER_TOP_COLOR, "border-top-color", COLOR, 0, "currentcolor")                                                    \
  X(BORDER_RIGHT_COLOR, "border-right-color", COLOR, 0, "currentcolor")                                                \
  X(BORDER_BOTTOM_COLOR, "border-bottom-color", COLOR, 0, "currentcolor")                                              \
  X(BORDER_LEFT_COLOR, "border-left-color", COLOR, 0, "currentcolor")                                                  \
  X(BORDER_TOP_STYLE, "border-top-style", KEYWORD, 0, "none")                                                          \
  X(BORDER_RIGHT_STYLE, "border-right-style", KEYWORD, 0, "none")                                                      \
  X(BORDER_BOTTOM_STYLE, "border-bottom-style", KEYWORD, 0, "none")                                                    \
  X(BORDER_LEFT_STYLE, "border-left-style", KEYWORD, 0, "none")                                                        \
  X(WIDTH, "width", SIZE, 0, "auto")                                                                                   \
  X(HEIGHT, "height", SIZE, 0, "auto")                                                                                 \
  X(MAX_WIDTH, "max-width", MAX_SIZE, 0, "none")                                                                       \
  X(MAX_HEIGHT, "max-height", MAX_SIZE, 0, "none")                                                                     \
  X(MIN_WIDTH, "min-width", SIZE, 0, "auto")                                                                           \
  X(MIN_HEIGHT, "min-height", SIZE, 0, "auto")                                                                         \
  X(LINE_HEIGHT, "line-height", LINE_HEIGHT, 1, "normal")                                                              \
  X(TEXT_DECORATION, "text-decoration", KEYWORD, 0, "none")                                                            \
  X(POSITION, "position", KEYWORD, 0, "static")                                                                        \
  X(TOP, "top", LENGTH, 0, "auto")                                                                                     \
  X(RIGHT, "right", LENGTH, 0, "auto")                                                                                 \
  X(BOTTOM, "bottom", LENGTH, 0, "auto")                                                                               \
  X(LEFT, "left", LENGTH, 0, "auto")                                                                                   \
  X(Z_INDEX, "z-index", LENGTH, 0, "auto")                                                                             \
  X(OPACITY, "opacity", LENGTH, 0, "1")                                                                                \
  X(CURSOR, "cursor", KEYWORD, 1, "auto")                                                                              \
  X(POINTER_EVENTS, "pointer-events", KEYWORD, 1, "auto")                                                              \
  X(LETTER_SPACING, "letter-spacing", LENGTH, 1, "normal")                                                             \
  X(WORD_SPACING, "word-spacing", LENGTH, 1, "normal")                                                                 \
  X(WHITE_SPACE, "white-space", KEYWORD, 1, "normal")                                                                  \
  X(BOX_SIZING, "box-sizing", KEYWORD, 0, "content-box")                                                               \
  X(TEXT_INDENT, "text-indent", LENGTH, 1, "0")                                                                        \
  X(TEXT_TRANSFORM, "text-transform", KEYWORD, 1, "none")                                                              \
  X(LIST_STYLE_TYPE, "list-style-type", KEYWORD, 1, "disc")                                                            \
  X(VERTICAL_ALIGN, "vertical-align", KEYWORD, 0, "baseline")                                                          \
  X(VISIBILITY, "visibility", KEYWORD, 1, "visible")                                                                   \
  X(OVERFLOW, "overflow", KEYWORD, 0, "visible")                                                                       \
  X(FONT_VARIANT, "font-variant", KEYWORD, 1, "normal")                                                                \
  X(BORDER_RADIUS, "border-radius", LENGTH, 0, "0")                                                                    \
  X(BORDER_TOP_LEFT_RADIUS, "border-top-left-radius", LENGTH, 0, "0")                                                  \
  X(BORDER_TOP_RIGHT_RADIUS, "border-top-right-radius", LENGTH, 0, "0")                                                \
  X(BORDER_BOTTOM_RIGHT_RADIUS, "border-bottom-right-radius", LENGTH, 0, "0")                                          \
  X(BORDER_BOTTOM_LEFT_RADIUS, "border-bottom-left-radius", LENGTH, 0, "0")                                            \
  X(FLEX_DIRECTION, "flex-direction", KEYWORD, 0, "row")                                                               \
  X(FLEX_WRAP, "flex-wrap", KEYWORD, 0, "nowrap")                                                                      \
  X(JUSTIFY_CONTENT, "justify-content", KEYWORD, 0, "normal")                                                          \
  X(ALIGN_ITEMS, "align-items", KEYWORD, 0, "normal")                                                                  \
  X(ALIGN_SELF, "align-self", KEYWORD, 0, "auto")                                                                      \
  X(GAP, "gap", LENGTH, 0, "normal")                                                                                   \
  X(ROW_GAP, "row-gap", LENGTH, 0, "normal")                                                                           \
  X(COLUMN_GAP, "column-gap", LENGTH, 0, "normal")                                                                     \
  X(FLEX_GROW, "flex-grow", LENGTH, 0, "0")                                                                            \
  X(FLEX_SHRINK, "flex-shrink", LENGTH, 0, "1")                                                                        \
  X(FLEX_BASIS, "flex-basis", LENGTH, 0, "auto")                                                                       \
  X(ORDER, "order", LENGTH, 0, "0")                                                                                    \
  X(FLOAT, "float", KEYWORD, 0, "none")                                                                                \
  X(CLEAR, "clear", KEYWORD, 0, "none")                                                                                \
  X(BOX_SHADOW, "box-shadow", SHADOW_LIST, 0, "none")                                                                  \
  X(OUTLINE_WIDTH, "outline-width", BORDER_WIDTH, 0, "medium")                                                         \
  X(OUTLINE_STYLE, "outline-style", KEYWORD, 0, "none")                                                                \
  X(OUTLINE_COLOR, "outline-color", COLOR, 0, "currentcolor")                                                          \
  X(OUTLINE_OFFSET, "outline-offset", LENGTH, 0, "0")                                                                  \
  X(BACKGROUND_IMAGE, "background-image", IMAGE, 0, "none")                                                            \
  X(BACKGROUND_REPEAT, "background-repeat", KEYWORD, 0, "repeat")                                                      \
  X(BACKGROUND_POSITION_X, "background-position-x", POSITION_X, 0, "0%")                                               \
  X(BACKGROUND_POSITION_Y, "background-position-y", POSITION_Y, 0, "0%")                                               \
  X(BACKGROUND_SIZE, "background-size", BACKGROUND_SIZE, 0, "auto")                                                    \
  X(BACKGROUND_CLIP, "background-clip", KEYWORD, 0, "border-box")                                                      \
  X(SCROLLBAR_WIDTH, "scrollbar-width", KEYWORD, 0, "auto")                                                            \
  X(SCROLLBAR_COLOR, "scrollbar-color", KEYWORD, 1, "auto")                                                            \
  X(IMAGE_RENDERING, "image-rendering", KEYWORD, 1, "auto")                                                            \
  X(CONTENT, "content", CONTENT, 0, "normal")                                                                          \
  X(GRID_TEMPLATE_COLUMNS, "grid-template-columns", TRACK_LIST, 0, "none")                                             \
  X(GRID_TEMPLATE_ROWS, "grid-template-rows", TRACK_LIST, 0, "none")                                                   \
  X(GRID_TEMPLATE_AREAS, "grid-template-areas", GRID_AREAS, 0, "none")                                                 \
  X(GRID_COLUMN, "grid-column", KEYWORD, 0, "auto")                                                                    \
  X(GRID_ROW, "grid-row", KEYWORD, 0, "auto")                                                                          \
  X(GRID_COLUMN_START, "grid-column-start", KEYWORD, 0, "auto")                                                        \
  X(GRID_COLUMN_END, "grid-column-end", KEYWORD, 0, "auto")                                                            \
  X(GRID_ROW_START, "grid-row-start", KEYWORD, 0, "auto")                                                              \
  X(GRID_ROW_END, "grid-row-end", KEYWORD, 0, "auto")                                                                  \
  X(GRID_AREA, "grid-area", KEYWORD, 0, "auto")                                                                        \
  X(GRID_AUTO_ROWS, "grid-auto-rows", TRACK_LIST, 0, "auto")                                                           \
  X(TRANSFORM, "transform", TRANSFORM, 0, "none")                                                                      \
  X(TRANSFORM_ORIGIN, "transform-origin", TRANSFORM_ORIGIN, 0, "50% 50%")                                              \
  X(TRANSITION, "transition", TRANSITION, 0, "all 0s ease 0s")                                                         \
  X(ANIMATION, "animation", ANIMATION, 0, "none")                                                                      \
  X(ASPECT_RATIO, "aspect-ratio", ASPECT_RATIO, 0, "auto")                                                             \
  X(TEXT_SHADOW, "text-shadow", SHADOW_LIST, 0, "none")                                                                \
  X(OVERFLOW_WRAP, "overflow-wrap", KEYWORD, 0, "normal")                                                              \
  X(WORD_BREAK, "word-break", KEYWORD, 0, "normal")                                                                    \
  X(TEXT_OVERFLOW, "text-overflow", KEYWORD, 0, "clip")                                                                \
  X(TEXT_DECORATION_COLOR, "text-decoration-color", COLOR, 0, "currentcolor")                                          \
  X(TEXT_DECORATION_STYLE, "text-decoration-style", KEYWORD, 0, "solid")                                               \
  X(LIST_STYLE_POSITION, "list-style-position", KEYWORD, 1, "outside")                                                 \
  X(COLUMN_COUNT, "column-count", LENGTH, 0, "auto")                                                                   \
  X(COLUMN_WIDTH, "column-width", LENGTH, 0, "auto")                                                                   \
  X(COLUMN_RULE_WIDTH, "column-rule-width", BORDER_WIDTH, 0, "medium")                                                 \
  X(COLUMN_RULE_STYLE, "column-rule-style", KEYWORD, 0, "none")                                                        \
  X(COLUMN_RULE_COLOR, "column-rule-color", COLOR, 0, "currentcolor")                                                  \
  X(FILTER, "filter", KEYWORD, 0, "none")                                                                              \
  X(CLIP_PATH, "clip-path", KEYWORD, 0, "none")                                                                        \
  X(MIX_BLEND_MODE, "mix-blend-mode", KEYWORD, 0, "normal")                                                            \
  X(ACCENT_COLOR, "accent-color", COLOR, 0, "auto")                                                                    \
  X(COUNTER_RESET, "counter-reset", VERBATIM, 0, "none")                                                               \
  X(COUNTER_INCREMENT, "counter-increment", VERBATIM, 0, "none")                                                       \
  X(WEBKIT_LINE_CLAMP, "-webkit-line-clamp", LENGTH, 0, "none")                                                        \
  X(OBJECT_FIT, "object-fit", KEYWORD, 0, "fill")                                                                      \
  X(OBJECT_POSITION_X, "object-position-x", POSITION_X, 0, "50%")                                                      \
  X(OBJECT_POSITION_Y, "object-position-y", POSITION_Y, 0, "50%")                                                      \
  X(MASK_IMAGE, "mask-image", IMAGE, 0, "none")                                                                        \
  X(OVERFLOW_X, "overflow-x", KEYWORD, 0, "visible")                                                                   \
  X(OVERFLOW_Y, "overflow-y", KEYWORD, 0, "visible")                                                                   \
  X(APPEARANCE, "appearance", KEYWORD, 0, "none")                                                                      \
  X(TABLE_LAYOUT, "table-layout", KEYWORD, 0, "auto")                                                                  \
  X(CAPTION_SIDE, "caption-side", KEYWORD, 1, "top")                                                                   \
  X(BORDER_COLLAPSE, "border-collapse", KEYWORD, 1, "separate")                                                        \
  X(BORDER_SPACING, "border-spacing", BORDER_SPACING, 1, "0")                                                          \
  X(CONTAINER_TYPE, "container-type", KEYWORD, 0, "normal")                                                            \
  X(CONTAINER_NAME, "container-name", VERBATIM, 0, "none")                                                             \
  X(CARET_COLOR, "caret-color", COLOR, 0, "auto")                                                                      \
  X(TAB_SIZE, "tab-size", TAB_SIZE, 0, "8")                                                                            \
  X(JUSTIFY_ITEMS, "justify-items", KEYWORD, 0, "legacy")                                                              \
  X(JUSTIFY_SELF, "justify-self", KEYWORD, 0, "auto")                                                                  \
  X(ALIGN_CONTENT, "align-content", KEYWORD, 0, "normal")                                                              \
  X(DIRECTION, "direction", KEYWORD, 1, "ltr")                                                                         \
  X(UNICODE_BIDI, "unicode-bidi", KEYWORD, 0, "normal")                                                                \
  X(QUOTES, "quotes", VERBATIM, 1, "auto")                                                                             \
  X(COUNTER_SET, "counter-set", VERBATIM, 0, "none")

// Property ids: QB_CSS_PROP_DISPLAY = 0 .. QB_CSS_PROP_COUNTER_SET = 146.
typedef enum qb_css_property {
#define QB_CSS_PROPERTY_ENUM(constant, name, family, inherited, initial) QB_CSS_PROP_##constant,
  QB_CSS_PROPERTY_TABLE(QB_CSS_PROPERTY_ENUM)
#undef QB_CSS_PROPERTY_ENUM
      QB_CSS_PROP_COUNT
} qb_css_property;

// Property id of a name (ASCII case-insensitive; fixed and logical aliases
// included), or -1 when the name is NULL or unknown.
int qb_css_prop_id(const char *name);
// The same lookup for a name known to be non-NULL.
int qb_css_prop_lookup(const char *name);
// An SVG painting property (fill, stroke, text-anchor, ...): kept out of the property
// table, its declarations cascade and inherit as text in a style's custom table.
int qb_css_is_svg_paint_property(const char *name);
// The painting properties one by one from index 0; NULL past the last.
const char *qb_css_svg_paint_property(guint index);
// Whether a name (ASCII case-insensitive) is one of the shorthands the declaration
// parser expands (margin, border, font, ...).
int qb_css_shorthand_known(const char *name);
// The same lookup for a name of `length` bytes, not NUL-terminated.
int qb_css_prop_lookup_n(const char *name, size_t length);
// Table columns by id; NULL, KEYWORD or 0 for an id outside 0..146.
const char *qb_css_prop_name(int id);
qb_css_family qb_css_prop_family(int id);
int qb_css_prop_inherited(int id);
const char *qb_css_prop_initial(int id);

/* ---------------------------------------------------------------------------
 * Declaration blocks.
 * ------------------------------------------------------------------------- */

// One declaration; element of a GArray. Holds one reference of `value`.
typedef struct qb_css_decl {
  guint32 prop;
  qb_css_value *value;
  guint32 important;
} qb_css_decl;

// One var()-dependent declaration kept as text until the cascade substitutes it.
typedef struct qb_css_deferred_decl {
  char *name;  // owned, lower case as written (may be a shorthand)
  char *value; // owned raw value, a trailing !important removed
  gint32 important;
} qb_css_deferred_decl;

// What a declaration block sets aside in its style rule for the cascade. A
// style rule keeps these three as consecutive fields after its declarations;
// each is NULL until first used.
typedef struct qb_css_decl_extras {
  GHashTable *custom;           // custom-property name -> value text, both owned
  GHashTable *important_custom; // set of owned names declared !important
  GArray *deferred;             // of qb_css_deferred_decl
} qb_css_decl_extras;

// New GArray of qb_css_decl whose clear function releases each value.
GArray *qb_css_decl_array_new(void);
// Clear function of a qb_css_decl element: releases its value.
void qb_css_decl_clear(gpointer decl);
// Clear function of a qb_css_deferred_decl element: frees both texts.
void qb_css_deferred_decl_clear(gpointer record);
// Frees the three containers of `extras` (not the record) and sets them NULL.
void qb_css_decl_extras_clear(qb_css_decl_extras *extras);

// Parses declarations from *cursor up to and including the first "}" at the
// block's top level (or to `end`); *cursor ends just after it. Appends to
// `decls`; custom properties and var()-dependent declarations go to `extras`
// when it is given, else they are resolved or dropped.
void qb_css_parse_declarations(const char **cursor, const char *end, GArray *decls, qb_css_decl_extras *extras);
// Box rule over 1..4 texts: appends top, right, bottom, left when valid.
void qb_css_expand_four_sides(GArray *decls, int top, int right, int bottom, int left, char *const *texts, int count,
                              int important);
// Cuts a trailing "!important" (and the whitespace before it) off `text` in
// place; *out_flag is 1 when it was there, else 0.
void qb_css_strip_important(char *text, int *out_flag);
// New text with every var() replaced by its fallback (or nothing); NULL for NULL.
char *qb_css_resolve_var_fallbacks(const char *text);
// One piece of the font shorthand: a size ("12px", "large") with an optional
// "/line-height". Non-zero when the piece is a font size.
int qb_css_parse_font_size_part(const char *piece, double *out_size, qb_css_unit *out_size_unit,
                                double *out_line_height, qb_css_unit *out_line_height_unit, int *out_has_line_height);

/* ---------------------------------------------------------------------------
 * Viewport and user preferences (process-wide, main thread).
 * ------------------------------------------------------------------------- */

// Stores each size only when it is greater than 0. Initially 1000 x 800.
void qb_css_set_viewport(double width, double height);
double qb_css_viewport_w(void);
double qb_css_viewport_h(void);
// 0 light, 1 dark.
void qb_css_set_color_scheme(int scheme);
int qb_css_get_color_scheme(void);
// 0 no-preference, 1 reduce.
void qb_css_set_reduced_motion(int reduce);
int qb_css_get_reduced_motion(void);

G_END_DECLS
