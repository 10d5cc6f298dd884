// Internal: rewriting selector texts before they are parsed (nesting, @scope).
#pragma once

#include <string>
#include <string_view>

// Copies `part` to out with every "&" outside attribute brackets, strings and comments
// replaced by `replacement`; returns whether one was replaced.
bool selector_replace_ampersand(std::string &out, std::string_view part, std::string_view replacement);
// The number of "&" in `part` outside attribute brackets, strings and comments.
size_t selector_count_ampersands(std::string_view part);
// Whether `part` holds an "&" or a ":scope" pseudo-class outside attribute brackets,
// strings and comments.
bool selector_mentions_scope(std::string_view part);
// Trimmed pieces of a text split at top-level commas, empty pieces left out.
template <typename Fn> void selector_for_each_part(std::string_view text, Fn &&fn);

#include "qb_css.h"

template <typename Fn> void selector_for_each_part(std::string_view text, Fn &&fn)
{
  const char *p = text.data();
  const char *end = p + text.size();
  for (;;) {
    char stop;
    const char *comma = qb_css_scan_until(p, end, ",", &stop);
    const char *a = p, *b = comma;
    while (a < b && qb_css_is_ws(*a))
      a++;
    while (b > a && qb_css_is_ws(b[-1]))
      b--;
    if (a < b)
      fn(std::string_view(a, static_cast<size_t>(b - a)));
    if (comma >= end)
      return;
    p = comma + 1;
  }
}
