// Border-like shorthands: border, its sides, its logical sides and pairs,
// outline and column-rule. Each piece is read as a width, a style or a colour.
#include "declaration_internal.h"

namespace css_decl {

namespace {

// ids: width, colour, style.
int id_for(border_part part, const int *ids)
{
  switch (part) {
  case border_part::width:
    return ids[0];
  case border_part::color:
    return ids[1];
  case border_part::style:
    return ids[2];
  }
  return ids[2];
}

} // namespace

void expand_border_side(const decl_sink &out, const char *value, const int *ids)
{
  word_list pieces(value, 4);
  for (int i = 0; i < pieces.size(); i++)
    out.parse(id_for(classify_border_piece(pieces[i]), ids), pieces[i]);
}

void expand_border_all(const decl_sink &out, const char *value, const int *)
{
  static constexpr int kWidths[] = {QB_CSS_PROP_BORDER_TOP_WIDTH, QB_CSS_PROP_BORDER_RIGHT_WIDTH,
                                    QB_CSS_PROP_BORDER_BOTTOM_WIDTH, QB_CSS_PROP_BORDER_LEFT_WIDTH};
  static constexpr int kColors[] = {QB_CSS_PROP_BORDER_TOP_COLOR, QB_CSS_PROP_BORDER_RIGHT_COLOR,
                                    QB_CSS_PROP_BORDER_BOTTOM_COLOR, QB_CSS_PROP_BORDER_LEFT_COLOR};
  word_list pieces(value, 4);
  for (int i = 0; i < pieces.size(); i++) {
    const char *piece = pieces[i];
    switch (classify_border_piece(piece)) {
    case border_part::width:
      for (int id : kWidths)
        out.parse(id, piece);
      break;
    case border_part::color:
      for (int id : kColors)
        out.parse(id, piece);
      break;
    case border_part::style: {
      char *one[] = {const_cast<char *>(piece)};
      qb_css_expand_four_sides(out.decls, QB_CSS_PROP_BORDER_TOP_STYLE, QB_CSS_PROP_BORDER_RIGHT_STYLE,
                               QB_CSS_PROP_BORDER_BOTTOM_STYLE, QB_CSS_PROP_BORDER_LEFT_STYLE, one, 1, out.important);
      break;
    }
    }
  }
}

// border-block and border-inline: ids are the start side's (width, colour,
// style); the end side's ids follow from the physical side opposite to it.
void expand_border_pair(const decl_sink &out, const char *value, const int *start_ids)
{
  // Top (16) pairs with bottom (18); left (19) pairs with right (17).
  const int offset = start_ids[0] == QB_CSS_PROP_BORDER_TOP_WIDTH ? 2 : -2;
  const int end_ids[3] = {start_ids[0] + offset, start_ids[1] + offset, start_ids[2] + offset};
  word_list pieces(value, 4);
  for (int i = 0; i < pieces.size(); i++) {
    const border_part part = classify_border_piece(pieces[i]);
    out.parse(id_for(part, start_ids), pieces[i]);
    out.parse(id_for(part, end_ids), pieces[i]);
  }
}

} // namespace css_decl
