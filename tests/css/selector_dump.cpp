/*
 * Writes parsed selectors back as compact text, so that tests can compare a parse result with a
 * string. A selector is walked compound by compound, and nested lists call back into the list
 * dump, so the recursion follows the nesting. Parts of a compound come out in a fixed order, not
 * the source order: ".a#b" prints as "#b.a".
 */
#include "selector_dump.h"

namespace {

const char *combinator_text(int code)
{
  // Indexed by the combinator code; a code outside 0 to 4 prints " ? " instead of reading past the
  // array.
  static const char *const texts[] = {"", " ", " > ", " + ", " ~ "};
  return code >= 0 && code <= 4 ? texts[code] : " ? ";
}

void dump_lists(std::string &out, const char *name, const GPtrArray *lists)
{
  // A null array prints nothing. Each list gets its own parentheses, so ":is(a):is(b)" stays two
  // groups.
  for (guint i = 0; lists && i < lists->len; i++)
    out +=
        std::string(":") + name + "(" + dump_selector_list(static_cast<GPtrArray *>(g_ptr_array_index(lists, i))) + ")";
}

void dump_compound(std::string &out, const qb_css_compound *c)
{
  if (c->tag)
    out += c->tag;
  if (c->id)
    out += "#" + std::string(c->id);
  for (guint i = 0; i < c->classes->len; i++)
    out += "." + std::string(static_cast<char *>(g_ptr_array_index(c->classes, i)));
  // Indexed by t.op, so the order must follow the operator codes. Code 0 prints nothing, which
  // leaves "[name]".
  static const char *const ops[] = {"", "=", "^=", "$=", "*=", "~=", "|="};
  for (guint i = 0; i < c->attrs->len; i++) {
    const auto &t = g_array_index(c->attrs, qb_css_attr_test, i);
    out += "[" + std::string(t.name) + ops[t.op];
    if (t.value)
      out += "\"" + std::string(t.value) + "\"";
    out += t.case_insensitive ? " i]" : "]";
  }
  for (guint i = 0; i < c->pseudo_classes->len; i++) {
    const auto &pc = g_array_index(c->pseudo_classes, qb_css_pseudo_class, i);
    out += ":" + std::to_string(pc.id);
    // The plus sign is added by hand because to_string writes only a minus: 2 and 1 give "(2n+1)",
    // 2 and -1 give "(2n-1)".
    if (pc.id >= 15 && pc.id <= 18)
      out += "(" + std::to_string(pc.a) + "n" + (pc.b >= 0 ? "+" : "") + std::to_string(pc.b) +
             (pc.of_list ? " of " + dump_selector_list(pc.of_list) : "") + ")";
    if (pc.argument)
      out += "(" + std::string(pc.argument) + ")";
  }
  dump_lists(out, "is", c->is_lists);
  dump_lists(out, "not", c->not_lists);
  dump_lists(out, "has", c->has_lists);
  // The mark keeps a compound that can never match distinct from one with the same parts that can.
  if (c->never_matches)
    out += "!";
}

} // namespace

std::string dump_selector(const qb_css_selector *s, bool with_specificity)
{
  std::string out;
  for (guint i = 0; i < s->compounds->len; i++) {
    int code = g_array_index(s->combinators, int, i);
    // Entry i is the combinator in front of compound i. Before the first compound, codes 0 and 1
    // print nothing and higher ones lose their leading space, so code 2 gives "> img".
    if (i > 0 || code > 1)
      out += i == 0 ? std::string(combinator_text(code)).substr(1) : combinator_text(code);
    dump_compound(out, static_cast<qb_css_compound *>(g_ptr_array_index(s->compounds, i)));
  }
  if (s->pseudo_element)
    out += "::" + std::to_string(s->pseudo_element);
  if (with_specificity)
    out += " (" + std::to_string(s->spec_a) + "," + std::to_string(s->spec_b) + "," + std::to_string(s->spec_c) + ")";
  return out;
}

std::string dump_selector_list(const GPtrArray *list, bool with_specificity)
{
  std::string out;
  for (guint i = 0; i < list->len; i++) {
    if (i)
      out += ", ";
    out += dump_selector(static_cast<qb_css_selector *>(g_ptr_array_index(list, i)), with_specificity);
  }
  return out;
}
