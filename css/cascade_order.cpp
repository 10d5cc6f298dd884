// The cascade (CSS Cascading 5 § 6): sorting one element's declarations into
// cascade order, picking the winners, resolving the CSS-wide keywords and
// inheritance, and turning font- and viewport-relative lengths into pixels.
#include "cascade_internal.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

namespace {

int cmp_int(int a, int b)
{
  return a < b ? -1 : a > b ? 1 : 0;
}

bool is_keyword(const qb_css_value *v, const char *text)
{
  return v && v->kind == QB_CSS_VALUE_KEYWORD && v->text && strcmp(v->text, text) == 0;
}

void store(qb_style *style, int prop, qb_css_value *value)
{
  qb_css_value *old = style->values[prop];
  style->values[prop] = qb_css_value_ref(value);
  qb_css_value_release(old);
}

// Takes over `value` (a new record) into the slot.
void store_owned(qb_style *style, int prop, qb_css_value *value)
{
  qb_css_value_release(style->values[prop]);
  style->values[prop] = value;
}

bool is_revert(const qb_css_value *v)
{
  return is_keyword(v, "revert") || is_keyword(v, "revert-layer");
}

// revert: the nearest earlier entry of the property from a lower origin.
// revert-layer: the nearest earlier entry from another origin or layer.
// Entries that revert themselves are passed over.
const qb_css_cascade_entry *reverted(const std::vector<qb_css_cascade_entry> &entries, size_t i, bool layer)
{
  const qb_css_cascade_entry &e = entries[i];
  for (size_t k = i; k-- > 0;) {
    const qb_css_cascade_entry &c = entries[k];
    if (c.prop != e.prop || c.important != e.important)
      continue;
    bool earlier = layer ? (c.origin != e.origin || c.layer_order != e.layer_order) : c.origin < e.origin;
    if (!earlier || is_revert(c.value))
      continue;
    return &c;
  }
  return nullptr;
}

using PropSet = std::bitset<QB_CSS_PROP_COUNT>;

bool valid_prop(int prop)
{
  return prop >= 0 && prop < QB_CSS_PROP_COUNT;
}

// Without revert the winner of a property is its greatest entry in cascade order
// (the later one among equal keys, as a stable sort leaves it): one pass, no sort.
void pick_greatest(const std::vector<qb_css_cascade_entry> &entries, qb_style *style, PropSet &initial)
{
  std::array<int, QB_CSS_PROP_COUNT> best;
  best.fill(-1);
  for (size_t i = 0; i < entries.size(); i++) {
    int prop = entries[i].prop;
    if (valid_prop(prop) && (best[prop] < 0 || !qb_css_cascade_entry_less(entries[i], entries[best[prop]])))
      best[prop] = static_cast<int>(i);
  }
  for (int prop = 0; prop < QB_CSS_PROP_COUNT; prop++) {
    if (best[prop] < 0)
      continue;
    initial[prop] = false;
    store(style, prop, entries[best[prop]].value);
  }
}

// Writes the winning value of every property; marks slots that must keep their
// initial value (revert-layer with nothing to revert to).
void pick_winners(const std::vector<qb_css_cascade_entry> &entries, qb_style *style, PropSet &initial)
{
  for (size_t i = 0; i < entries.size(); i++) {
    const qb_css_cascade_entry &e = entries[i];
    if (!valid_prop(e.prop))
      continue;
    bool revert = is_keyword(e.value, "revert"), revert_layer = is_keyword(e.value, "revert-layer");
    initial[e.prop] = false;
    if (revert || revert_layer) {
      const qb_css_cascade_entry *back = reverted(entries, i, revert_layer);
      store(style, e.prop, back ? back->value : nullptr);
      initial[e.prop] = revert_layer && !back;
    } else {
      store(style, e.prop, e.value);
    }
  }
}

// The properties that inherit, read once from the property table.
const PropSet &inherited_props()
{
  static const PropSet set = [] {
    PropSet s;
    for (int p = 0; p < QB_CSS_PROP_COUNT; p++)
      s[p] = qb_css_prop_inherited(p) != 0;
    return s;
  }();
  return set;
}

// NB: initial (and unset on a property that does not inherit) gives the initial
// value, never the parent's: the slot stays NULL and is kept out of inheritance.
void resolve_wide_keywords(qb_style *style, const qb_style *parent, PropSet &initial)
{
  const PropSet &inherits = inherited_props();
  for (int p = 0; p < QB_CSS_PROP_COUNT; p++) {
    qb_css_value *v = style->values[p];
    // Every CSS-wide keyword starts with one of these letters.
    if (v && v->kind == QB_CSS_VALUE_KEYWORD && v->text &&
        (v->text[0] == 'i' || v->text[0] == 'u' || v->text[0] == 'r')) {
      if (strcmp(v->text, "inherit") == 0 || (strcmp(v->text, "unset") == 0 && inherits[p])) {
        store(style, p, parent ? parent->values[p] : nullptr);
        initial[p] = !parent;
      } else if (strcmp(v->text, "initial") == 0 || strcmp(v->text, "unset") == 0 ||
                 strcmp(v->text, "revert-layer") == 0) {
        store(style, p, nullptr);
        initial[p] = true;
      }
    }
    if (parent && !style->values[p] && !initial[p] && inherits[p])
      store(style, p, parent->values[p]);
  }
}

// A border side, an outline or a column rule has no width unless its style draws it,
// and the medium width (3px) when it is drawn and no width was given (so "border:
// solid" shows, and "border-width: 5px" alone takes no room).
void settle_line_widths(qb_style *style)
{
  static constexpr int kLines[][2] = {
      {QB_CSS_PROP_BORDER_TOP_WIDTH, QB_CSS_PROP_BORDER_TOP_STYLE},
      {QB_CSS_PROP_BORDER_RIGHT_WIDTH, QB_CSS_PROP_BORDER_RIGHT_STYLE},
      {QB_CSS_PROP_BORDER_BOTTOM_WIDTH, QB_CSS_PROP_BORDER_BOTTOM_STYLE},
      {QB_CSS_PROP_BORDER_LEFT_WIDTH, QB_CSS_PROP_BORDER_LEFT_STYLE},
      {QB_CSS_PROP_OUTLINE_WIDTH, QB_CSS_PROP_OUTLINE_STYLE},
      {QB_CSS_PROP_COLUMN_RULE_WIDTH, QB_CSS_PROP_COLUMN_RULE_STYLE},
  };
  constexpr double kMediumPx = 3;
  for (const auto &line : kLines) {
    const qb_css_value *kind = style->values[line[1]];
    bool drawn = kind && kind->kind == QB_CSS_VALUE_KEYWORD && kind->text && *kind->text &&
                 strcmp(kind->text, "none") != 0 && strcmp(kind->text, "hidden") != 0;
    if (!drawn)
      store(style, line[0], nullptr);
    else if (!style->values[line[0]])
      store_owned(style, line[0], qb_css_value_new_length(kMediumPx, QB_CSS_UNIT_PX));
  }
}

void resolve_color_keywords(qb_style *style)
{
  static const int kColorProps[] = {
      QB_CSS_PROP_BACKGROUND_COLOR,      QB_CSS_PROP_BORDER_TOP_COLOR,  QB_CSS_PROP_BORDER_RIGHT_COLOR,
      QB_CSS_PROP_BORDER_BOTTOM_COLOR,   QB_CSS_PROP_BORDER_LEFT_COLOR, QB_CSS_PROP_OUTLINE_COLOR,
      QB_CSS_PROP_TEXT_DECORATION_COLOR, QB_CSS_PROP_COLUMN_RULE_COLOR, QB_CSS_PROP_ACCENT_COLOR,
  };
  for (int p : kColorProps) {
    qb_css_value *v = style->values[p];
    if (is_keyword(v, "currentcolor"))
      store(style, p, style->values[QB_CSS_PROP_COLOR]);
    else if (is_keyword(v, "transparent"))
      store_owned(style, p, qb_css_value_new_color(0, 0, 0, 0));
  }
}

double viewport_share(qb_css_unit unit, double n)
{
  double w = qb_css_viewport_w(), h = qb_css_viewport_h();
  switch (unit) {
  case QB_CSS_UNIT_VW:
  case QB_CSS_UNIT_CQW:
    return n * w / 100;
  case QB_CSS_UNIT_VH:
  case QB_CSS_UNIT_CQH:
    return n * h / 100;
  case QB_CSS_UNIT_VMIN:
  case QB_CSS_UNIT_CQMIN:
    return n * std::min(w, h) / 100;
  case QB_CSS_UNIT_VMAX:
  case QB_CSS_UNIT_CQMAX:
    return n * std::max(w, h) / 100;
  case QB_CSS_UNIT_PX:
  case QB_CSS_UNIT_EM:
  case QB_CSS_UNIT_REM:
  case QB_CSS_UNIT_PERCENT:
  case QB_CSS_UNIT_NUMBER:
    return n;
  }
  return n;
}

double font_size_px(const qb_css_value *v, double parent_px, double rem)
{
  double n = v->length.number;
  switch (v->length.unit) {
  case QB_CSS_UNIT_PX:
  case QB_CSS_UNIT_NUMBER:
    return n;
  case QB_CSS_UNIT_EM:
    return parent_px * n;
  case QB_CSS_UNIT_REM:
    return rem > 0 ? rem * n : parent_px * n;
  case QB_CSS_UNIT_PERCENT:
    return parent_px * n / 100;
  case QB_CSS_UNIT_VW:
  case QB_CSS_UNIT_VH:
  case QB_CSS_UNIT_VMIN:
  case QB_CSS_UNIT_VMAX:
  case QB_CSS_UNIT_CQW:
  case QB_CSS_UNIT_CQH:
  case QB_CSS_UNIT_CQMIN:
  case QB_CSS_UNIT_CQMAX:
    return viewport_share(v->length.unit, n);
  }
  return n;
}

bool is_px_length(const qb_css_value *v)
{
  return v && v->kind == QB_CSS_VALUE_LENGTH && v->length.unit == QB_CSS_UNIT_PX;
}

// Returns the element's font size F; the rem base R is set from it when unset.
double resolve_font_size(qb_style *style, const qb_style *parent, double *rem)
{
  const qb_css_value *pv = parent ? parent->values[QB_CSS_PROP_FONT_SIZE] : nullptr;
  double parent_px = is_px_length(pv) ? pv->length.number : 16;
  qb_css_value *v = style->values[QB_CSS_PROP_FONT_SIZE];
  // An empty slot here is the initial size (medium): inheritance has filled the rest.
  constexpr double kMediumPx = 16;
  double size = !v ? kMediumPx : v->kind == QB_CSS_VALUE_LENGTH ? font_size_px(v, parent_px, *rem) : parent_px;
  if (!is_px_length(v) || v->length.number != size)
    store_owned(style, QB_CSS_PROP_FONT_SIZE, qb_css_value_new_length(size, QB_CSS_UNIT_PX));
  if (*rem <= 0)
    *rem = size;
  return size;
}

void resolve_relative_lengths(qb_style *style, double font_size, double rem)
{
  for (int p = 0; p < QB_CSS_PROP_COUNT; p++) {
    const qb_css_value *v = style->values[p];
    if (!v || p == QB_CSS_PROP_FONT_SIZE)
      continue;
    if (v->kind == QB_CSS_VALUE_CALC && (v->calc.em != 0 || v->calc.rem != 0)) {
      qb_css_value *c = qb_css_value_new(QB_CSS_VALUE_CALC);
      c->calc = v->calc;
      c->calc.px += v->calc.em * font_size + v->calc.rem * rem;
      c->calc.em = c->calc.rem = 0;
      store_owned(style, p, c);
      continue;
    }
    if (v->kind != QB_CSS_VALUE_LENGTH)
      continue;
    double n = v->length.number;
    switch (v->length.unit) {
    case QB_CSS_UNIT_EM:
      store_owned(style, p, qb_css_value_new_length(font_size * n, QB_CSS_UNIT_PX));
      break;
    case QB_CSS_UNIT_REM:
      store_owned(style, p, qb_css_value_new_length(rem * n, QB_CSS_UNIT_PX));
      break;
    case QB_CSS_UNIT_VW:
    case QB_CSS_UNIT_VH:
    case QB_CSS_UNIT_VMIN:
    case QB_CSS_UNIT_VMAX:
      store_owned(style, p, qb_css_value_new_length(viewport_share(v->length.unit, n), QB_CSS_UNIT_PX));
      break;
    case QB_CSS_UNIT_PX:
    case QB_CSS_UNIT_PERCENT:
    case QB_CSS_UNIT_NUMBER:
    case QB_CSS_UNIT_CQW:
    case QB_CSS_UNIT_CQH:
    case QB_CSS_UNIT_CQMIN:
    case QB_CSS_UNIT_CQMAX:
      break;
    }
  }
}

} // namespace

