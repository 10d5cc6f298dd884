// The data-carrying at-rules of a sheet: @import, @font-face, @keyframes and @property.
#include "block_range.h"
#include "selector_text.h"
#include "sheet_internal.h"

#include "qb_css.h"
#include "qb_css_values.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the text of @font-face, @property and @keyframes rules into records appended to the
// sheet's arrays. Blocks of descriptors, and each keyframe stop, go through
// sheet_for_each_descriptor, which hands trimmed name and value pairs to a lambda; the helpers
// here reduce those values to a URL, a family, an offset or a number. Results gather in locals and
// are appended last, so a @font-face or @keyframes that yields nothing usable adds no record. The
// keyframes reader walks its nested blocks itself, and so also returns where parsing resumes.
bool ends_with_ci(std::string_view text, const char *suffix)
{
  size_t n = strlen(suffix);
  return text.size() >= n && g_ascii_strncasecmp(text.data() + text.size() - n, suffix, n) == 0;
}

// A url() or string argument at p: quoted runs to the matching quote, unquoted to ")" or
// whitespace; a backslash skips the next byte. The text is taken as written.
std::string read_url_text(const char **cursor, const char *end)
{
  const char *p = *cursor;
  const char *start = p;
  if (p < end && (*p == '"' || *p == '\'')) {
    char quote = *p++;
    start = p;
    while (p < end && *p != quote)
      p += (*p == '\\' && p + 1 < end) ? 2 : 1;
    std::string text(start, std::min(p, end));
    *cursor = p < end ? p + 1 : end;
    return text;
  }
  // Stops on the ")" without consuming it, because pick_font_source scans for that ")" from the
  // returned cursor.
  while (p < end && *p != ')' && !qb_css_is_ws(*p))
    p += (*p == '\\' && p + 1 < end) ? 2 : 1;
  *cursor = std::min(p, end);
  return std::string(start, *cursor);
}

std::string font_family_name(const std::string &value)
{
  // A value of nothing but quotes and spaces gives an empty name, which makes sheet_read_font_face
  // drop the face.
  size_t a = value.find_first_not_of(" \"'");
  size_t b = value.find_last_not_of(" \"'");
  return a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
}

// The next "url(" outside strings and comments, or NULL.
const char *find_url_function(const char *p, const char *end)
{
  // Four bytes must remain for "url(" to fit, which also keeps the p[1] lookahead in range.
  while (p + 4 <= end) {
    if (*p == '"' || *p == '\'') {
      char quote = *p++;
      while (p < end && *p != quote)
        p += (*p == '\\' && p + 1 < end) ? 2 : 1;
      p++;
    } else if (*p == '/' && p[1] == '*') {
      // An unclosed comment swallows the rest of the value.
      const char *close = g_strstr_len(p + 2, end - (p + 2), "*/");
      p = close ? close + 2 : end;
    } else if (g_ascii_strncasecmp(p, "url(", 4) == 0) {
      return p;
    } else {
      p++;
    }
  }
  return nullptr;
}

// Keeps the best-ranked url() of a src descriptor; the first of equal ranks wins.
void pick_font_source(const std::string &value, std::string *best, int *best_rank)
{
  const char *p = value.c_str();
  const char *end = p + value.size();
  while (p < end) {
    const char *hit = find_url_function(p, end);
    if (!hit)
      return;
    const char *arg = qb_css_skip_ws(hit + 4, end);
    std::string url = read_url_text(&arg, end);
    int rank = qb_css_font_src_rank(url.c_str());
    // Starting from a rank of -1, "a.eot, b.ttf, c.woff2" as three url()s rank -1, 60 and 80, so
    // c.woff2 is kept. The rank comes from the URL alone; a format() hint is not consulted.
    if (!url.empty() && rank >= 0 && rank > *best_rank) {
      *best = url;
      *best_rank = rank;
    }
    char stop;
    const char *close = qb_css_scan_until(arg, end, ")", &stop);
    p = close < end ? close + 1 : end;
  }
}

double keyframe_number(const std::string &value)
{
  // g_ascii_strtod ignores the locale, so "0.5" reads the same everywhere; text without a leading
  // number gives 0.
  return g_ascii_strtod(value.c_str(), nullptr);
}

