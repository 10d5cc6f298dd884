// Box shorthands: the four-sided box rule (margin, padding, border-width,
// -color, -style, inset), two-value pairs (logical start/end, gap, place-*)
// and border-radius.
#include <cstring>

#include "declaration_internal.h"

using css_decl::decl_sink;
using css_decl::word_list;

namespace css_decl {

// CSS Backgrounds 3 § 4.1 box rule: 1 value all sides; 2 vertical, horizontal;
// 3 top, horizontal, bottom; 4 top, right, bottom, left.
void four_sides(const decl_sink &out, const int ids[4], char *const *texts, int count)
{
  if (count < 1)
    return;
  if (count > 4)
    count = 4;
  static constexpr int kSideOfText[4][4] = {
      {0, 0, 0, 0}, // one text
      {0, 1, 0, 1}, // two
      {0, 1, 2, 1}, // three
      {0, 1, 2, 3}, // four
  };
  for (int side = 0; side < 4; side++)
    out.parse(ids[side], texts[kSideOfText[count - 1][side]]);
}

// More than four pieces make the value invalid.
void expand_four_sided(const decl_sink &out, const char *value, const int *ids)
{
  word_list pieces(value, 5);
  if (pieces.size() > 4)
    out.reject();
  else
    four_sides(out, ids, pieces.data(), pieces.size());
}

// ids: start, end (also gap's row and column, place-*'s align and justify).
// One piece sets both; more than two make the value invalid.
void expand_logical_pair(const decl_sink &out, const char *value, const int *ids)
{
  word_list pieces(value, 3);
  if (pieces.size() > 2) {
    out.reject();
    return;
  }
  out.parse(ids[0], pieces[0]);
  out.parse(ids[1], pieces[pieces.size() > 1 ? 1 : 0]);
}

// NB: elliptical radii (after "/") are not kept.
void expand_border_radius(const decl_sink &out, const char *value, const int *)
{
  const char *slash = strchr(value, '/');
  g_autofree char *circular = g_strndup(value, slash ? slash - value : strlen(value));
  word_list pieces(circular, 5);
  if (pieces.size() == 0 || pieces.size() > 4) {
    out.reject();
    return;
  }
  static constexpr int kCorners[4] = {QB_CSS_PROP_BORDER_TOP_LEFT_RADIUS, QB_CSS_PROP_BORDER_TOP_RIGHT_RADIUS,
                                      QB_CSS_PROP_BORDER_BOTTOM_RIGHT_RADIUS, QB_CSS_PROP_BORDER_BOTTOM_LEFT_RADIUS};
  four_sides(out, kCorners, pieces.data(), pieces.size());
  out.parse(QB_CSS_PROP_BORDER_RADIUS, pieces[0]);
}

} // namespace css_decl

extern "C" void qb_css_expand_four_sides(GArray *decls, int top, int right, int bottom, int left, char *const *texts,
                                         int count, int important)
{
  const int ids[4] = {top, right, bottom, left};
  css_decl::four_sides(decl_sink{decls, important ? 1u : 0u}, ids, texts, count);
}
