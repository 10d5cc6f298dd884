// Style sheets: nesting flattening, the rule parser and the sheet model.
#pragma once

#include "qb_css.h"
#include "qb_css_selector.h"
#include "qb_dom.h"

#include <glib.h>

G_BEGIN_DECLS

// Conditional and layer blocks nested deeper than this are dropped by the rule parser.
#define QB_CSS_MAX_BLOCK_DEPTH 32

typedef struct qb_css_rule_index qb_css_rule_index;

// The limits of one enclosing @scope rule.
typedef struct qb_css_scope_limit {
  GPtrArray *start; // qb_css_selector*: the scope roots (at least one)
  GPtrArray *end;   // qb_css_selector*: the scope limits, or NULL without a "to" part
} qb_css_scope_limit;

// One style rule.
typedef struct qb_css_rule {
  GPtrArray *selectors;      // qb_css_selector*; never empty in a stored rule
  GArray *declarations;      // qb_css_decl; values released with the rule
  qb_css_decl_extras extras; // custom properties, important ones, var()-dependent declarations
  char *layer;               // full dotted cascade-layer name; NULL when unlayered
  char *container_condition; // @container preludes around the rule, outermost first, or NULL
  GPtrArray *scope_limits;   // qb_css_scope_limit*, outermost first; NULL outside @scope
  int order;                 // source order within the sheet
} qb_css_rule;

typedef struct qb_css_import {
  char *url;   // as written, unresolved
  char *layer; // full layer name or NULL
  char *media; // media-query text or NULL
} qb_css_import;

typedef struct qb_css_font_face {
  char *family;
  char *src_url; // the preferred url() of the src descriptor
} qb_css_font_face;

typedef struct qb_css_keyframe {
  double offset; // percent: from 0, to 100
  double opacity;
  int has_opacity;
  qb_css_transform_list transform;
  int has_transform;
  guint8 color[4];
  int has_color;
  guint8 background_color[4];
  int has_background_color;
} qb_css_keyframe;

typedef struct qb_css_keyframes {
  char *name;
  int stop_count;         // at least 1
  qb_css_keyframe *stops; // owned, sorted by offset
} qb_css_keyframes;

typedef struct qb_css_property_reg {
  char *name;          // begins with "--"
  char *initial_value; // or NULL
  int inherits;        // 0 only for "inherits: false"
  int has_initial_value;
} qb_css_property_reg;

typedef struct qb_css_stylesheet {
  GPtrArray *rules;        // qb_css_rule*, source order; always present
  GArray *imports;         // qb_css_import, or NULL
  GPtrArray *layer_names;  // full layer names in order of first registration, or NULL
  GHashTable *layer_table; // name (borrowed from layer_names) -> 1-based position, or NULL
  GArray *font_faces;      // qb_css_font_face, or NULL
  GArray *keyframes;       // qb_css_keyframes, or NULL
  GArray *property_regs;   // qb_css_property_reg, or NULL
  int has_container_rules;
  guint32 pseudo_element_mask;    // filled by the rule index
  qb_css_rule_index *rule_index;  // built lazily by rule collection; freed with the sheet
  GDestroyNotify rule_index_free; // set together with rule_index by whoever builds it
  gint ref_count;                 // 1 from qb_css_stylesheet_parse
  guint32 reach;                  // QB_CSS_REACH_* flags, once reach_known
  int reach_known;
  guint64 pseudo_classes; // bit 1 << id of each pseudo-class named, once pseudo_classes_known
  int pseudo_classes_known;
} qb_css_stylesheet;

// How far a change to one element's attributes can change styles through a sheet
// (beyond the element's own subtree, which it always can).
enum {
  QB_CSS_REACH_SIBLINGS = 1 << 0, // the subtrees of its later siblings
  QB_CSS_REACH_ANYWHERE = 1 << 1, // any element: the whole document is styled again
};

typedef enum {
  QB_CSS_RULES_TOP_LEVEL = 0,
  QB_CSS_RULES_BLOCK = 1, // ends at the block's closing "}"
} qb_css_rules_mode;

