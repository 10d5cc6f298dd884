// The block of a textarea: its size from the rows and columns it asks for when
// the page sets none, and, for the built-in look, the room the frame and its
// inner padding take around the lines.
#include <algorithm>

#include "inline_shape.h"
#include "layout_internal.h"
#include "qb_inline_text.h"

namespace qb::layout {

namespace {

// Built-in look: a 1 px frame and 2 px of padding inside it.
constexpr double kNativeInset = 3;

const qb_box_style_run *field_run(const qb_box *box)
{
  for (const qb_box *c = box->first_child; c; c = c->next_sibling)
    for (guint i = 0; c->runs && i < c->runs->len; i++) {
      const auto &run = g_array_index(c->runs, qb_box_style_run, i);
      if ((run.kind == QB_RUN_FIELD || run.kind == QB_RUN_FIELD_FOCUSED) && run.element == box->node)
        return &run;
    }
  return nullptr;
}

} // namespace

bool qb_layout_is_textarea_box(const qb_box *box)
{
  return box->kind == QB_BOX_BLOCK && tag_is(box->node, "textarea");
}

void qb_layout_textarea_edges(qb_box *box)
{
  const qb_box_style_run *run = field_run(box);
  if (!run || run->native_look != 1)
    return;
  for (int side = 0; side < 4; side++)
    box->padding[side] = std::max(box->padding[side], kNativeInset - box->border[side]);
}

// The rows and columns size the built-in look's border box; a page's own
// padding and borders come around the same content.
double qb_layout_textarea_auto_width(const qb_box *box)
{
  const qb_box_style_run *run = field_run(box);
  return run ? std::max(0.0, run->control_width - 2 * kNativeInset) : 0;
}

double qb_layout_textarea_auto_height(const qb_box *box)
{
  const qb_box_style_run *run = field_run(box);
  return run ? std::max(0.0, run->control_height - 2 * kNativeInset) : 0;
}

double qb_layout_textarea_intrinsic_width(const qb_box *box)
{
  const qb_box_style_run *run = field_run(box);
  double inset = run && run->native_look == 1 ? 2 * kNativeInset : 0;
  return qb_layout_textarea_auto_width(box) + inset;
}

namespace {

// The caret's top and bottom (page px) in the textarea's lines; false without one.
bool caret_span(const qb_box *box, double *top, double *bottom)
{
  for (const qb_box *c = box->first_child; c; c = c->next_sibling)
    for (guint i = 0; c->kind == QB_BOX_INLINE && c->runs && i < c->runs->len; i++) {
      const auto &run = g_array_index(c->runs, qb_box_style_run, i);
      PangoLayout *lines = run.kind == QB_RUN_CARET ? measured_layout(c) : nullptr;
      if (!lines)
        continue;
      PangoRectangle pos;
      pango_layout_index_to_pos(lines, int(run.start), &pos);
      *top = c->y + qb_paint_inline_y_offset_for_layout(c, lines) + pos.y / double(PANGO_SCALE);
      *bottom = *top + pos.height / double(PANGO_SCALE);
      return true;
    }
  return false;
}

} // namespace

void qb_layout_textarea_reveal_caret(qb_box *box)
{
  double top = 0, bottom = 0;
  if (box->max_scroll_y <= 0 || !caret_span(box, &top, &bottom))
    return;
  double view_top = content_top(box) + box->scroll_y, view_bottom = view_top + box->height;
  double y = box->scroll_y;
  if (bottom > view_bottom)
    y += bottom - view_bottom;
  else if (top < view_top)
    y -= view_top - top;
  box->scroll_y = std::clamp(y, 0.0, box->max_scroll_y);
}

} // namespace qb::layout
