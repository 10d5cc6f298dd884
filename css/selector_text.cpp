// Rewriting selector texts: the "&" of nesting and @scope, found outside attribute
// brackets, strings and comments.
#include "selector_text.h"

#include <cstring>

namespace {

// Length of the string, comment or escape starting at p, or 0 when none starts there.
size_t opaque_length(const char *p, const char *end)
{
  const char *stop = p;
  if (*p == '"' || *p == '\'') {
    char quote = *p;
    stop = p + 1;
    while (stop < end && *stop != quote && !qb_css_is_newline(*stop))
      stop += (*stop == '\\' && stop + 1 < end) ? 2 : 1;
    stop = stop < end ? stop + 1 : end;
  } else if (*p == '/' && p + 1 < end && p[1] == '*') {
    const char *close = g_strstr_len(p + 2, end - (p + 2), "*/");
    stop = close ? close + 2 : end;
  } else if (*p == '\\' && p + 1 < end) {
    stop = p + 2;
  }
  return static_cast<size_t>(stop - p);
}

// Calls visit(position) for each byte outside attribute brackets, strings and comments;
// opaque(position, length) for the rest. Stops early when visit returns true.
template <typename Visit, typename Opaque> void walk_top_bytes(std::string_view part, Visit &&visit, Opaque &&opaque)
{
  int brackets = 0;
  const char *p = part.data();
  const char *end = p + part.size();
  while (p < end) {
    if (size_t n = opaque_length(p, end)) {
      opaque(p, n);
      p += n;
      continue;
    }
    if (*p == '[')
      brackets++;
    bool top = brackets == 0;
    if (*p == ']' && brackets > 0)
      brackets--;
    if (top ? visit(p) : (opaque(p, 1), false))
      return;
    p++;
  }
}

} // namespace

bool selector_replace_ampersand(std::string &out, std::string_view part, std::string_view replacement)
{
  bool replaced = false;
  walk_top_bytes(
      part,
      [&](const char *p) {
        if (*p == '&') {
          out += replacement;
          replaced = true;
        } else {
          out += *p;
        }
        return false;
      },
      [&](const char *p, size_t n) { out.append(p, n); });
  return replaced;
}

size_t selector_count_ampersands(std::string_view part)
{
  size_t count = 0;
  walk_top_bytes(
      part,
      [&](const char *p) {
        count += *p == '&';
        return false;
      },
      [](const char *, size_t) {});
  return count;
}

bool selector_mentions_scope(std::string_view part)
{
  const char *end = part.data() + part.size();
  bool found = false;
  walk_top_bytes(
      part,
      [&](const char *p) {
        if (*p == '&')
          found = true;
        else if (end - p >= 6 && g_ascii_strncasecmp(p, ":scope", 6) == 0)
          found = p + 6 == end || !qb_css_is_name_char(p[6]);
        return found;
      },
      [](const char *, size_t) {});
  return found;
}