int qb_css_cascade_entry_cmp(const qb_css_cascade_entry *a, const qb_css_cascade_entry *b)
{
  if (int c = cmp_int(a->important != 0, b->important != 0))
    return c;
  if (int c = cmp_int(a->origin, b->origin))
    return c;
  if (int c = a->important ? cmp_int(b->layer_order, a->layer_order) : cmp_int(a->layer_order, b->layer_order))
    return c;
  if (int c = cmp_int(a->spec_a, b->spec_a))
    return c;
  if (int c = cmp_int(a->spec_b, b->spec_b))
    return c;
  if (int c = cmp_int(a->spec_c, b->spec_c))
    return c;
  if (int c = cmp_int(a->proximity, b->proximity))
    return c;
  if (int c = cmp_int(a->sheet_index, b->sheet_index))
    return c;
  if (int c = cmp_int(a->rule_order, b->rule_order))
    return c;
  return cmp_int(a->decl_index, b->decl_index);
}

bool qb_css_cascade_entry_less(const qb_css_cascade_entry &a, const qb_css_cascade_entry &b)
{
  return qb_css_cascade_entry_cmp(&a, &b) < 0;
}

void qb_css_cascade_apply(std::vector<qb_css_cascade_entry> &entries, qb_style *style, const qb_style *parent,
                          double *rem_base)
{
  PropSet initial;
  bool reverts = std::any_of(entries.begin(), entries.end(),
                             [](const qb_css_cascade_entry &e) { return valid_prop(e.prop) && is_revert(e.value); });
  if (reverts) {
    std::stable_sort(entries.begin(), entries.end(), qb_css_cascade_entry_less);
    pick_winners(entries, style, initial);
  } else {
    pick_greatest(entries, style, initial);
  }
  resolve_wide_keywords(style, parent, initial);
  settle_line_widths(style);
  resolve_color_keywords(style);
  double rem = *rem_base;
  double font_size = resolve_font_size(style, parent, &rem);
  resolve_relative_lengths(style, font_size, rem);
}
