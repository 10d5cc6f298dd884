// The parts of the style engine's computed-style interface that layout reads:
// the style record, the value accessors, the container size and the font and
// column queries. FIXME: the cascade's own header replaces the declarations
// below once it lands; style_shim.cpp then goes away.
#pragma once

#include <glib.h>

#include "qb_css.h"

G_BEGIN_DECLS

enum { QB_STYLE_PSEUDO_SLOTS = 8 };
// Slots of qb_style.pseudo.
enum {
  QB_PSEUDO_SLOT_BEFORE = 0,
  QB_PSEUDO_SLOT_AFTER = 1,
  QB_PSEUDO_SLOT_FIRST_LETTER = 2,
  QB_PSEUDO_SLOT_FIRST_LINE = 3,
  QB_PSEUDO_SLOT_PLACEHOLDER = 4,
  QB_PSEUDO_SLOT_SELECTION = 5,
  QB_PSEUDO_SLOT_MARKER = 6,
  QB_PSEUDO_SLOT_BACKDROP = 7
};

struct qb_style {
  qb_css_value *values[QB_CSS_PROP_COUNT];
  struct qb_style *pseudo[QB_STYLE_PSEUDO_SLOTS];
  GHashTable *custom;
};
typedef struct qb_style qb_style;

void qb_style_release(qb_style *style);
const char *qb_style_keyword(const qb_style *style, int prop);
int qb_css_keyword_is(const qb_css_value *value, const char *text);
double qb_css_length_or(const qb_css_value *value, double fallback);

void qb_css_set_container_dims(double width, double height);
double qb_css_container_w(void);
double qb_css_container_h(void);

char *qb_css_font_family_for_pango(const char *family);
int qb_css_font_weight_number(const qb_css_value *value, int parent_weight);
int qb_css_used_column_count(const qb_style *style, double *out_gap, double available);

G_END_DECLS
