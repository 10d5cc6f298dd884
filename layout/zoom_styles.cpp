// Page zoom over computed styles: every absolute length (px) of every property is
// scaled, as page zoom scales CSS pixels in every browser, so margins, borders, boxes,
// shadows and grid tracks grow with the text. Font sizes scale whatever their unit
// (an em or percent font size is taken as computed). Relative lengths follow what they
// are relative to; viewport units stay those of the view.
#include <unordered_set>

#include "layout_internal.h"
#include "qb_style.h"

namespace {

bool scale_lengths(qb_css_value *v, double zoom)
{
  bool changed = false;
  auto scale = [&](double &number) {
    number *= zoom;
    changed = true;
  };
  switch (v->kind) {
  case QB_CSS_VALUE_LENGTH:
    if (v->length.unit == QB_CSS_UNIT_PX && v->length.number != 0)
      scale(v->length.number);
    break;
  case QB_CSS_VALUE_LENGTH_PAIR:
    if (!v->pair.first_auto && v->pair.first_unit == QB_CSS_UNIT_PX)
      scale(v->pair.first);
    if (!v->pair.second_auto && v->pair.second_unit == QB_CSS_UNIT_PX)
      scale(v->pair.second);
    break;
  case QB_CSS_VALUE_CALC:
    if (v->calc.px != 0)
      scale(v->calc.px);
    break;
  case QB_CSS_VALUE_SHADOW_LIST:
    for (gint32 i = 0; i < v->shadows.count && i < QB_CSS_MAX_SHADOWS; i++)
      for (double *n : {&v->shadows.items[i].x, &v->shadows.items[i].y, &v->shadows.items[i].blur,
                        &v->shadows.items[i].spread})
        scale(*n);
    break;
  case QB_CSS_VALUE_TRACK_LIST:
    for (gint32 i = 0; i < v->tracks.count && i < QB_CSS_MAX_TRACKS; i++) {
      qb_css_track &track = v->tracks.items[i];
      if (track.kind == QB_CSS_TRACK_PX)
        scale(track.value);
      if (track.minmax && track.min_kind == QB_CSS_TRACK_PX)
        scale(track.min_value);
    }
    break;
  case QB_CSS_VALUE_TRANSFORM_LIST:
    for (gint32 i = 0; i < v->transform.count && i < QB_CSS_MAX_TRANSFORM_OPS; i++) {
      qb_css_transform_op &op = v->transform.ops[i];
      if (op.kind != QB_CSS_TRANSFORM_TRANSLATE)
        continue;
      if (!op.x_percent)
        scale(op.n[0]);
      if (!op.y_percent)
        scale(op.n[1]);
    }
    break;
  default:
    break;
  }
  return changed;
}

// A scaled copy of a value (values are shared with sheets and other styles), or NULL
// when nothing in it scales. Only kinds without owned pointers are copied.
qb_css_value *zoomed(const qb_css_value *v, bool font_size, double zoom)
{
  if (font_size && v->kind == QB_CSS_VALUE_LENGTH)
    return qb_css_value_new_length(v->length.number * zoom, v->length.unit);
  switch (v->kind) {
  case QB_CSS_VALUE_LENGTH:
  case QB_CSS_VALUE_LENGTH_PAIR:
  case QB_CSS_VALUE_CALC:
  case QB_CSS_VALUE_SHADOW_LIST:
  case QB_CSS_VALUE_TRACK_LIST:
  case QB_CSS_VALUE_TRANSFORM_LIST:
    break;
  default:
    return nullptr;
  }
  qb_css_value *copy = qb_css_value_new(v->kind);
  *copy = *v;
  copy->extra_refs = 0;
  if (scale_lengths(copy, zoom))
    return copy;
  qb_css_value_free(copy);
  return nullptr;
}

void zoom_style(qb_style *style, double zoom)
{
  for (int prop = 0; prop < QB_CSS_PROP_COUNT; prop++) {
    qb_css_value *v = style->values[prop];
    qb_css_value *scaled = v ? zoomed(v, prop == QB_CSS_PROP_FONT_SIZE, zoom) : nullptr;
    if (!scaled)
      continue;
    style->values[prop] = scaled;
    qb_css_value_release(v);
  }
}

} // namespace

namespace qb::layout {

void apply_zoom(GHashTable *styles, double zoom)
{
  if (!(zoom > 0) || ABS(zoom - 1) <= 0.001)
    return;
  // A record that several elements share is scaled once.
  std::unordered_set<const qb_style *> scaled;
  GHashTableIter it;
  gpointer key, value;
  g_hash_table_iter_init(&it, styles);
  while (g_hash_table_iter_next(&it, &key, &value)) {
    auto *style = static_cast<qb_style *>(value);
    if (!style || !scaled.insert(style).second)
      continue;
    zoom_style(style, zoom);
    for (qb_style *pseudo : style->pseudo)
      if (pseudo && scaled.insert(pseudo).second)
        zoom_style(pseudo, zoom);
  }
}

} // namespace qb::layout
