// @container conditions (CSS Containment 3 § container queries): one evaluator
// for both the rule collection of the cascade and layout.
#include "cascade_internal.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Decides whether @container conditions hold. A rule's text is cut into preludes at each container
// name, and every prelude is tested against the nearest matching container on the thread's stack.
// The evaluator walks the parenthesised groups of a condition, recursing into nested ones and
// passing plain features to the colon or the range form. Both forms turn their bounds into pixels
// with the same length parser, where a negative result means failure.
bool is_ws(char c)
{
  return qb_css_is_ws(static_cast<unsigned char>(c));
}

std::string_view trim(std::string_view s)
{
  while (!s.empty() && is_ws(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back()))
    s.remove_suffix(1);
  return s;
}

bool equals_fold(std::string_view a, const char *b)
{
  return a.size() == strlen(b) && g_ascii_strncasecmp(a.data(), b, a.size()) == 0;
}

// Position just after the ")" matching the "(" at `p`, or the end.
size_t group_end(std::string_view text, size_t p)
{
  int depth = 0;
  for (size_t i = p; i < text.size(); i++) {
    if (text[i] == '(')
      depth++;
    else if (text[i] == ')' && --depth == 0)
      return i + 1;
  }
  return text.size();
}

bool is_width_name(std::string_view n)
{
  return equals_fold(n, "width") || equals_fold(n, "inline-size");
}

bool is_height_name(std::string_view n)
{
  return equals_fold(n, "height") || equals_fold(n, "block-size");
}

bool compare(std::string_view op, double left, double right)
{
  if (op == "<")
    return left < right;
  if (op == "<=")
    return left <= right;
  if (op == ">")
    return left > right;
  if (op == ">=")
    return left >= right;
  return false;
}

// Handles "min-width: 400px" and its relatives. Height features need a container of type 2; on any
// other type they fail, as unknown names do.
bool colon_feature(std::string_view text, const qb_css_container *c)
{
  size_t colon = text.find(':');
  std::string_view name = trim(text.substr(0, colon));
  int prefix = 0; // 1 min, 2 max
  if (name.size() > 3 && name.substr(0, 4) == "min-")
    prefix = 1;
  else if (name.size() > 3 && name.substr(0, 4) == "max-")
    prefix = 2;
  if (prefix)
    name.remove_prefix(4);
  double dimension;
  if (is_width_name(name))
    dimension = c->width;
  else if (is_height_name(name) && c->type == 2)
    dimension = c->height;
  else
    return false;
  std::string bound_text(trim(text.substr(colon + 1)));
  // A percentage bound is taken of the very dimension being tested.
  double bound = qb_css_container_length(bound_text.c_str(), dimension);
  if (bound < 0)
    return false;
  if (prefix == 1)
    return dimension >= bound;
  if (prefix == 2)
    return dimension <= bound;
  // Equality compares whole pixels, so a container 400.6 wide matches a bound of 400px.
  return static_cast<long long>(dimension) == static_cast<long long>(bound);
}

// Splits at spaces and around runs of operator characters, so that "400px<width<=800px" becomes
// "400px", "<", "width", "<=", "800px". A run such as "<=" stays one token because a space is
// added only where a run begins or ends.
std::vector<std::string> range_tokens(std::string_view text)
{
  std::string spaced;
  for (size_t i = 0; i < text.size(); i++) {
    char ch = text[i];
    bool op = ch == '<' || ch == '=' || ch == '>';
    bool prev_op = i > 0 && (text[i - 1] == '<' || text[i - 1] == '=' || text[i - 1] == '>');
    if (op && !prev_op)
      spaced += ' ';
    if (!op && prev_op)
      spaced += ' ';
    spaced += is_ws(ch) ? ' ' : ch;
  }
  std::vector<std::string> tokens;
  std::string current;
  for (char ch : spaced) {
    if (ch == ' ') {
      if (!current.empty())
        tokens.push_back(std::move(current));
      current.clear();
    } else {
      current += ch;
    }
  }
  if (!current.empty())
    tokens.push_back(std::move(current));
  return tokens;
}

// Finds the feature name among the tokens and tests the bounds on either side of it. In "400px <
// width <= 800px" the name is token 2, so tokens 0 and 1 form the left test and tokens 3 and 4 the
// right one.
bool range_feature(std::string_view text, const qb_css_container *c)
{
  std::vector<std::string> t = range_tokens(text);
  int feature = -1;
  bool any_width = false, any_height = false;
  for (size_t i = 0; i < t.size(); i++) {
    bool w = is_width_name(t[i]), h = is_height_name(t[i]);
    any_width = any_width || w;
    any_height = any_height || h;
    if (w || h)
      feature = static_cast<int>(i);
  }
  if (feature < 0 || (any_height && c->type != 2))
    return false;
  double d = any_width ? c->width : c->height;
  size_t f = static_cast<size_t>(feature);
  // "D op B" after the feature; false when the operator or the bound is missing.
  auto right_test = [&]() {
    if (f + 2 >= t.size())
      return false;
    double b = qb_css_container_length(t[f + 2].c_str(), d);
    return b >= 0 && compare(t[f + 1], d, b);
  };
  // With fewer than two tokens before the name there is no left bound, as in "width > 400px".
  if (f < 2)
    return right_test();
  double b = qb_css_container_length(t[f - 2].c_str(), d);
  bool left = b >= 0 && compare(t[f - 1], b, d); // "B op D" before the feature
  // When nothing follows the name, the left test decides alone; otherwise both must hold.
  return f + 1 >= t.size() ? left : left && right_test();
}

} // namespace

