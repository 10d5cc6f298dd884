// CSS selectors: complex selectors of compound selectors joined by combinators.
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

enum {
  QB_CSS_COMBINATOR_NONE = 0,
  QB_CSS_COMBINATOR_DESCENDANT = 1,
  QB_CSS_COMBINATOR_CHILD = 2,
  QB_CSS_COMBINATOR_NEXT_SIBLING = 3,
  QB_CSS_COMBINATOR_SUBSEQUENT_SIBLING = 4,
};

enum {
  QB_CSS_ATTR_PRESENT = 0,
  QB_CSS_ATTR_EQUALS = 1,
  QB_CSS_ATTR_PREFIX = 2,    // ^=
  QB_CSS_ATTR_SUFFIX = 3,    // $=
  QB_CSS_ATTR_SUBSTRING = 4, // *=
  QB_CSS_ATTR_WORD = 5,      // ~=
  QB_CSS_ATTR_DASH = 6,      // |=
};

typedef enum {
  QB_PC_FIRST_CHILD = 0,
  QB_PC_LAST_CHILD = 1,
  QB_PC_ONLY_CHILD = 2,
  QB_PC_ONLY_OF_TYPE = 3,
  QB_PC_FIRST_OF_TYPE = 4,
  QB_PC_LAST_OF_TYPE = 5,
  QB_PC_EMPTY = 6,
  QB_PC_ROOT = 7,
  QB_PC_CHECKED = 8,
  QB_PC_DISABLED = 9,
  QB_PC_ENABLED = 10,
  QB_PC_REQUIRED = 11,
  QB_PC_OPTIONAL = 12,
  QB_PC_VALID = 13,
  QB_PC_INVALID = 14,
  QB_PC_NTH_CHILD = 15,
  QB_PC_NTH_LAST_CHILD = 16,
  QB_PC_NTH_OF_TYPE = 17,
  QB_PC_NTH_LAST_OF_TYPE = 18,
  QB_PC_LINK = 19,
  QB_PC_VISITED = 20,
  QB_PC_ANY_LINK = 21,
  QB_PC_HOVER = 22,
  QB_PC_ACTIVE = 23,
  QB_PC_FOCUS = 24, // also :focus-visible
  QB_PC_FOCUS_WITHIN = 25,
  QB_PC_TARGET = 26,
  QB_PC_DEFINED = 27,
  QB_PC_SCOPE = 28,
  QB_PC_PLACEHOLDER_SHOWN = 29,
  QB_PC_READ_ONLY = 30,
  QB_PC_READ_WRITE = 31,
  QB_PC_LANG = 32,
  QB_PC_DIR = 33,
  QB_PC_OPEN = 34,
  QB_PC_POPOVER_OPEN = 35,
  // :host, :host(S), :host-context(S) and ::slotted(S): written in the style sheets of
  // shadow roots and frames, they match nothing until the sheet is scoped to its host
  // (qb_css_stylesheet_scope_to), which turns them into QB_PC_SCOPE_HOST.
  QB_PC_HOST = 36,
  QB_PC_HOST_CONTEXT = 37,
  QB_PC_SLOTTED = 38,
  // The one element `host`; made only by scoping, never by the parser.
  QB_PC_SCOPE_HOST = 39,
  QB_PC_MODAL = 40,
  // An iframe that shows its document: for the built-in sheet, which must not look at the
  // frame's children (a :has() there would restyle every page whole after each change).
  QB_PC_FRAME_LOADED = 41,
  // A shadow root (a native mark of the element, which no attribute forges).
  QB_PC_SHADOW_ROOT = 42,
} qb_css_pseudo_class_id;

enum {
  QB_PSEUDO_NONE = 0,
  QB_PSEUDO_BEFORE = 1,
  QB_PSEUDO_AFTER = 2,
  QB_PSEUDO_FIRST_LETTER = 3,
  QB_PSEUDO_FIRST_LINE = 4,
  QB_PSEUDO_SELECTION = 5,
  QB_PSEUDO_MARKER = 6,
  QB_PSEUDO_BACKDROP = 7,
  QB_PSEUDO_PLACEHOLDER = 8,
};

typedef struct qb_css_attr_test {
  char *name;  // ASCII lower-cased
  int op;      // QB_CSS_ATTR_*
  char *value; // NULL for a presence test
  int case_insensitive;
} qb_css_attr_test;

typedef struct qb_css_pseudo_class {
  int id;             // qb_css_pseudo_class_id
  int a, b;           // An+B of the nth pseudo-classes
  char *argument;     // :lang() text, :dir() "ltr"/"rtl"
  GPtrArray *of_list; // S of :nth-child(An+B of S), :host(S), :host-context(S), ::slotted(S); or NULL
  const struct qb_node *host; // QB_PC_SCOPE_HOST: the host element (compared, never read)
} qb_css_pseudo_class;

typedef struct qb_css_compound {
  char *tag;              // lower-cased; "*" for the universal selector; NULL when absent
  char *id;               // as written; NULL when absent
  GPtrArray *classes;     // owned strings
  GArray *attrs;          // qb_css_attr_test
  GArray *pseudo_classes; // qb_css_pseudo_class
  GPtrArray *is_lists;    // selector lists of :is() and :where(), or NULL
  GPtrArray *not_lists;   // selector lists of :not(), or NULL
  GPtrArray *has_lists;   // selector lists of :has(), or NULL
  int never_matches;
} qb_css_compound;

typedef struct qb_css_selector {
  GPtrArray *compounds; // qb_css_compound*, left to right; never empty
  GArray *combinators;  // int, one per compound: the combinator joining it to the one before
  uint32_t pseudo_element;
  int spec_a, spec_b, spec_c;
} qb_css_selector;

typedef struct qb_css_scope_prelude {
  char *start; // NULL means :root
  char *end;   // NULL when there is no "to" part
} qb_css_scope_prelude;

#define QB_CSS_SELECTOR_MAX_DEPTH 48

qb_css_selector *qb_css_parse_complex_selector(const char **cursor, const char *end, int depth);
// A forgiving list (as inside :is()): items (between top-level commas) that are not one
// whole complex selector are left out. Empty past QB_CSS_SELECTOR_MAX_DEPTH.
GPtrArray *qb_css_parse_selector_list_depth(const char *text, size_t length, int depth);
// A style rule's prelude: NULL unless every item is one whole complex selector.
GPtrArray *qb_css_parse_rule_selectors(const char *text, size_t length);
GPtrArray *qb_css_parse_selector_list(const char *text);
qb_css_scope_prelude *qb_css_parse_scope_prelude(const char *start, const char *end);
void qb_css_scope_prelude_free(qb_css_scope_prelude *prelude);
void qb_css_selector_free(qb_css_selector *selector);
// A new empty selector list whose free function frees its selectors.
GPtrArray *qb_css_selector_list_new(void);
void qb_css_compound_free(qb_css_compound *compound);
// Empty records (no compounds; a compound with nothing in it).
qb_css_selector *qb_css_selector_new(void);
qb_css_compound *qb_css_compound_new(void);

G_END_DECLS
