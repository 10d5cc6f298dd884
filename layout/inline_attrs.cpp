// Pango attributes of inline text gathered in an array and installed at once.
// A Pango attribute list inserts in place by scanning from its start and
// moving what follows, so adding the attributes of a paragraph of many spans
// out of order one by one costs quadratic time; sorted once by start they are
// all appended.
#include <algorithm>

#include "layout_internal.h"
#include "qb_inline_text.h"

namespace {

constexpr double kMaxFontSizePx = 10000;

} // namespace

void qb_inline_attrs_add(GPtrArray *attrs, PangoAttribute *attr, guint start, guint end)
{
  attr->start_index = start;
  attr->end_index = end;
  g_ptr_array_add(attrs, attr);
}

int qb_inline_font_size_units(double px)
{
  // NB: clamped before the conversion: a page can ask for 1e308 px.
  if (!(px > 0))
    return 0;
  return int(std::min(px, kMaxFontSizePx) * PANGO_SCALE);
}

int qb_inline_weight_rounded(int w)
{
  if (w >= 900)
    return w;
  int r = std::max(100, (w + 99) / 100 * 100);
  return r > 900 ? 900 : r;
}

namespace qb::layout {

GPtrArray *new_attr_array()
{
  return g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
}

PangoAttrList *attr_list_from(GPtrArray *attrs)
{
  // NB: stable, so of two attributes with one start the one added later stays
  // later and wins, as it would when inserted one by one.
  auto **first = reinterpret_cast<PangoAttribute **>(attrs->pdata);
  std::stable_sort(first, first + attrs->len,
                   [](const PangoAttribute *a, const PangoAttribute *b) { return a->start_index < b->start_index; });
  PangoAttrList *list = pango_attr_list_new();
  for (guint i = 0; i < attrs->len; i++)
    pango_attr_list_insert(list, static_cast<PangoAttribute *>(attrs->pdata[i]));
  g_ptr_array_set_free_func(attrs, nullptr); // the list owns them now
  g_ptr_array_free(attrs, TRUE);
  return list;
}

// A checkbox or radio button whose style sizes it takes its drawn square on the line, a
// pixel clear of its neighbours on either side, standing on the baseline; one drawn at
// the size of its text keeps its glyph's room.
void add_toggle_room(GPtrArray *attrs, const qb_box_style_run &run)
{
  double side = qb_layout_toggle_side(&run);
  if (side <= 0)
    return;
  int units = pango_units_of(std::min(side, kMaxFontSizePx));
  PangoRectangle ink{0, 0, 0, 0}, logical{0, -units, units + 2 * PANGO_SCALE, units};
  qb_inline_attrs_add(attrs, pango_attr_shape_new(&ink, &logical), guint(run.start), guint(run.start + run.length));
}

// Style runs that change metrics, last to first. NB: the rise of sub- and
// superscripts is part of the layout so that measured and drawn lines agree.
void add_metric_runs(GPtrArray *attrs, const qb_box *box)
{
  if (!box->runs)
    return;
  for (guint i = box->runs->len; i-- > 0;) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    guint s = guint(run.start), e = guint(run.start + run.length);
    switch (run.kind) {
    case QB_RUN_BOLD:
      qb_inline_attrs_add(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD), s, e);
      break;
    case QB_RUN_ITALIC:
      qb_inline_attrs_add(attrs, pango_attr_style_new(PANGO_STYLE_ITALIC), s, e);
      break;
    case QB_RUN_MONOSPACE:
      qb_inline_attrs_add(attrs, pango_attr_family_new("monospace"), s, e);
      break;
    case QB_RUN_FONT_SIZE:
      qb_inline_attrs_add(attrs, pango_attr_size_new_absolute(qb_inline_font_size_units(run.value)), s, e);
      break;
    case QB_RUN_FONT_WEIGHT:
      qb_inline_attrs_add(attrs, pango_attr_weight_new(PangoWeight(qb_inline_weight_rounded(run.weight))), s, e);
      break;
    case QB_RUN_FONT_FAMILY: {
      char *family = qb_css_font_family_for_pango(run.family);
      qb_inline_attrs_add(attrs, pango_attr_family_new(family), s, e);
      g_free(family);
      break;
    }
    case QB_RUN_SUPERSCRIPT:
    case QB_RUN_SUBSCRIPT:
      if (run.value > 0)
        qb_inline_attrs_add(attrs, pango_attr_scale_new(run.value), s, e);
      qb_inline_attrs_add(attrs, pango_attr_rise_new(run.kind == QB_RUN_SUPERSCRIPT ? 4000 : -3000), s, e);
      break;
    case QB_RUN_SMALL_CAPS:
      qb_inline_attrs_add(attrs, pango_attr_variant_new(PANGO_VARIANT_SMALL_CAPS), s, e);
      break;
    case QB_RUN_CHECKBOX:
    case QB_RUN_CHECKBOX_CHECKED:
    case QB_RUN_RADIO:
    case QB_RUN_RADIO_CHECKED:
      add_toggle_room(attrs, run);
      break;
    default:
      break; // colours, decorations, controls, caret: paint only
    }
  }
}

} // namespace qb::layout
