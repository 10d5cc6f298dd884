// Computed styles: the cascade over a document tree into one qb_style per
// element (the style table), custom properties and var(), container queries,
// value serialisation, inline-style editing and the font and column queries of
// layout and paint. Main thread only.
#pragma once

#include <glib.h>

#include "qb_css.h"
#include "qb_css_sheet.h"
#include "qb_dom.h"

G_BEGIN_DECLS

/* ---- Computed style ------------------------------------------------------ */

#define QB_STYLE_PSEUDO_SLOTS 8

// Slots of qb_style.pseudo.
enum {
  QB_STYLE_SLOT_BEFORE = 0,
  QB_STYLE_SLOT_AFTER = 1,
  QB_STYLE_SLOT_FIRST_LETTER = 2,
  QB_STYLE_SLOT_FIRST_LINE = 3,
  QB_STYLE_SLOT_PLACEHOLDER = 4,
  QB_STYLE_SLOT_SELECTION = 5,
  QB_STYLE_SLOT_MARKER = 6,
  QB_STYLE_SLOT_BACKDROP = 7,
};

typedef struct qb_style {
  // One reference each; NULL means "no value": the reader applies its initial value.
  qb_css_value *values[QB_CSS_PROP_COUNT];
  struct qb_style *pseudo[QB_STYLE_PSEUDO_SLOTS]; // always NULL in a pseudo-element style
  GHashTable *custom;                             // custom-property name -> value text (owned), or NULL
  guint32 shares;                                 // further elements whose style this record is too
} qb_style;

// The style table of the subtree of `root`: element -> qb_style (direct hash);
// destroying it releases every style. Author sheets in cascade order; NULL
// slots are skipped. The sheets may be freed before or after the table.
// NB: consecutive sibling elements whose cascades are the same share one record
// (each entry holds a share), so a record is read-only: change a copy.
GHashTable *qb_css_compute(qb_node *root, qb_css_stylesheet **sheets, int count);
// The styles of `root` after attribute changes at the `changed` elements, computed again
// only where the changes can reach and shared with `previous` (computed from the same
// sheets, viewport and states) elsewhere; NULL when a change can reach further than
// that, and the whole document must be styled again.
GHashTable *qb_css_compute_partial(qb_node *root, qb_css_stylesheet **sheets, int count, GHashTable *previous,
                                   qb_node *const *changed, guint n_changed);
// Gives back one style record (values, pseudo-element styles, custom table).
void qb_style_release(qb_style *style);
// The slot of a pseudo-element id of the selector parser (1..8), or -1.
int qb_style_pseudo_slot(guint32 pseudo_element);

/* ---- Custom properties --------------------------------------------------- */

// Substitutes every var() of `text` with the table's values (or fallbacks).
// The caller sets *ok to 1; it is cleared when a reference cannot be resolved.
// Depth is 0 at the top; at depth 17 the text is returned unchanged.
char *qb_css_substitute_var(const char *text, GHashTable *custom, int depth, int *ok);

/* ---- Container queries --------------------------------------------------- */

typedef struct qb_css_container {
  char *name;   // container-name text (names separated by blanks), or NULL
  double width; // content box, px
  double height;
  int type; // 1 inline-size, 2 size
} qb_css_container;

// element -> qb_css_container (owned by the table).
GHashTable *qb_css_container_map_new(void);
void qb_css_container_map_add(GHashTable *map, qb_node *element, const char *container_type, const char *container_name,
                              double width, double height);
// Installs the map that the next style computation on this thread reads (NULL: none).
void qb_css_set_container_map(GHashTable *map);
void qb_css_set_container_dims(double width, double height);
double qb_css_container_w(void);
double qb_css_container_h(void);
int qb_css_container_query_matches(const char *condition, const qb_css_container *container, int depth);
int qb_css_container_feature_matches(const char *feature, const qb_css_container *container);
double qb_css_container_length(const char *text, double percent_base);

/* ---- Serialisation and accessors ----------------------------------------- */

char *qb_css_value_serialize(const qb_css_value *value);
const char *qb_style_keyword(const qb_style *style, int prop);
int qb_css_keyword_is(const qb_css_value *value, const char *text);
double qb_css_length_or(const qb_css_value *value, double fallback);
// The value text of the last declaration of `name` in a style attribute, else the
// serialised longhand set through a shorthand; NULL when absent.
char *qb_inline_style_get(const char *style, const char *name);
// The style attribute text with `name` set to `value` (NULL or "": removed). A value
// that does not parse as a whole for the property leaves the text as it was.
char *qb_inline_style_set(const char *style, const char *name, const char *value);
// The distinct property names declared in a style attribute, in the order they first
// appear (free with g_ptr_array_unref).
GPtrArray *qb_inline_style_names(const char *style);
// Whether "name: value" is one declaration the engine accepts (a known longhand or
// shorthand, or a custom property), without a priority.
int qb_css_declaration_valid(const char *name, const char *value);

/* ---- Font and column queries --------------------------------------------- */

typedef int (*qb_css_font_available_cb)(const char *family);
void qb_css_set_font_available_cb(qb_css_font_available_cb callback);
char *qb_css_font_family_for_pango(const char *font_family);
// The names of a font-family list in order: unquoted, escapes and blanks folded;
// empty names left out. Free with g_ptr_array_unref.
GPtrArray *qb_css_font_family_names(const char *font_family);
int qb_css_font_weight_number(const qb_css_value *value, int parent_weight);
int qb_css_used_column_count(const qb_style *style, double *out_gap, double available_width);

G_END_DECLS
