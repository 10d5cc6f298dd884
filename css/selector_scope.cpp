// The prelude of an @scope rule: "(start) to (end)", both parts optional.
#include "qb_css.h"
#include "qb_css_selector.h"

#include <cstring>
#include <string>

namespace {

// Reads "(text)" at the cursor into a trimmed string; false when it is missing or empty.
bool read_parenthesised(const char **cursor, const char *end, std::string *out)
{
  const char *p = *cursor;
  if (p >= end || *p != '(')
    return false;
  char stop;
  const char *close = qb_css_scan_until(p + 1, end, ")", &stop);
  if (stop != ')')
    return false;
  const char *a = p + 1;
  const char *b = close;
  while (a < b && qb_css_is_ws(*a))
    a++;
  while (b > a && qb_css_is_ws(b[-1]))
    b--;
  out->assign(a, b);
  *cursor = close + 1;
  return !out->empty();
}

// A scope boundary must hold at least one selector and none with a pseudo-element.
bool valid_boundary(const char *text)
{
  GPtrArray *list = qb_css_parse_selector_list_depth(text, strlen(text), 0);
  bool ok = list->len > 0;
  for (guint i = 0; ok && i < list->len; i++)
    ok = static_cast<qb_css_selector *>(g_ptr_array_index(list, i))->pseudo_element == 0;
  g_ptr_array_unref(list);
  return ok;
}

} // namespace

qb_css_scope_prelude *qb_css_parse_scope_prelude(const char *start, const char *end)
{
  std::string scope_start, scope_end;
  bool has_start = false, has_end = false;
  const char *p = qb_css_skip_ws(start, end);
  if (p < end && *p == '(') {
    if (!read_parenthesised(&p, end, &scope_start))
      return nullptr;
    has_start = true;
  }
  p = qb_css_skip_ws(p, end);
  if (p < end) {
    if (end - p < 2 || g_ascii_strncasecmp(p, "to", 2) != 0 || (end - p > 2 && qb_css_is_name_char(p[2])))
      return nullptr;
    p = qb_css_skip_ws(p + 2, end);
    if (!read_parenthesised(&p, end, &scope_end))
      return nullptr;
    has_end = true;
    if (qb_css_skip_ws(p, end) != end)
      return nullptr;
  }
  if (!valid_boundary(has_start ? scope_start.c_str() : ":root"))
    return nullptr;
  if (has_end && !valid_boundary(scope_end.c_str()))
    return nullptr;
  auto *prelude = g_new0(qb_css_scope_prelude, 1);
  prelude->start = has_start ? g_strdup(scope_start.c_str()) : nullptr;
  prelude->end = has_end ? g_strdup(scope_end.c_str()) : nullptr;
  return prelude;
}

void qb_css_scope_prelude_free(qb_css_scope_prelude *prelude)
{
  if (!prelude)
    return;
  g_free(prelude->start);
  g_free(prelude->end);
  g_free(prelude);
}
