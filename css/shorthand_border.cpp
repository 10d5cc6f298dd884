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

// Whether the pieces are a border-like value: at most three, no part given twice, and
// every word that is neither a width nor a colour a border style ("auto" too for outlines).
bool valid_border_pieces(const word_list &pieces, bool allow_auto = false)
{
  if (pieces.size() > 3)
    return false;
  bool seen[3] = {};
  for (int i = 0; i < pieces.size(); i++) {
    const border_part part = classify_border_piece(pieces[i]);
    const bool style_ok = is_border_style(pieces[i]) || (allow_auto && ascii_equal(pieces[i], "auto"));
    if (seen[static_cast<int>(part)] || (part == border_part::style && !style_ok))
      return false;
    seen[static_cast<int>(part)] = true;
  }
  return true;
}

// Appends each piece, in the order written, for every side listed (ids: width,
// colour, style per side).
void append_sides(const decl_sink &out, const word_list &pieces, std::initializer_list<const int *> sides)
{
  for (int i = 0; i < pieces.size(); i++) {
    const border_part part = classify_border_piece(pieces[i]);
    for (const int *ids : sides)
      out.parse(id_for(part, ids), pieces[i]);
  }
}

} // namespace

bool is_border_style(const char *piece)
{
  return is_one_of(piece,
                   {"none", "hidden", "dotted", "dashed", "solid", "double", "groove", "ridge", "inset", "outset"});
}

void expand_border_side(const decl_sink &out, const char *value, const int *ids)
{
  word_list pieces(value, 4);
  if (!valid_border_pieces(pieces, ids[0] == QB_CSS_PROP_OUTLINE_WIDTH))
    out.reject();
  else
    append_sides(out, pieces, {ids});
}

void expand_border_all(const decl_sink &out, const char *value, const int *)
{
  static constexpr int kSides[4][3] = {{16, 20, 24}, {17, 21, 25}, {18, 22, 26}, {19, 23, 27}};
  word_list pieces(value, 4);
  if (!valid_border_pieces(pieces))
    out.reject();
  else
    append_sides(out, pieces, {kSides[0], kSides[1], kSides[2], kSides[3]});
}

// border-block and border-inline: ids are the start side's (width, colour,
// style); the end side's ids follow from the physical side opposite to it.
void expand_border_pair(const decl_sink &out, const char *value, const int *start_ids)
{
  // Top (16) pairs with bottom (18); left (19) pairs with right (17).
  const int offset = start_ids[0] == QB_CSS_PROP_BORDER_TOP_WIDTH ? 2 : -2;
  const int end_ids[3] = {start_ids[0] + offset, start_ids[1] + offset, start_ids[2] + offset};
  word_list pieces(value, 4);
  if (!valid_border_pieces(pieces))
    out.reject();
  else
    append_sides(out, pieces, {start_ids, end_ids});
}

} // namespace css_decl
