// FIXME: stand-ins for the style engine's accessors and queries until the
// cascade lands; they follow the engine's documented behaviour.
#include <string.h>

#include "qb_dom.h"
#include "style_api.h"

namespace {
// Per-thread container size: qb_css_set_container_dims writes it and the two getters read it back.
// It is 0 by 0 on a thread that has not set it, and a size set on one thread is not seen on
// another.
thread_local double t_container_w = 0, t_container_h = 0;

// Resolves a length to pixels, with percentages taken of `available`: 25% of 800 gives 200. A
// result of -1 means no usable length, so callers test the sign before using it. Em and rem both
// count as 16 px, whatever font size the element has.
double column_length_px(const qb_css_value *v, double available) {
  if (!v || v->kind != QB_CSS_VALUE_LENGTH) return -1;
  double n = v->length.number;
  switch (v->length.unit) {
    case QB_CSS_UNIT_PX:
    case QB_CSS_UNIT_NUMBER: return n;
    case QB_CSS_UNIT_EM:
    case QB_CSS_UNIT_REM: return n * 16;
    case QB_CSS_UNIT_PERCENT: return n * available / 100;
    case QB_CSS_UNIT_VW: return n * qb_css_viewport_w() / 100;
    case QB_CSS_UNIT_VH: return n * qb_css_viewport_h() / 100;
    case QB_CSS_UNIT_VMIN:
    case QB_CSS_UNIT_VMAX:
    case QB_CSS_UNIT_CQW:
    case QB_CSS_UNIT_CQH:
    case QB_CSS_UNIT_CQMIN:
    case QB_CSS_UNIT_CQMAX: return -1;
  }
  return -1;
}
}  // namespace

// Pseudo-element styles are owned by their parent style and released by recursion; the null check
// lets empty pseudo slots pass through.
void qb_style_release(qb_style *style) {
  if (!style) return;
  for (auto *v : style->values) qb_css_value_release(v);
  for (auto *p : style->pseudo) qb_style_release(p);
  if (style->custom) g_hash_table_destroy(style->custom);
  g_free(style);
}

// The returned text is borrowed from the style's value, so callers must not free it or keep it
// past that value.
const char *qb_style_keyword(const qb_style *style, int prop) {
  if (!style || prop < 0 || prop >= QB_CSS_PROP_COUNT) return nullptr;
  const qb_css_value *v = style->values[prop];
  return v && v->kind == QB_CSS_VALUE_KEYWORD ? v->text : nullptr;
}

int qb_css_keyword_is(const qb_css_value *value, const char *text) {
  return value && value->kind == QB_CSS_VALUE_KEYWORD && value->text && text && strcmp(value->text, text) == 0;
}

double qb_css_length_or(const qb_css_value *value, double fallback) {
  if (!value) return fallback;
  if (value->kind == QB_CSS_VALUE_LENGTH &&
      (value->length.unit == QB_CSS_UNIT_PX || value->length.unit == QB_CSS_UNIT_NUMBER))
    return value->length.number;
  // There is no base length here to resolve a percentage against, so only the pixel part counts:
  // 50% + 10px gives 10.
  if (value->kind == QB_CSS_VALUE_CALC) return value->calc.px;
  return fallback;
}

void qb_css_set_container_dims(double width, double height) {
  t_container_w = width;
  t_container_h = height;
}
double qb_css_container_w(void) { return t_container_w; }
double qb_css_container_h(void) { return t_container_h; }

// Simplified: the first usable entry of the list, generic names mapped.
char *qb_css_font_family_for_pango(const char *family) {
  if (!family || !*family) return g_strdup("sans-serif");
  gchar **entries = g_strsplit(family, ",", -1);
  char *result = nullptr;
  for (int i = 0; entries[i] && !result; i++) {
    char *name = g_strstrip(entries[i]);
    size_t n = strlen(name);
    // Quotes are stripped only as a matching pair. Moving `name` forward is harmless because
    // g_strfreev frees the string through `entries`, not through `name`.
    if (n >= 2 && (name[0] == '"' || name[0] == '\'') && name[n - 1] == name[0]) {
      name[n - 1] = 0;
      name++;
    }
    if (!*name || g_str_has_prefix(name, "var(")) continue;
    char *lower = g_ascii_strdown(name, -1);
    if (!strcmp(lower, "-apple-system") || !strcmp(lower, "blinkmacsystemfont")) {
      g_free(lower);
      continue;
    }
    if (!strcmp(lower, "system-ui") || !strcmp(lower, "arial") || !strcmp(lower, "helvetica") ||
        !strcmp(lower, "ui-sans-serif"))
      result = g_strdup("sans-serif");
    else if (!strcmp(lower, "ui-serif"))
      result = g_strdup("serif");
    else if (!strcmp(lower, "ui-monospace"))
      result = g_strdup("monospace");
    else
      result = g_strdup(name);
    g_free(lower);
  }
  g_strfreev(entries);
  return result ? result : g_strdup("sans-serif");
}

int qb_css_font_weight_number(const qb_css_value *value, int parent) {
  if (!value || value->kind != QB_CSS_VALUE_KEYWORD || !value->text) return parent;
  const char *t = value->text;
  if (!strcmp(t, "normal")) return 400;
  if (!strcmp(t, "bold")) return 700;
  // A parent of 0 or less means unknown and acts like 400. Otherwise the weight steps up: 300
  // gives 400, 400 gives 700, 700 gives 900.
  if (!strcmp(t, "bolder")) return parent <= 0 ? 700 : parent < 400 ? 400 : parent < 700 ? 700 : 900;
  if (!strcmp(t, "lighter")) return parent <= 0 ? 300 : parent > 700 ? 700 : parent <= 400 ? 300 : 400;
  if (!g_ascii_isdigit(t[0])) return parent;
  int n = qb_parse_int(t, parent <= 0 ? 400 : parent, 1, 1000);
  if (n < 100) return 100;
  // Rounds to the nearest hundred, halves upward: 449 becomes 400 and 450 becomes 500.
  n = (n + 50) / 100 * 100;
  return n > 1000 ? 1000 : n;
}

int qb_css_used_column_count(const qb_style *style, double *out_gap, double available) {
  if (!style) {
    if (out_gap) *out_gap = 16;
    return 1;
  }
  const qb_css_value *gv = style->values[QB_CSS_PROP_COLUMN_GAP];
  double gap = -1;
  // A column-gap length shuts out the gap property even when it resolves to -1; the 16 px default
  // then applies.
  if (gv && gv->kind == QB_CSS_VALUE_LENGTH) {
    gap = column_length_px(gv, available);
  } else {
    gv = style->values[QB_CSS_PROP_GAP];
    if (gv && gv->kind == QB_CSS_VALUE_LENGTH) gap = column_length_px(gv, available);
    else if (gv && gv->kind == QB_CSS_VALUE_CALC) gap = gv->calc.percent / 100 * available + gv->calc.px;
  }
  if (gap < 0) gap = 16;
  if (out_gap) *out_gap = gap;
  const qb_css_value *count = style->values[QB_CSS_PROP_COLUMN_COUNT];
  if (count && count->kind == QB_CSS_VALUE_LENGTH && count->length.number >= 2)
    return int(count->length.number + 0.5);
  double w = column_length_px(style->values[QB_CSS_PROP_COLUMN_WIDTH], available);
  if (w > 1 && available > w + gap) {
    // The last column has no gap after it, so one gap is added to the space before dividing: 800
    // available with 200 wide columns and a gap of 16 gives 816 / 216, so 3 columns.
    int n = int((available + gap) / (w + gap));
    return n < 1 ? 1 : n;
  }
  return 1;
}
