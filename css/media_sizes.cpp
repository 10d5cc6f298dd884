// The sizes attribute of images: the first entry whose media condition holds gives the
// slot width.
#include "media_internal.h"

#include "qb_css.h"
#include "qb_css_media.h"
#include "qb_css_values.h"

#include <cstring>

namespace {

bool starts_length(const char *p, const char *end)
{
  for (const char *fn : {"calc(", "min(", "max(", "clamp("}) {
    size_t n = strlen(fn);
    if (static_cast<size_t>(end - p) >= n && g_ascii_strncasecmp(p, fn, n) == 0)
      return true;
  }
  return g_ascii_isdigit(*p) || *p == '+' || *p == '-' || *p == '.';
}

// Start of the length in one entry, found token by token from the left; NULL if none.
const char *find_length(const char *p, const char *end)
{
  while (p < end) {
    while (p < end && qb_css_is_ws(*p))
      p++;
    if (p >= end)
      break;
    if (starts_length(p, end))
      return p;
    if (*p == '(') {
      char stop;
      const char *close = qb_css_scan_until(p + 1, end, ")", &stop);
      p = close < end ? close + 1 : end;
      continue;
    }
    while (p < end && !qb_css_is_ws(*p))
      p++;
  }
  return nullptr;
}

// The slot width of one entry, or 0 when the entry gives none.
double entry_width(const char *start, const char *end)
{
  const char *length = find_length(start, end);
  if (!length)
    return 0;
  std::string condition = media_trim(std::string_view(start, static_cast<size_t>(length - start)));
  if (!condition.empty() && !qb_css_media_list_matches(condition.c_str()))
    return 0;
  double px = 0, percent = 0;
  if (!qb_css_eval_length_text(length, static_cast<size_t>(end - length), &px, &percent))
    return 0;
  return px + percent * 0.01 * qb_css_viewport_w();
}

} // namespace

double qb_css_sizes_resolve(const char *sizes)
{
  double viewport = qb_css_viewport_w();
  if (!sizes || !*sizes)
    return viewport;
  const char *p = sizes;
  const char *end = sizes + strlen(sizes);
  while (p < end) {
    while (p < end && (qb_css_is_ws(*p) || *p == ','))
      p++;
    // Entries end at commas outside parentheses.
    const char *q = p;
    int depth = 0;
    while (q < end && !(*q == ',' && depth == 0)) {
      depth += *q == '(' ? 1 : (*q == ')' && depth > 0) ? -1 : 0;
      q++;
    }
    if (q > p) {
      double width = entry_width(p, q);
      if (width > 0)
        return width;
    }
    p = q;
  }
  return viewport;
}