void read_keyframe_declarations(qb_css_keyframe *stop, const char *start, const char *end)
{
  // Stop blocks split at ";" and "}", each part at its first ":".
  sheet_for_each_descriptor(start, end, [&](const std::string &name, const std::string &value) {
    // A later declaration of the same property overwrites an earlier one, and other properties are
    // ignored. The has_ flags record which fields the stop really set.
    if (g_ascii_strcasecmp(name.c_str(), "opacity") == 0) {
      stop->opacity = keyframe_number(value);
      stop->has_opacity = 1;
    } else if (g_ascii_strcasecmp(name.c_str(), "transform") == 0) {
      if (qb_css_value *v = qb_css_parse_transform(value.c_str())) {
        stop->transform = v->transform;
        stop->has_transform = 1;
        qb_css_value_release(v);
      }
    } else if (g_ascii_strcasecmp(name.c_str(), "color") == 0) {
      guint8 *c = stop->color;
      // A color that fails to parse leaves the flag as an earlier declaration set it.
      stop->has_color = qb_css_parse_color(value.c_str(), &c[0], &c[1], &c[2], &c[3]) ? 1 : stop->has_color;
    } else if (g_ascii_strcasecmp(name.c_str(), "background-color") == 0 ||
               g_ascii_strcasecmp(name.c_str(), "background") == 0) {
      guint8 *c = stop->background_color;
      if (qb_css_parse_color(value.c_str(), &c[0], &c[1], &c[2], &c[3]))
        stop->has_background_color = 1;
    }
  });
}

// "from", "to", or a number optionally followed by spaces and "%".
bool keyframe_offset(const std::string &part, double *offset)
{
  if (g_ascii_strcasecmp(part.c_str(), "from") == 0) {
    *offset = 0;
    return true;
  }
  if (g_ascii_strcasecmp(part.c_str(), "to") == 0) {
    *offset = 100;
    return true;
  }
  char *rest = nullptr;
  double value = g_ascii_strtod(part.c_str(), &rest);
  // No progress means no number was read. On false *offset is not written, so callers must not
  // read it.
  if (rest == part.c_str())
    return false;
  while (*rest == ' ')
    rest++;
  if (*rest == '%')
    rest++;
  // Anything left over rejects the part: "50 %" gives 50, but "50px" fails at the "p".
  if (*rest)
    return false;
  *offset = value;
  return true;
}

std::string keyframes_name(const std::string &prelude)
{
  // A name without matching quotes at both ends is returned unchanged. Otherwise the quotes go and
  // escapes are resolved: "a\"b" becomes a"b.
  if (prelude.size() < 2 || (prelude[0] != '"' && prelude[0] != '\'') || prelude.back() != prelude[0])
    return prelude;
  std::string name;
  char quote = prelude[0];
  for (size_t i = 1; i + 1 < prelude.size(); i++) {
    if (prelude[i] == '\\' && i + 2 < prelude.size() && !(i + 2 == prelude.size() - 1 && prelude[i + 1] == quote))
      i++;
    name += prelude[i];
  }
  return name;
}

} // namespace

int qb_css_font_src_rank(const char *url)
{
  // A negative rank means the source is not to be used; otherwise the higher rank wins.
  if (!url || !*url)
    return -1;
  size_t length = strlen(url);
  if (length > 4 && strncmp(url, "data:", 5) == 0) {
    // woff2 must be tested first, since "font/woff" is also found inside "font/woff2".
    if (strstr(url, "font/woff2"))
      return 80;
    if (strstr(url, "font/woff"))
      return 70;
    return strstr(url, "font/") ? 40 : 20;
  }
  // The query and fragment are cut off so the extension is last: "a.woff2?v=3" ranks 80.
  std::string_view path(url, strcspn(url, "?#"));
  if (path.size() < 4)
    return 10;
  if (ends_with_ci(path, ".woff2"))
    return 80;
  if (ends_with_ci(path, ".woff"))
    return 70;
  if (ends_with_ci(path, ".otf") || ends_with_ci(path, ".ttf") || ends_with_ci(path, ".ttc"))
    return 60;
  if (ends_with_ci(path, ".eot") || ends_with_ci(path, ".svg"))
    return -1;
  // An unknown extension stays usable, but loses to the recognised formats.
  return 10;
}

