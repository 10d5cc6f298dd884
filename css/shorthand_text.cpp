// Text shorthands: text-decoration, list-style, text-wrap.
#include <string>

#include "declaration_internal.h"

namespace css_decl {

void expand_text_decoration(const decl_sink &out, const char *value, const int *)
{
  word_list pieces(value, 4);
  std::string lines;
  for (int i = 0; i < pieces.size(); i++) {
    const char *piece = pieces[i];
    if (is_one_of(piece, {"underline", "overline", "line-through", "none"})) {
      g_autofree char *lower = g_ascii_strdown(piece, -1);
      if (!lines.empty())
        lines += ' ';
      lines += lower;
    } else if (is_one_of(piece, {"solid", "double", "dotted", "dashed", "wavy"})) {
      out.append(QB_CSS_PROP_TEXT_DECORATION_STYLE, qb_css_value_new_keyword_owned(g_ascii_strdown(piece, -1)));
    } else if (is_color(piece)) {
      out.parse(QB_CSS_PROP_TEXT_DECORATION_COLOR, piece);
    }
  }
  if (!lines.empty())
    out.keyword(QB_CSS_PROP_TEXT_DECORATION, lines.c_str());
}

void expand_list_style(const decl_sink &out, const char *value, const int *)
{
  static constexpr const char *kTypes[] = {
      "none",        "disc",        "circle",      "square",      "decimal",     "decimal-leading-zero", "lower-alpha",
      "upper-alpha", "lower-latin", "upper-latin", "lower-roman", "upper-roman", "lower-greek"};
  word_list pieces(value, 4);
  for (int i = 0; i < pieces.size(); i++) {
    const char *piece = pieces[i];
    for (const char *type : kTypes) {
      if (ascii_equal(piece, type)) {
        out.keyword(QB_CSS_PROP_LIST_STYLE_TYPE, type);
        break;
      }
    }
    if (is_one_of(piece, {"inside", "outside"}))
      out.append(QB_CSS_PROP_LIST_STYLE_POSITION, qb_css_value_new_keyword_owned(g_ascii_strdown(piece, -1)));
  }
}

// text-wrap maps onto white-space: only "nowrap" stops wrapping.
void expand_text_wrap(const decl_sink &out, const char *value, const int *)
{
  g_autofree char *mode = g_ascii_strdown(value, -1);
  g_strstrip(mode);
  if (ascii_equal(mode, "nowrap"))
    out.keyword(QB_CSS_PROP_WHITE_SPACE, "nowrap");
  else if (is_one_of(mode, {"wrap", "balance", "pretty", "stable"}))
    out.keyword(QB_CSS_PROP_WHITE_SPACE, "normal");
}

} // namespace css_decl