// Returns pixels, or -1 for null, for text without a leading number and for an unknown unit. With
// a base of 800, "25%" gives 200.
double qb_css_container_length(const char *text, double percent_base)
{
  if (!text)
    return -1;
  char *after = nullptr;
  // In "2em" the "e" has no digits after it, so it is not taken as an exponent and stays behind as
  // the unit.
  double n = g_ascii_strtod(text, &after);
  if (after == text)
    return -1;
  const char *p = after;
  while (*p == ' ')
    p++;
  // Units by their first letter: px, then rem and em (16 px each).
  char unit = g_ascii_tolower(*p);
  if (unit == 'p')
    return n;
  if (unit == 'r' || unit == 'e')
    return n * 16;
  if (*p == '%')
    return n / 100 * percent_base;
  if (*p == '\0' || *p == ')')
    return n;
  return -1;
}

int qb_css_container_feature_matches(const char *feature, const qb_css_container *container)
{
  if (!feature || !container)
    return 0;
  std::string_view text(feature);
  return text.find(':') != std::string_view::npos ? colon_feature(text, container) : range_feature(text, container);
}

// Collects the results of all groups at one level both ways, as "all" and as "some", and picks one
// at the end depending on whether "or" was seen. For a width of 150, "(width > 400px) or (width <
// 200px)" yields false and true, so it matches. Words other than "or" and "not" are skipped, which
// makes "and" the default.
int qb_css_container_query_matches(const char *condition, const qb_css_container *container, int depth)
{
  // Bounds the recursion, since each level of nested parentheses adds one call.
  if (depth >= 65)
    return 0;
  // Without a container only an empty condition matches; a null condition does not.
  if (!condition || !container)
    return condition ? !*condition : 0;
  std::string_view text(condition);
  bool any_test = false, or_mode = false, negate = false, all = true, some = false;
  size_t i = 0;
  while (i < text.size()) {
    if (is_ws(text[i])) {
      i++;
      continue;
    }
    if (text[i] == '(') {
      size_t end = group_end(text, i);
      // An unclosed group runs to the end of the text, so the last character is dropped only if it
      // is a parenthesis.
      size_t inner_end = end > i + 1 && text[end - 1] == ')' ? end - 1 : end;
      std::string inside(text.substr(i + 1, inner_end - (i + 1)));
      bool result = inside.find('(') != std::string::npos
                        ? qb_css_container_query_matches(inside.c_str(), container, depth + 1)
                        : qb_css_container_feature_matches(inside.c_str(), container);
      if (negate)
        result = !result;
      // "not" applies to the next group only.
      negate = false;
      any_test = true;
      all = all && result;
      some = some || result;
      i = end;
      continue;
    }
    size_t start = i;
    while (i < text.size() && !is_ws(text[i]) && text[i] != '(')
      i++;
    std::string_view word = text.substr(start, i - start);
    if (equals_fold(word, "or"))
      or_mode = true;
    else if (equals_fold(word, "not"))
      negate = !negate;
  }
  // A condition without any group, such as a bare container name, sets no requirement.
  if (!any_test)
    return 1;
  return or_mode ? some : all;
}

namespace {

bool is_keyword_word(std::string_view w)
{
  return equals_fold(w, "and") || equals_fold(w, "or") || equals_fold(w, "not");
}

// `names` may list several names separated by spaces or tabs; whole names are compared, and case
// matters.
bool name_listed(const char *names, std::string_view name)
{
  if (!names)
    return false;
  std::string_view list(names);
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t'))
      i++;
    size_t start = i;
    while (i < list.size() && list[i] != ' ' && list[i] != '\t')
      i++;
    if (i > start && list.substr(start, i - start) == name)
      return true;
  }
  return false;
}

// One prelude: the container it names (nearest when unnamed) must satisfy it.
bool segment_holds(std::string_view name, std::string_view condition)
{
  const std::vector<qb_css_container> &stack = qb_css_container_stack();
  const qb_css_container *chosen = nullptr;
  // Searches from the back, so containers must be pushed from the outermost to the innermost for
  // the nearest to win.
  for (size_t k = stack.size(); k-- > 0 && !chosen;)
    if (name.empty() || name_listed(stack[k].name, name))
      chosen = &stack[k];
  if (!chosen)
    return false;
  std::string text(condition);
  return qb_css_container_query_matches(text.c_str(), chosen, 1);
}

} // namespace

// The condition text joins the preludes of nested @container rules with "and".
// NB: each container name starts a new prelude, so a nested named container is
// looked up by its own name; the conditions are decided by the one evaluator above.
bool qb_css_rule_container_matches(const char *condition)
{
  if (qb_css_container_stack().empty())
    return false;
  std::string_view text(condition);
  std::string_view name;
  size_t segment_start = 0, i = 0;
  bool holds = true;
  while (i < text.size() && holds) {
    if (is_ws(text[i])) {
      i++;
      continue;
    }
    if (text[i] == '(') {
      // Groups are skipped whole, so the words inside them are not mistaken for container names.
      i = group_end(text, i);
      continue;
    }
    size_t start = i;
    while (i < text.size() && !is_ws(text[i]) && text[i] != '(')
      i++;
    std::string_view word = text.substr(start, i - start);
    if (is_keyword_word(word))
      continue;
    // A new name ends the prelude before it. In "card (width > 400px) and side (width > 200px)",
    // reaching "side" tests "card" with its group and the trailing "and", which the evaluator
    // ignores. The guard avoids testing an empty prelude when the text opens with a name.
    if (start > segment_start || !name.empty())
      holds = segment_holds(name, text.substr(segment_start, start - segment_start));
    name = word;
    segment_start = i;
  }
  // The last prelude has no name after it to trigger its test, so it is tested here.
  return holds && segment_holds(name, text.substr(segment_start));
}
