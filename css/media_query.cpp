// Media query lists (Media Queries 4, read leniently) and the sizes attribute.
#include "media_internal.h"

#include "qb_css.h"
#include "qb_css_media.h"
#include "qb_css_values.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using View = std::string_view;

// The operator of the range form at p ("<", ">", "=", "<=", ">="), or 0 bytes.
size_t operator_length(View text, size_t p)
{
  // The caller must keep p below text.size(), since string_view indexing is unchecked.
  char c = text[p];
  if (c != '<' && c != '>' && c != '=')
    return 0;
  return (c != '=' && p + 1 < text.size() && text[p + 1] == '=') ? 2 : 1;
}

// Position of the first range operator at parenthesis depth 0 at or after `from`.
size_t find_operator(View text, size_t from)
{
  // Tracking depth keeps operators inside nested parentheses from splitting the range. A stray ")"
  // leaves the depth at 0.
  int depth = 0;
  for (size_t p = from; p < text.size(); p++) {
    if (text[p] == '(')
      depth++;
    else if (text[p] == ')' && depth > 0)
      depth--;
    else if (depth == 0 && operator_length(text, p))
      return p;
  }
  return View::npos;
}

bool read_bound(View text, qb_css_range_kind kind, double base, double *out)
{
  // The trimmed copy supplies the terminating null that a view lacks.
  return media_read_range_bound(media_trim(text).c_str(), kind, base, out);
}

bool range_feature(View name, double *device, qb_css_range_kind *kind, double *base)
{
  return qb_css_media_range_feature(media_trim(name).c_str(), device, kind, base);
}

bool eval_range(View text)
{
  // The text must contain an operator, which eval_feature() checks first; otherwise op1 would be
  // npos and the reads below out of range.
  size_t op1 = find_operator(text, 0);
  size_t len1 = operator_length(text, op1);
  std::string first_op(text.substr(op1, len1));
  size_t op2 = find_operator(text, op1 + len1);
  double device, base, bound1, bound2;
  qb_css_range_kind kind;
  View left = text.substr(0, op1);
  // For "400px <= width < 800px" the middle names the feature, and the tests are 400 <= device and
  // device < 800. A width of 600 passes both.
  if (op2 != View::npos) {
    size_t len2 = operator_length(text, op2);
    std::string second_op(text.substr(op2, len2));
    View middle = text.substr(op1 + len1, op2 - op1 - len1);
    View right = text.substr(op2 + len2);
    // The order matters: range_feature() supplies the kind and base that read_bound() needs, and
    // each && keeps unset bounds from being compared.
    return range_feature(middle, &device, &kind, &base) && read_bound(left, kind, base, &bound1) &&
           read_bound(right, kind, base, &bound2) && qb_css_media_range_compare(first_op.c_str(), bound1, device) &&
           qb_css_media_range_compare(second_op.c_str(), device, bound2);
  }
  View right = text.substr(op1 + len1);
  if (range_feature(left, &device, &kind, &base))
    return read_bound(right, kind, base, &bound1) && qb_css_media_range_compare(first_op.c_str(), device, bound1);
  // With the feature on the right, the operands keep their written order instead of the operator
  // being flipped: "600px < width" compares 600 < device.
  if (range_feature(right, &device, &kind, &base))
    return read_bound(left, kind, base, &bound1) && qb_css_media_range_compare(first_op.c_str(), bound1, device);
  return false;
}

bool eval_feature(View inside)
{
  // Operators are looked for before the colon, since the two forms are read differently.
  if (find_operator(inside, 0) != View::npos)
    return eval_range(inside);
  char stop;
  const char *colon = qb_css_scan_until(inside.data(), inside.data() + inside.size(), ":", &stop);
  std::string name = media_trim(View(inside.data(), static_cast<size_t>(colon - inside.data())));
  // Without a colon this is the bare form, and the null value tells the feature code so.
  if (stop != ':')
    return qb_css_media_feature_matches(name.c_str(), nullptr);
  std::string value = media_trim(View(colon + 1, static_cast<size_t>(inside.data() + inside.size() - colon - 1)));
  return qb_css_media_feature_matches(name.c_str(), value.c_str());
}

// Position of a standalone "or" at depth 0 outside strings, or npos.
size_t find_or(View q)
{
  int depth = 0;
  char quote = 0;
  for (size_t p = 0; p < q.size(); p++) {
    // The word must have whitespace or an end of the text on both sides, so the letters in "color"
    // or "orientation" do not split the query.
    char c = q[p];
    if (quote) {
      // A backslash also skips the next character, so an escaped quote does not close the string.
      if (c == '\\')
        p++;
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '"' || c == '\'')
      quote = c;
    else if (c == '(')
      depth++;
    else if (c == ')' && depth > 0)
      depth--;
    else if (depth == 0 && p + 1 < q.size() && g_ascii_strncasecmp(q.data() + p, "or", 2) == 0 &&
             (p == 0 || qb_css_is_ws(q[p - 1])) && (p + 2 == q.size() || qb_css_is_ws(q[p + 2])))
      return p;
  }
  return View::npos;
}

