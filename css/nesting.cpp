// CSS Nesting: rewrites nested style rules into flat rules whose selectors carry the
// parent as :is(parent). The rule parser runs this over every sheet before reading it.
#include "qb_css_sheet.h"
#include "block_range.h"
#include "selector_text.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Range = std::string_view;

Range trimmed(const char *a, const char *b)
{
  while (a < b && qb_css_is_ws(*a))
    a++;
  while (b > a && qb_css_is_ws(b[-1]))
    b--;
  return Range(a, static_cast<size_t>(b - a));
}

bool starts_with_ci(const char *p, const char *end, const char *prefix)
{
  size_t n = strlen(prefix);
  return static_cast<size_t>(end - p) >= n && g_ascii_strncasecmp(p, prefix, n) == 0;
}

bool is_conditional_group(const char *p, const char *end)
{
  for (const char *name : {"@media", "@supports", "@container"})
    if (starts_with_ci(p, end, name))
      return true;
  return false;
}

// The selector list of a nested rule: each part of its prelude made relative to the parent.
std::string nested_selector(Range prelude, Range parent)
{
  std::string result;
  std::string wrapped = ":is(" + std::string(parent) + ")";
  selector_for_each_part(prelude, [&](Range part) {
    std::string rewritten;
    if (!selector_replace_ampersand(rewritten, part, wrapped))
      rewritten = wrapped + " " + std::string(part);
    if (!result.empty())
      result += ", ";
    result += rewritten;
  });
  return result;
}

bool block_has_nested_rule(const char *p, const char *end)
{
  while (p < end) {
    char stop;
    p = qb_css_scan_until(qb_css_skip_ws(p, end), end, "{;}", &stop);
    if (stop == '{')
      return true;
    if (p < end)
      p++;
  }
  return false;
}

void append_range(GString *out, const char *a, const char *b)
{
  g_string_append_len(out, a, b - a);
}

// Appends one at-rule; group rules have their blocks flattened, others are copied as
// written. Returns the position after the at-rule (a "}" that ends it is left in place).
const char *flatten_at_rule(GString *out, const char *at, const char *end, int level)
{
  char stop;
  const char *brace = qb_css_scan_until(at, end, "{;}", &stop);
  if (stop == ';') {
    append_range(out, at, brace + 1);
    return brace + 1;
  }
  if (stop != '{') {
    append_range(out, at, brace);
    return brace;
  }
  CssBlock block = css_block_at(brace, end);
  static const char *const kGroups[] = {"@media", "@supports", "@container", "@layer", "@scope"};
  bool group = false;
  for (const char *name : kGroups)
    group = group || starts_with_ci(at, end, name);
  if (!group) {
    append_range(out, at, block.after);
    return block.after;
  }
  append_range(out, at, brace + 1);
  qb_css_flatten_nesting(out, block.start, block.end, level);
  g_string_append_c(out, '}');
  return block.after;
}

} // namespace

void qb_css_flatten_nesting(GString *out, const char *start, const char *end, int depth)
{
  if (depth > QB_CSS_NESTING_MAX_LEVEL)
    return;
  int level = depth + 1;
  const char *p = start;
  for (;;) {
    p = qb_css_skip_ws(p, end);
    if (p >= end)
      return;
    if (starts_with_ci(p, end, "<!--")) {
      p += 4;
    } else if (starts_with_ci(p, end, "-->")) {
      p += 3;
    } else if (*p == '}') {
      p++;
    } else if (*p == '@') {
      p = flatten_at_rule(out, p, end, level);
    } else {
      char stop;
      const char *brace = qb_css_scan_until(p, end, "{;}", &stop);
      if (stop != '{') {
        p = brace < end ? brace + 1 : end;
        continue;
      }
      CssBlock block = css_block_at(brace, end);
      std::string selector(trimmed(p, brace));
      qb_css_unnest_rule(out, selector.c_str(), block.start, block.end, level);
      p = block.after;
    }
  }
}

void qb_css_unnest_rule(GString *out, const char *selector, const char *block_start, const char *block_end, int depth)
{
  if (depth > QB_CSS_NESTING_MAX_LEVEL)
    return;
  if (!block_has_nested_rule(block_start, block_end)) {
    g_string_append_printf(out, "%s{", selector);
    append_range(out, block_start, block_end);
    g_string_append_c(out, '}');
    return;
  }
  Range parent = trimmed(selector, selector + strlen(selector));
  GString *own = g_string_new(nullptr);
  GString *nested = g_string_new(nullptr);
  const char *p = block_start;
  const char *end = block_end;
  for (;;) {
    while (p < end && qb_css_is_ws(*p))
      p++;
    if (p >= end)
      break;
    if (*p == '/' && p + 1 < end && p[1] == '*') {
      const char *close = g_strstr_len(p + 2, end - (p + 2), "*/");
      const char *after = close ? close + 2 : end;
      append_range(own, p, after);
      p = after;
      continue;
    }
    char stop;
    const char *delim = qb_css_scan_until(p, end, "{;}", &stop);
    if (stop != '{') {
      append_range(own, p, delim);
      if (stop == ';')
        g_string_append_c(own, ';');
      p = delim < end ? delim + 1 : end;
      continue;
    }
    CssBlock block = css_block_at(delim, end);
    Range prelude = trimmed(p, delim);
    if (is_conditional_group(prelude.data(), prelude.data() + prelude.size())) {
      // A conditional group inside a rule keeps its condition and applies to the parent.
      g_string_append_len(nested, prelude.data(), static_cast<gssize>(prelude.size()));
      g_string_append_c(nested, '{');
      qb_css_unnest_rule(nested, std::string(parent).c_str(), block.start, block.end, depth + 1);
      g_string_append_c(nested, '}');
    } else {
      std::string child = nested_selector(prelude, parent);
      qb_css_unnest_rule(nested, child.c_str(), block.start, block.end, depth + 1);
    }
    p = block.after;
  }
  if (own->len > 0)
    g_string_append_printf(out, "%s{%s}", selector, own->str);
  g_string_append_len(out, nested->str, static_cast<gssize>(nested->len));
  g_string_free(own, TRUE);
  g_string_free(nested, TRUE);
}
