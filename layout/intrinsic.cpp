// Intrinsic widths (CSS Sizing 3 § 5): max-content and min-content widths
// measured from the box tree as it stands, and a cheap shrink-to-fit estimate
// that counts characters instead of shaping text. Recursion follows the box
// tree, whose depth construction caps.
#include <algorithm>
#include <optional>
#include <string.h>

#include "inline_shape.h"
#include "layout_internal.h"
#include "media_sources.h"
#include "qb_inline_text.h"

namespace qb::layout {

namespace {

bool is_floated(const qb_style *s)
{
  return keyword_is(s, QB_CSS_PROP_FLOAT, "left") || keyword_is(s, QB_CSS_PROP_FLOAT, "right");
}

double horizontal_extras(const qb_box *child)
{
  if (!child->style)
    return 0;
  double m[4], p[4], b[4];
  qb_layout_resolve_edges(child->style, m, p, b, 0);
  return m[1] + m[3] + p[1] + p[3] + b[1] + b[3];
}

double measure_width(const qb_box *box)
{
  double w = qb_css_container_w();
  if (w > 0)
    return CLAMP(w, 32.0, 1600.0);
  for (const qb_box *b = box; b; b = b->parent)
    if (b->width > 0)
      return CLAMP(b->width, 32.0, 1600.0);
  double vw = qb_css_viewport_w();
  return vw > 0 ? CLAMP(vw, 32.0, 1600.0) : 1000;
}

// NB: measured with the same builder as the lines (metric runs, spacing and
// shapes included), so intrinsic widths agree with the laid-out and painted text.
double piece_width(qb_box *box, const qb_style *style, bool max_content)
{
  if (!box->text || !*box->text)
    return 0;
  // Boxes in the text are measured at the size layout gives them: one not laid out yet,
  // and an image without a picture, whose size from its attributes gives way to its
  // alt text's.
  if (box->items)
    for (guint i = 0; i < box->items->len; i++) {
      qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child;
      if (child && ((child->width == 0 && child->height == 0) || has_no_picture(child)))
        qb_layout_box(child, style, measure_width(child));
    }
  return measure_intrinsic(box, style, max_content ? InlineMeasure::MaxContent : InlineMeasure::MinContent);
}

// A text cut where floats end is measured whole by its first box: its pieces end
// to end, or the widest of them; the continuations add nothing of their own.
double inline_width(qb_box *box, const qb_style *style, bool max_content)
{
  if (box->continues)
    return 0;
  double width = piece_width(box, style, max_content);
  for (qb_box *rest = box->next_sibling; rest && rest->continues; rest = rest->next_sibling) {
    double more = piece_width(rest, style, max_content);
    width = max_content ? width + more : std::max(width, more);
  }
  return width;
}

bool is_row_flex(const qb_style *s)
{
  if (!keyword_is(s, QB_CSS_PROP_DISPLAY, "flex") && !keyword_is(s, QB_CSS_PROP_DISPLAY, "inline-flex"))
    return false;
  return !keyword_is(s, QB_CSS_PROP_FLEX_DIRECTION, "column") &&
         !keyword_is(s, QB_CSS_PROP_FLEX_DIRECTION, "column-reverse");
}

double flex_gap(const qb_style *s)
{
  for (int id : {QB_CSS_PROP_COLUMN_GAP, QB_CSS_PROP_GAP}) {
    const qb_css_value *v = value_of(s, id);
    if (v && v->kind == QB_CSS_VALUE_LENGTH)
      return v->length.number;
  }
  return 0;
}

// A container's own width in px, when its style or a textarea's columns fix
// one: then it is both its max- and its min-content width, whatever its content.
std::optional<double> fixed_width(const qb_box *box)
{
  const qb_css_value *wv = value_of(box->style, QB_CSS_PROP_WIDTH);
  if (wv && wv->kind == QB_CSS_VALUE_LENGTH &&
      (wv->length.unit == QB_CSS_UNIT_PX || wv->length.unit == QB_CSS_UNIT_NUMBER) && wv->length.number > 0)
    return wv->length.number;
  if (qb_layout_is_textarea_box(box))
    return qb_layout_textarea_intrinsic_width(box);
  return std::nullopt;
}

// An image or a video: the width its style fixes, else the width it was laid out at.
double replaced_intrinsic(const qb_box *box)
{
  if (std::optional<double> w = fixed_width(box))
    return *w;
  return box->width > 0 ? box->width : 200;
}

// Inline, text and replaced boxes size themselves; containers give nothing here.
std::optional<double> leaf_width(qb_box *box, const qb_style *style, bool max_content)
{
  switch (box->kind) {
  case QB_BOX_INLINE:
    return inline_width(box, style, max_content);
  case QB_BOX_TEXT:
    return std::max(box->width, 0.0);
  case QB_BOX_IMAGE:
  case QB_BOX_VIDEO:
    return replaced_intrinsic(box);
  case QB_BOX_BLOCK:
  case QB_BOX_TABLE:
  case QB_BOX_CAPTION:
  case QB_BOX_ROW:
  case QB_BOX_CELL:
    break;
  }
  return std::nullopt;
}

// The border-box width of a box whose style fixes its width in px.
std::optional<double> fixed_border_box_width(const qb_box *box)
{
  std::optional<double> w = fixed_width(box);
  if (!w || keyword_is(box->style, QB_CSS_PROP_BOX_SIZING, "border-box"))
    return w;
  double m[4], p[4], b[4];
  qb_layout_resolve_edges(box->style, m, p, b, 0);
  return *w + p[1] + p[3] + b[1] + b[3];
}

} // namespace

bool worth_measuring(double estimate, double room)
{
  return !context().without_lines && (estimate < room || estimate < kCheapMeasureWidth);
}

double qb_layout_intrinsic_max(qb_box *box, const qb_style *style)
{
  if (!box)
    return 0;
  if (std::optional<double> w = leaf_width(box, style, true))
    return *w;
  if (std::optional<double> w = fixed_width(box))
    return *w;
  const qb_style *cs = box->style ? box->style : style;
  if (is_row_flex(box->style)) {
    double sum = 0;
    int n = 0;
    for (qb_box *c = box->first_child; c; c = c->next_sibling, n++) {
      double w = qb_layout_intrinsic_max(c, cs);
      if (is_floated(c->style))
        w = float_content_width(w);
      sum += w + horizontal_extras(c);
    }
    return n >= 2 ? sum + (n - 1) * flex_gap(box->style) : sum;
  }
  bool block = box->kind == QB_BOX_BLOCK;
  double r = 0, run = 0;
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    double d = qb_layout_intrinsic_max(c, cs);
    if (!block) {
      r += d;
      continue;
    }
    if (!c->style) {
      r = std::max(r, d);
      run = 0;
      continue;
    }
    bool floated = is_floated(c->style);
    double w = (floated ? float_content_width(d) : d) + horizontal_extras(c);
    if (floated) {
      run += w;
      r = std::max(r, run);
    } else {
      run = 0;
      r = std::max(r, std::max(w, d));
    }
  }
  return r;
}