// "not" and "only" at the start of a query, in any ASCII case, followed by whitespace.
bool starts_with_word(View q, const char *word)
{
  size_t n = strlen(word);
  // Requiring more than n characters keeps q[n] in range. It also means that "not" directly
  // followed by "(" is no prefix.
  return q.size() > n && g_ascii_strncasecmp(q.data(), word, n) == 0 && qb_css_is_ws(q[n]);
}

View skip_ws(View q)
{
  while (!q.empty() && qb_css_is_ws(q.front()))
    q.remove_prefix(1);
  return q;
}

// Every part of a query without "or" must hold: parentheses, media types and "and".
bool eval_parts(View q)
{
  const char *p = q.data();
  const char *end = p + q.size();
  while (p < end) {
    if (qb_css_is_ws(*p)) {
      p++;
    } else if (*p == '(') {
      char stop;
      const char *close = qb_css_scan_until(p + 1, end, ")", &stop);
      // An unclosed parenthesis makes the whole query false.
      if (stop != ')')
        return false;
      if (!eval_feature(media_trim(View(p + 1, static_cast<size_t>(close - p - 1)))))
        return false;
      p = close + 1;
    } else if (g_ascii_isalpha(*p) || *p == '-') {
      const char *word = p;
      while (p < end && (g_ascii_isalpha(*p) || *p == '-'))
        p++;
      std::string w(word, p);
      // "and" needs no action because the parts are already joined by requiring each to hold.
      // Another media type, such as "print", ends the query as false.
      if (g_ascii_strcasecmp(w.c_str(), "screen") != 0 && g_ascii_strcasecmp(w.c_str(), "all") != 0 &&
          g_ascii_strcasecmp(w.c_str(), "and") != 0)
        return false;
    } else {
      p++;
    }
  }
  return true;
}

} // namespace

std::string media_trim(View text)
{
  // Only the view shrinks here; the text is copied once, at the end.
  while (!text.empty() && qb_css_is_ws(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && qb_css_is_ws(text.back()))
    text.remove_suffix(1);
  return std::string(text);
}

namespace {

// Strips a leading "not" (returned through negate) and "only"; false when "only" leaves
// nothing, which makes the query true.
bool strip_prefix(View *q, bool *negate)
{
  *q = skip_ws(*q);
  *negate = starts_with_word(*q, "not");
  // Four is the word plus the one whitespace character that starts_with_word() has checked.
  if (*negate)
    *q = skip_ws(q->substr(4));
  if (starts_with_word(*q, "only")) {
    *q = skip_ws(q->substr(5));
    if (q->empty())
      return false;
  }
  return true;
}

bool eval_without_or(View q)
{
  bool negate;
  if (!strip_prefix(&q, &negate))
    return !negate;
  // On two bools, != applies the negation: a true query with negate set gives false.
  return negate != eval_parts(q);
}

} // namespace

// "A or B" evaluates A, then B when A is false; each side is a query with its own
// "not". Chains of "or" are folded iteratively so that no page can nest recursion.
int qb_css_media_query_eval(const char *query)
{
  struct Link {
    bool negate;
    bool value;
  };
  // Links are kept in source order and folded after the loop, because the value of an earlier link
  // is combined with the result of those behind it.
  std::vector<Link> chain;
  View q(query ? query : "");
  for (;;) {
    bool negate;
    if (!strip_prefix(&q, &negate)) {
      chain.push_back({negate, true});
      break;
    }
    size_t at = find_or(q);
    if (at == View::npos) {
      chain.push_back({negate, eval_parts(q)});
      break;
    }
    chain.push_back({negate, eval_without_or(media_trim(q.substr(0, at)))});
    // Skips the two letters of "or"; strip_prefix() removes the whitespace after them in the next
    // round.
    q = q.substr(at + 2);
  }
  bool result = chain.back().negate != chain.back().value;
  // Starts at the link before the last and walks to the first; a single link skips the loop. For
  // "print or screen" the values are false and true: the last gives true, then false || true gives
  // true.
  for (size_t i = chain.size() - 1; i-- > 0;)
    result = chain[i].negate != (chain[i].value || result);
  return result;
}

int qb_css_media_list_matches(const char *text)
{
  if (!text || !*text)
    return 0;
  const char *p = text;
  const char *end = text + strlen(text);
  // Uses <= because p may equal end after a trailing comma; that pass sees an empty item and
  // stops.
  while (p <= end) {
    char stop;
    const char *comma = qb_css_scan_until(p, end, ",", &stop);
    std::string query = media_trim(View(p, static_cast<size_t>(comma - p)));
    // Empty items are skipped because an empty query has no part that fails and would evaluate to
    // true.
    if (!query.empty() && qb_css_media_query_eval(query.c_str()))
      return 1;
    if (comma >= end)
      break;
    p = comma + 1;
  }
  return 0;
}

int qb_css_media_query_matches(const char *text)
{
  // Null or empty text means no condition and matches, whereas qb_css_media_list_matches() answers
  // 0 for it. Text of only whitespace goes to the list and matches nothing.
  return !text || !*text ? 1 : qb_css_media_list_matches(text);
}