// Parses a style sheet; a negative length runs to the NUL; NULL text gives an empty sheet.
qb_css_stylesheet *qb_css_stylesheet_parse(const char *text, gssize length);
// A parsed sheet is shared read-only by counting references: qb_css_stylesheet_free
// drops one and frees the sheet with the last.
qb_css_stylesheet *qb_css_stylesheet_ref(qb_css_stylesheet *sheet);
void qb_css_stylesheet_free(qb_css_stylesheet *sheet);
// The sheet of a <style> element whose media attribute (when non-empty) matches; NULL for
// any other node, a mismatch or empty text.
qb_css_stylesheet *qb_css_stylesheet_from_style_element(qb_node *element);
// The text qb_css_stylesheet_from_style_element parses, in `out`; FALSE where that gives NULL.
gboolean qb_css_style_element_text(qb_node *element, GString *out);
// Confines the sheet of a shadow root or a frame to its host: every selector is made
// to match at or inside `host` (by identity), or dropped when it cannot be.
void qb_css_stylesheet_scope_to(qb_css_stylesheet *sheet, const qb_node *host);
// The host that confines the style sheets found at `node`: the parent of the nearest
// shadow root at or above it, else the nearest iframe; NULL when there is none.
qb_node *qb_css_scope_host_of(qb_node *node);
// Resolves url() values and font sources against a base URL, in place.
void qb_css_stylesheet_resolve_urls(qb_css_stylesheet *sheet, const char *base_url);
int qb_css_stylesheet_has_container_rules(const qb_css_stylesheet *sheet);
// The sheet's QB_CSS_REACH_* flags, found on the first call (the sheet must not change after).
guint32 qb_css_stylesheet_reach(qb_css_stylesheet *sheet);
// The pseudo-classes the sheet's selectors name anywhere (in :is(), :not(), :has() and
// "of S" too): bit 1 << id of each qb_css_pseudo_class_id, found on the first call as
// the reach is. 0 for NULL.
guint64 qb_css_stylesheet_pseudo_classes(qb_css_stylesheet *sheet);
// The same over a cascade: the built-in sheet and `count` sheets (NULL entries allowed).
guint64 qb_css_cascade_pseudo_classes(qb_css_stylesheet **sheets, int count);
// Whether giving `element` the focus, or taking it away, can change a style through the
// sheet: a rule selects the element itself by its focus, or names the focus in a way
// that may select another element (:focus-within, an ancestor's or sibling's :focus,
// :has()). TRUE for a NULL element when the sheet names the focus at all.
gboolean qb_css_stylesheet_selects_focus_of(qb_css_stylesheet *sheet, qb_node *element);
// The same over the built-in sheet and `count` sheets (NULL entries allowed).
gboolean qb_css_cascade_selects_focus_of(qb_css_stylesheet **sheets, int count, qb_node *element);
// Whether a selector of the built-in sheet or of the `count` sheets (NULL entries
// allowed) tests the attribute `name` (ASCII case-insensitively), at any depth.
gboolean qb_css_cascade_names_attribute(qb_css_stylesheet **sheets, int count, const char *name);
// Moves the whole sheet (its rules, layers and imports) into the named layer.
void qb_css_stylesheet_force_layer(qb_css_stylesheet *sheet, const char *layer);
// The rule-list parser: appends the rules of [*cursor, end) to the sheet. scope_stack holds
// the qb_css_scope_prelude* of the enclosing @scope blocks, outermost first.
void qb_css_parse_rules(const char **cursor, const char *end, qb_css_stylesheet *sheet, int *order,
                        qb_css_rules_mode mode, const char *layer, GPtrArray *scope_stack);
// The name of a layer block (registered), joined with the parent layer; an unnamed block
// gets a unique "@anon:" name.
char *qb_css_layer_block_name(qb_css_stylesheet *sheet, const char *parent, const char *start, const char *end);
void qb_css_parse_import_prelude(qb_css_stylesheet *sheet, const char *layer, const char *start, const char *end);
// Preference of one @font-face source URL; -1 means unusable.
int qb_css_font_src_rank(const char *url);
void qb_css_rule_free(qb_css_rule *rule);

// Nesting levels beyond this are dropped by the flattening pass.
#define QB_CSS_NESTING_MAX_LEVEL 128

// Appends the flat form of the rule list [start, end) to out; the outermost call passes 0.
void qb_css_flatten_nesting(GString *out, const char *start, const char *end, int depth);
// Appends the flat form of one style rule: its selector text and its block's contents.
void qb_css_unnest_rule(GString *out, const char *selector, const char *block_start, const char *block_end, int depth);

// @supports: a whole condition (items joined by "and"/"or", left to right, no
// short-circuit), one item, and whether a parsed selector is fully supported.
int qb_css_supports_evaluate(const char **cursor, const char *end);
int qb_css_supports_evaluate_depth(const char **cursor, const char *end, int depth);
int qb_css_supports_condition(const char **cursor, const char *end, int depth);
int qb_css_selector_supported(const qb_css_selector *selector);

G_END_DECLS
