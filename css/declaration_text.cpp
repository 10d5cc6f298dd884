// Text helpers of declaration values: the !important marker and var()
// fallbacks.
#include <cstring>

#include "declaration_internal.h"

namespace {

constexpr char kImportant[] = "important";
constexpr size_t kImportantLength = sizeof kImportant - 1;

// Fallbacks nested deeper than this are dropped, so a page cannot drive the
// recursion as deep as it likes (the same bound as var() substitution).
constexpr int kMaxFallbackDepth = 17;

// CSS Syntax 3 § 5.4.6: "!" then optional whitespace, "important", and only
// whitespace (or comments) after it.
bool is_important_marker(const char *bang, const char *end)
{
  const char *p = qb_css_skip_ws(bang + 1, end);
  if (static_cast<size_t>(end - p) < kImportantLength || g_ascii_strncasecmp(p, kImportant, kImportantLength) != 0)
    return false;
  p += kImportantLength;
  if (p < end && qb_css_is_name_char(static_cast<unsigned char>(*p)))
    return false;
  return qb_css_skip_ws(p, end) == end;
}

void resolve_fallbacks(GString *out, const char *text, const char *end, int depth)
{
  const char *p = text;
  while (const char *var = qb_css_find_var(p, end)) {
    g_string_append_len(out, p, var - p);
    char found;
    const char *inside = var + 4; // after "var("
    const char *close = qb_css_scan_until(inside, end, ")", &found);
    if (!found)
      return; // an unclosed reference drops the rest
    const char *comma = qb_css_scan_until(inside, close, ",", &found);
    if (found && depth < kMaxFallbackDepth) {
      g_autofree char *fallback = css_decl::trimmed_copy(comma + 1, close);
      resolve_fallbacks(out, fallback, fallback + strlen(fallback), depth + 1);
    }
    p = close + 1;
  }
  g_string_append_len(out, p, end - p);
}

} // namespace

extern "C" void qb_css_strip_important(char *text, int *out_flag)
{
  *out_flag = 0;
  char *end = text + strlen(text);
  const char *last_bang = nullptr;
  char found;
  for (const char *p = qb_css_scan_until(text, end, "!", &found); found; p = qb_css_scan_until(p + 1, end, "!", &found))
    last_bang = p;
  if (!last_bang || !is_important_marker(last_bang, end))
    return;
  char *cut = text + (last_bang - text);
  while (cut > text && qb_css_is_ws(static_cast<unsigned char>(cut[-1])))
    cut--;
  *cut = '\0';
  *out_flag = 1;
}

extern "C" char *qb_css_resolve_var_fallbacks(const char *text)
{
  if (!text)
    return nullptr;
  GString *out = g_string_sized_new(strlen(text));
  resolve_fallbacks(out, text, text + strlen(text), 0);
  return g_string_free(out, FALSE);
}
