// Reads a declaration block and describes its declarations as short texts,
// so that tests compare whole lists at once.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "qb_css.h"

namespace css_test {

// "name value" with " !" appended for important declarations. Values: keywords
// as their text, lengths as number and unit, colours as #rrggbbaa, other kinds
// as "<kind N>".
inline std::string describe_value(const qb_css_value *v)
{
  static const char *const kUnits[] = {"px",   "em",   "rem", "%",   "",      "vw",   "vh",
                                       "vmin", "vmax", "cqw", "cqh", "cqmin", "cqmax"};
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  switch (v->kind) {
  case QB_CSS_VALUE_KEYWORD:
    return v->text;
  case QB_CSS_VALUE_URL:
    return std::string("url:") + v->text;
  case QB_CSS_VALUE_LENGTH:
    return std::string(g_ascii_formatd(buf, sizeof buf, "%g", v->length.number)) + kUnits[v->length.unit];
  case QB_CSS_VALUE_LENGTH_PAIR: {
    std::string first = v->pair.first_auto ? "auto" : g_ascii_formatd(buf, sizeof buf, "%g", v->pair.first);
    if (!v->pair.first_auto)
      first += kUnits[v->pair.first_unit];
    std::string second = v->pair.second_auto ? "auto" : g_ascii_formatd(buf, sizeof buf, "%g", v->pair.second);
    if (!v->pair.second_auto)
      second += kUnits[v->pair.second_unit];
    return first + " " + second;
  }
  case QB_CSS_VALUE_COLOR: {
    g_autofree char *hex = g_strdup_printf("#%02x%02x%02x%02x", v->color.r, v->color.g, v->color.b, v->color.a);
    return hex;
  }
  default:
    return "<kind " + std::to_string(v->kind) + ">";
  }
}

inline std::vector<std::string> describe(GArray *decls)
{
  std::vector<std::string> out;
  for (guint i = 0; i < decls->len; i++) {
    const qb_css_decl &d = g_array_index(decls, qb_css_decl, i);
    out.push_back(std::string(qb_css_prop_name(static_cast<int>(d.prop))) + " " + describe_value(d.value) +
                  (d.important ? " !" : ""));
  }
  return out;
}

// Parses `block` (without the opening brace) with or without rule extras.
struct parsed_block {
  GArray *decls = qb_css_decl_array_new();
  qb_css_decl_extras extras{};
  long cursor = 0;

  parsed_block(const std::string &block, bool with_extras)
  {
    const char *p = block.data();
    qb_css_parse_declarations(&p, block.data() + block.size(), decls, with_extras ? &extras : nullptr);
    cursor = p - block.data();
  }
  ~parsed_block()
  {
    g_array_unref(decls);
    qb_css_decl_extras_clear(&extras);
  }
  parsed_block(const parsed_block &) = delete;
  parsed_block &operator=(const parsed_block &) = delete;

  std::vector<std::string> list() const { return describe(decls); }
};

inline std::vector<std::string> declarations(const std::string &block)
{
  return parsed_block(block, false).list();
}

} // namespace css_test
