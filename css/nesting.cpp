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

// Nesting multiplies selector text: every "&" of a nested part repeats the whole parent
// list, so a few lines can ask for gigabytes. One nested selector may hold at most
// kMaxNestedSelector bytes, and the selectors a sheet's nesting produces share a budget
// that grows with the sheet; a rule that does not fit is dropped with all it contains.
constexpr size_t kMaxNestedSelector = 64 * 1024;
constexpr size_t kBaseExpansionBudget = 1024 * 1024;
constexpr size_t kExpansionPerInputByte = 4;

struct Flattener {
  size_t budget;
  void rule_list(GString *out, const char *start, const char *end, int depth);
  void rule(GString *out, Range selector, const char *block_start, const char *block_end, int depth);
  const char *at_rule(GString *out, const char *at, const char *end, int level);
  bool nested_selector(std::string &result, Range prelude, Range parent);
};

// Bytes of `part` once each top-level "&" stands for `wrapped` (or with `wrapped` put in
// front of it when it has none).
size_t rewritten_size(Range part, size_t wrapped)
{
  size_t ampersands = selector_count_ampersands(part);
  if (ampersands == 0)
    return wrapped + 1 + part.size();
  return part.size() - ampersands + ampersands * wrapped;
}

// The selector list of a nested rule: each part of its prelude made relative to the
// parent. False, with nothing built, when it would not fit the limits.
bool Flattener::nested_selector(std::string &result, Range prelude, Range parent)
{
  size_t wrapped_size = parent.size() + 5; // ":is(" parent ")"
  size_t total = 0;
  bool fits = true;
  selector_for_each_part(prelude, [&](Range part) {
    total += rewritten_size(part, wrapped_size) + 2;
    fits = fits && total <= kMaxNestedSelector && total <= budget;
  });
  if (!fits)
    return false;
  budget -= total;
  std::string wrapped = ":is(" + std::string(parent) + ")";
  selector_for_each_part(prelude, [&](Range part) {
    if (!result.empty())
      result += ", ";
    size_t before = result.size();
    if (!selector_replace_ampersand(result, part, wrapped)) {
      result.resize(before);
      result += wrapped + " " + std::string(part);
    }
  });
  return true;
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
const char *Flattener::at_rule(GString *out, const char *at, const char *end, int level)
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
  rule_list(out, block.start, block.end, level);
  g_string_append_c(out, '}');
  return block.after;
}

void Flattener::rule_list(GString *out, const char *start, const char *end, int depth)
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
      p = at_rule(out, p, end, level);
    } else {
      // A style rule's prelude runs to its "{" (a ";" does not end it); a "}" first
      // leaves the rule without a block.
      char stop;
      const char *brace = qb_css_scan_until(p, end, "{}", &stop);
      if (stop != '{') {
        p = brace;
        continue;
      }
      CssBlock block = css_block_at(brace, end);
      rule(out, trimmed(p, brace), block.start, block.end, level);
      p = block.after;
    }
  }
}

void Flattener::rule(GString *out, Range selector, const char *block_start, const char *block_end, int depth)
{
  if (depth > QB_CSS_NESTING_MAX_LEVEL)
    return;
  if (!block_has_nested_rule(block_start, block_end)) {
    g_string_append_len(out, selector.data(), static_cast<gssize>(selector.size()));
    g_string_append_c(out, '{');
    append_range(out, block_start, block_end);
    g_string_append_c(out, '}');
    return;
  }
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
      rule(nested, selector, block.start, block.end, depth + 1);
      g_string_append_c(nested, '}');
    } else {
      std::string child;
      if (nested_selector(child, prelude, selector))
        rule(nested, child, block.start, block.end, depth + 1);
    }
    p = block.after;
  }
  if (own->len > 0) {
    g_string_append_len(out, selector.data(), static_cast<gssize>(selector.size()));
    g_string_append_printf(out, "{%s}", own->str);
  }
  g_string_append_len(out, nested->str, static_cast<gssize>(nested->len));
  g_string_free(own, TRUE);
  g_string_free(nested, TRUE);
}

Flattener flattener_for(const char *start, const char *end)
{
  return Flattener{kBaseExpansionBudget + kExpansionPerInputByte * static_cast<size_t>(end - start)};
}

} // namespace

void qb_css_flatten_nesting(GString *out, const char *start, const char *end, int depth)
{
  flattener_for(start, end).rule_list(out, start, end, depth);
}

void qb_css_unnest_rule(GString *out, const char *selector, const char *block_start, const char *block_end, int depth)
{
  flattener_for(block_start, block_end)
      .rule(out, trimmed(selector, selector + strlen(selector)), block_start, block_end, depth);
}