void sheet_read_font_face(qb_css_stylesheet *sheet, const char *start, const char *end)
{
  std::string family, best;
  int best_rank = -1;
  // The first non-empty family wins, while all src descriptors compete through the shared best and
  // best_rank.
  sheet_for_each_descriptor(start, end, [&](const std::string &name, const std::string &value) {
    if (g_ascii_strcasecmp(name.c_str(), "font-family") == 0 && family.empty())
      family = font_family_name(value);
    else if (g_ascii_strcasecmp(name.c_str(), "src") == 0)
      pick_font_source(value, &best, &best_rank);
  });
  if (family.empty() || best.empty())
    return;
  qb_css_font_face face = {g_strdup(family.c_str()), g_strdup(best.c_str())};
  g_array_append_val(sheet_font_faces(sheet), face);
}

void sheet_read_property(qb_css_stylesheet *sheet, const std::string &name, const char *start, const char *end)
{
  qb_css_property_reg reg = {g_strdup(name.c_str()), nullptr, 1, 0};
  sheet_for_each_descriptor(start, end, [&](const std::string &descriptor, const std::string &value) {
    if (g_ascii_strcasecmp(descriptor.c_str(), "inherits") == 0) {
      // Any value except "false" counts as inheriting.
      reg.inherits = g_ascii_strcasecmp(value.c_str(), "false") != 0;
    } else if (g_ascii_strcasecmp(descriptor.c_str(), "initial-value") == 0) {
      // The last initial-value wins, so the earlier copy is freed first; g_free accepts the
      // initial NULL.
      g_free(reg.initial_value);
      reg.initial_value = g_strdup(value.c_str());
      reg.has_initial_value = 1;
    }
  });
  // Appended whatever the block held, so an empty block still registers the name.
  g_array_append_val(sheet_property_regs(sheet), reg);
}

const char *sheet_read_keyframes(qb_css_stylesheet *sheet, const std::string &prelude, const char *open,
                                 const char *end)
{
  std::string name = keyframes_name(prelude);
  std::vector<qb_css_keyframe> stops;
  const char *p = open + 1;
  for (;;) {
    p = qb_css_skip_ws(p, end);
    if (p >= end)
      break;
    if (*p == '}') {
      p++;
      break;
    }
    char stop;
    const char *brace = qb_css_scan_until(p, end, "{;}", &stop);
    // A part without a block ends the rule here, but the stops read so far are kept.
    if (stop != '{') {
      p = brace;
      break;
    }
    CssBlock block = css_block_at(brace, end);
    // Zeroed for each block so that no flag or value carries over from the previous stop.
    qb_css_keyframe values = {};
    read_keyframe_declarations(&values, block.start, block.end);
    // One block can serve several offsets: "0%, 50%" pushes two stops with the same values. An
    // invalid part is skipped without losing the others.
    selector_for_each_part(std::string_view(p, static_cast<size_t>(brace - p)), [&](std::string_view part) {
      double offset;
      if (keyframe_offset(std::string(part), &offset)) {
        values.offset = offset;
        stops.push_back(values);
      }
    });
    p = block.after;
  }
  // The position is returned even when the set is dropped, so the caller can continue after the
  // rule.
  if (stops.empty() || name.empty())
    return p;
  // Stops written as "to, 50%, from" end up as 0, 50, 100. A stable sort keeps stops with equal
  // offsets in source order.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const qb_css_keyframe &a, const qb_css_keyframe &b) { return a.offset < b.offset; });
  // The stops are copied to the heap because the vector is destroyed on return.
  qb_css_keyframes set = {g_strdup(name.c_str()), static_cast<int>(stops.size()),
                          static_cast<qb_css_keyframe *>(g_memdup2(stops.data(), stops.size() * sizeof stops[0]))};
  g_array_append_val(sheet_keyframes(sheet), set);
  return p;
}