double qb_layout_intrinsic_min(qb_box *box, const qb_style *style)
{
  if (!box)
    return 0;
  if (std::optional<double> w = leaf_width(box, style, false))
    return *w;
  if (std::optional<double> w = fixed_width(box))
    return *w;
  // The cells of a row sit side by side: the row needs all their minimums.
  bool side_by_side = box->kind == QB_BOX_ROW;
  const qb_style *cs = box->style ? box->style : style;
  double r = 0;
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    double w = qb_layout_intrinsic_min(c, cs) + horizontal_extras(c);
    r = side_by_side ? r + w : std::max(r, w);
  }
  return r;
}

// Characters at a typical advance, but each atomic inline (whose placeholder
// character stands in the text) at its own estimated width.
static double estimate_inline_width(qb_box *box, double available, double fs)
{
  double atomic = 0;
  guint atomics = box->items ? box->items->len : 0;
  for (guint i = 0; i < atomics; i++) {
    qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child;
    std::optional<double> fixed = child ? fixed_border_box_width(child) : std::nullopt;
    atomic += fixed ? *fixed : child ? qb_layout_estimate_width(child, available) : 0;
  }
  // A wide character (CJK, full-width forms) takes about an em, any other about 0.65.
  double chars = 0, wide = 0;
  for (const char *p = box->text; *p; p = g_utf8_next_char(p)) {
    chars += 1;
    wide += g_unichar_iswide(g_utf8_get_char(p)) ? 1 : 0;
  }
  chars -= atomics;
  double narrow = std::max(chars - wide, 0.0);
  return (narrow * 0.65 + std::min(wide, std::max(chars, 0.0))) * fs + (chars > 0 ? 0.5 * fs : 0) + atomic;
}

double qb_layout_estimate_width(qb_box *box, double available)
{
  if (qb_layout_is_textarea_box(box))
    return std::min(available, qb_layout_textarea_intrinsic_width(box));
  double fs = 16;
  const qb_css_value *own = value_of(box->style, QB_CSS_PROP_FONT_SIZE);
  if (own) {
    fs = own->kind == QB_CSS_VALUE_LENGTH && own->length.unit == QB_CSS_UNIT_PX ? own->length.number : 16;
  } else {
    for (const qb_box *a = box->parent; a; a = a->parent) {
      const qb_css_value *v = value_of(a->style, QB_CSS_PROP_FONT_SIZE);
      if (v && v->kind == QB_CSS_VALUE_LENGTH && v->length.unit == QB_CSS_UNIT_PX) {
        fs = v->length.number;
        break;
      }
    }
  }
  double c = 0;
  if (box->kind == QB_BOX_INLINE && box->text && *box->text) {
    c = estimate_inline_width(box, available, fs);
  } else if (box->kind == QB_BOX_IMAGE || box->kind == QB_BOX_VIDEO) {
    c = std::max(box->width, 0.0);
  } else {
    for (qb_box *ch = box->first_child; ch; ch = ch->next_sibling) {
      if (position_is_out_of_flow(ch->style))
        continue;
      // A descendant with a width of its own is that wide, whatever it holds.
      std::optional<double> fixed = fixed_border_box_width(ch);
      double e = fixed ? *fixed : qb_layout_estimate_width(ch, available);
      if (is_floated(ch->style))
        e = float_content_width(e);
      if (ch->style) {
        double m[4], p[4], b[4];
        qb_layout_resolve_edges(ch->style, m, p, b, 0);
        e += m[1] + m[3];
      }
      c += e;
    }
  }
  return std::min(available, c + box->padding[1] + box->padding[3] + box->border[1] + box->border[3]);
}

} // namespace qb::layout
