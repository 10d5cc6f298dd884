// @supports conditions (CSS Conditional 3): declaration tests are answered by the
// engine's own value parsers, selector() tests by its own selector parser.
#include "qb_css.h"
#include "qb_css_selector.h"
#include "qb_css_sheet.h"
#include "qb_css_values.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A keyword counts only when followed by whitespace, "(" or the end.
bool keyword_at(const char *p, const char *end, const char *word)
{
  size_t n = strlen(word);
  if (static_cast<size_t>(end - p) < n || g_ascii_strncasecmp(p, word, n) != 0)
    return false;
  return p + n == end || qb_css_is_ws(p[n]) || p[n] == '(';
}

std::string trimmed(const char *a, const char *b)
{
  while (a < b && qb_css_is_ws(*a))
    a++;
  while (b > a && qb_css_is_ws(b[-1]))
    b--;
  return std::string(a, b);
}

bool declaration_supported(const char *start, const char *end)
{
  std::string test = trimmed(start, end);
  const char *t = test.c_str();
  char stop;
  const char *colon = qb_css_scan_until(t, t + test.size(), ":", &stop);
  if (stop != ':')
    return false;
  std::string name = trimmed(t, colon);
  std::string value = trimmed(colon + 1, t + test.size());
  // Custom properties take any value.
  if (name.size() > 2 && name[0] == '-' && name[1] == '-')
    return true;
  int prop = qb_css_prop_id(name.c_str());
  if (prop < 0)
    return false;
  qb_css_value *parsed = qb_css_parse_value(prop, value.c_str());
  if (!parsed)
    return false;
  qb_css_value_release(parsed);
  return true;
}

bool selector_test(const char **cursor, const char *end)
{
  const char *arg = *cursor + strlen("selector(");
  char stop;
  const char *close = qb_css_scan_until(arg, end, ")", &stop);
  std::string text(arg, close);
  GPtrArray *list = qb_css_parse_selector_list(text.c_str());
  bool ok = list->len > 0;
  for (guint i = 0; ok && i < list->len; i++)
    ok = qb_css_selector_supported(static_cast<qb_css_selector *>(g_ptr_array_index(list, i)));
  g_ptr_array_unref(list);
  *cursor = close < end ? close + 1 : end;
  return ok;
}

} // namespace

int qb_css_supports_condition(const char **cursor, const char *end, int depth)
{
  const char *p = qb_css_skip_ws(*cursor, end);
  bool negate = false;
  if (end - p >= 3 && keyword_at(p, end, "not")) {
    negate = true;
    p = qb_css_skip_ws(p + 3, end);
  }
  bool result;
  if (end - p > 9 && g_ascii_strncasecmp(p, "selector(", 9) == 0) {
    result = selector_test(&p, end);
  } else if (p >= end || *p != '(') {
    *cursor = p;
    return 0;
  } else {
    p = qb_css_skip_ws(p + 1, end);
    if (p < end && (*p == '(' || keyword_at(p, end, "not"))) {
      // NB: nesting deeper than the selector-list limit is read as false, so that a
      // hostile prelude cannot exhaust the stack.
      result = depth < QB_CSS_SELECTOR_MAX_DEPTH && qb_css_supports_evaluate_depth(&p, end, depth + 1);
      char stop;
      if (depth >= QB_CSS_SELECTOR_MAX_DEPTH)
        p = qb_css_scan_until(p, end, ")", &stop);
      p = qb_css_skip_ws(p, end);
    } else {
      char stop;
      const char *close = qb_css_scan_until(p, end, ")", &stop);
      result = declaration_supported(p, close);
      p = close;
    }
    if (p < end && *p == ')')
      p++;
  }
  *cursor = p;
  return negate ? !result : result;
}

int qb_css_supports_evaluate_depth(const char **cursor, const char *end, int depth)
{
  int result = qb_css_supports_condition(cursor, end, depth);
  for (;;) {
    const char *p = qb_css_skip_ws(*cursor, end);
    if (keyword_at(p, end, "and")) {
      *cursor = p + 3;
      int item = qb_css_supports_condition(cursor, end, depth);
      result = item && result;
    } else if (keyword_at(p, end, "or")) {
      *cursor = p + 2;
      int item = qb_css_supports_condition(cursor, end, depth);
      result = result || item;
    } else {
      *cursor = p;
      return result;
    }
  }
}

int qb_css_supports_evaluate(const char **cursor, const char *end)
{
  return qb_css_supports_evaluate_depth(cursor, end, 0);
}

int qb_css_selector_supported(const qb_css_selector *selector)
{
  // Walks nested lists with an explicit stack; their depth is bounded by the parser anyway.
  std::vector<const qb_css_selector *> pending{selector};
  while (!pending.empty()) {
    const qb_css_selector *sel = pending.back();
    pending.pop_back();
    if (!sel || sel->compounds->len == 0)
      return 0;
    for (guint i = 0; i < sel->compounds->len; i++) {
      auto *c = static_cast<const qb_css_compound *>(g_ptr_array_index(sel->compounds, i));
      if (c->never_matches)
        return 0;
      for (GPtrArray *lists : {c->is_lists, c->not_lists, c->has_lists})
        for (guint l = 0; lists && l < lists->len; l++) {
          auto *list = static_cast<GPtrArray *>(g_ptr_array_index(lists, l));
          for (guint s = 0; s < list->len; s++)
            pending.push_back(static_cast<const qb_css_selector *>(g_ptr_array_index(list, s)));
        }
    }
  }
  return 1;
}
