// Pseudo-class and pseudo-element names, An+B and specificity of selector lists.
#include "values_internal.h"
#include "selector_internal.h"

#include "qb_css.h"
#include "qb_dom.h"

#include <cstring>
#include <string>

namespace {

// Maps pseudo-class and pseudo-element names to ids and turns functional pseudo-classes into
// entries on the compound being built. qb_css_parse_functional_pseudo picks a helper by name; the
// helper appends a qb_css_pseudo_class to the compound and raises the specificity counters of the
// selector. An argument that can match nothing sets never_matches on the compound instead, and the
// name still counts as recognised. The "of S" part of an nth argument goes back into the selector
// list parser one level deeper, and qb_css_max_specificity reduces the resulting list to what it
// adds to the selector.
struct Named {
  const char *name;
  int id;
};

// Several names may share an id: "focus-visible" gives QB_PC_FOCUS, so after the lookup it can't
// be told from "focus".
constexpr Named kSimplePseudoClasses[] = {
    {"first-child", QB_PC_FIRST_CHILD},
    {"last-child", QB_PC_LAST_CHILD},
    {"only-child", QB_PC_ONLY_CHILD},
    {"first-of-type", QB_PC_FIRST_OF_TYPE},
    {"last-of-type", QB_PC_LAST_OF_TYPE},
    {"only-of-type", QB_PC_ONLY_OF_TYPE},
    {"empty", QB_PC_EMPTY},
    {"root", QB_PC_ROOT},
    {"checked", QB_PC_CHECKED},
    {"disabled", QB_PC_DISABLED},
    {"enabled", QB_PC_ENABLED},
    {"required", QB_PC_REQUIRED},
    {"optional", QB_PC_OPTIONAL},
    {"valid", QB_PC_VALID},
    {"invalid", QB_PC_INVALID},
    {"link", QB_PC_LINK},
    {"visited", QB_PC_VISITED},
    {"any-link", QB_PC_ANY_LINK},
    {"hover", QB_PC_HOVER},
    {"active", QB_PC_ACTIVE},
    {"focus", QB_PC_FOCUS},
    {"focus-visible", QB_PC_FOCUS},
    {"focus-within", QB_PC_FOCUS_WITHIN},
    {"target", QB_PC_TARGET},
    {"defined", QB_PC_DEFINED},
    {"scope", QB_PC_SCOPE},
    {"placeholder-shown", QB_PC_PLACEHOLDER_SHOWN},
    {"read-only", QB_PC_READ_ONLY},
    {"read-write", QB_PC_READ_WRITE},
    {"open", QB_PC_OPEN},
    {"popover-open", QB_PC_POPOVER_OPEN},
    {"modal", QB_PC_MODAL},
    {"-qb-frame-loaded", QB_PC_FRAME_LOADED},
    {"-qb-shadow-root", QB_PC_SHADOW_ROOT},
};

// Row order matters: a legacy lookup stops at the first id above QB_PSEUDO_FIRST_LINE, so a row
// placed after such an id can't be reached that way. The prefixed placeholder names share one id
// with the plain one.
constexpr Named kPseudoElements[] = {
    {"before", QB_PSEUDO_BEFORE},
    {"after", QB_PSEUDO_AFTER},
    {"first-letter", QB_PSEUDO_FIRST_LETTER},
    {"first-line", QB_PSEUDO_FIRST_LINE},
    {"selection", QB_PSEUDO_SELECTION},
    {"marker", QB_PSEUDO_MARKER},
    {"backdrop", QB_PSEUDO_BACKDROP},
    {"placeholder", QB_PSEUDO_PLACEHOLDER},
    {"-moz-placeholder", QB_PSEUDO_PLACEHOLDER},
    {"-ms-input-placeholder", QB_PSEUDO_PLACEHOLDER},
    {"-webkit-input-placeholder", QB_PSEUDO_PLACEHOLDER},
};

int read_int(std::string_view text)
{
  // The view may end in the middle of a longer text, so a copy supplies the terminator that
  // c_str() needs.
  std::string copy(text);
  return qb_parse_int(copy.c_str(), 0, -1000000, 1000000);
}

// Finds the word "of" that splits "An+B of S", respecting strings, comments and brackets.
const char *find_of(std::string_view arg)
{
  const char *p = arg.data();
  const char *end = p + arg.size();
  // Candidates start the argument or follow whitespace at depth 0; the scanner steps
  // from one such whitespace byte to the next over strings, comments and brackets.
  while (p < end) {
    char stop;
    const char *word = p;
    // "of" must be followed by whitespace or the end, so a longer word such as "offset" is passed
    // over. In "2n+1 of .a" the first test fails at "2", the scan stops at the space, and the
    // second test succeeds.
    if (end - word >= 2 && g_ascii_tolower(word[0]) == 'o' && g_ascii_tolower(word[1]) == 'f' &&
        (end - word == 2 || qb_css_is_ws(word[2])))
      return word;
    const char *next = qb_css_scan_until(p, end, " \t\n\r\f", &stop);
    if (next >= end)
      break;
    p = next + 1;
  }
  return nullptr;
}

bool parse_nth(int id, std::string_view arg, int depth, qb_css_selector *sel, qb_css_compound *compound)
{
  qb_css_pseudo_class pc = {id, 0, 0, nullptr, nullptr, nullptr};
  std::string_view an_b = arg;
  // For the of-type forms the whole argument is read as An+B.
  bool takes_of = id == QB_PC_NTH_CHILD || id == QB_PC_NTH_LAST_CHILD;
  if (const char *of = takes_of ? find_of(arg) : nullptr) {
    an_b = std::string_view(arg.data(), static_cast<size_t>(of - arg.data()));
    const char *rest = qb_css_skip_ws(of + 2, arg.data() + arg.size());
    GPtrArray *list =
        qb_css_parse_selector_list_depth(rest, static_cast<size_t>(arg.data() + arg.size() - rest), depth + 1);
    // An empty list can match no element, so the compound is marked and the list released here,
    // since no entry takes it over. Returning true still tells the caller that the name was known.
    if (list->len == 0) {
      g_ptr_array_unref(list);
      compound->never_matches = 1;
      return true;
    }
    // The strongest selector of the list counts in addition to the pseudo-class itself: with ".a,
    // #b" the list adds (1,0,0) and the line before the return adds (0,1,0), giving (1,1,0).
    Specificity s = qb_css_max_specificity(list);
    sel->spec_a += s.a;
    sel->spec_b += s.b;
    sel->spec_c += s.c;
    // The entry takes over this reference, so the list is not released on this path.
    pc.of_list = list;
  }
  qb_css_parse_an_plus_b(an_b, &pc.a, &pc.b);
  // The array stores a copy of pc, so every field has to be set before this point.
  g_array_append_val(compound->pseudo_classes, pc);
  sel->spec_b += 1;
  return true;
}

bool parse_lang_or_dir(bool is_dir, std::string_view arg, qb_css_selector *sel, qb_css_compound *compound)
{
  std::string text(qb::css::trim_ws(arg));
  if (is_dir) {
    // Folding the case first lets "RTL" pass the test below and stores it as "rtl"; a language
    // text keeps its case.
    for (char &c : text)
      c = g_ascii_tolower(c);
    if (text != "ltr" && text != "rtl") {
      compound->never_matches = 1;
      return true;
    }
  } else if (text.empty()) {
    compound->never_matches = 1;
    return true;
  }
  qb_css_pseudo_class pc = {is_dir ? QB_PC_DIR : QB_PC_LANG, 0, 0, g_strdup(text.c_str()), nullptr, nullptr};
  g_array_append_val(compound->pseudo_classes, pc);
  sel->spec_b += 1;
  return true;
}

} // namespace

// Returns -1 for a name not in the table; the comparison ignores ASCII case.
int qb_css_simple_pseudo_class_id(const char *name)
{
  for (const Named &n : kSimplePseudoClasses)
    if (g_ascii_strcasecmp(n.name, name) == 0)
      return n.id;
  return -1;
}

// With legacy set, just the rows up to the first id above QB_PSEUDO_FIRST_LINE are tried, so
// "selection" then gives QB_PSEUDO_NONE.
uint32_t qb_css_pseudo_element_id(const char *name, bool legacy)
{
  for (const Named &n : kPseudoElements) {
    if (legacy && n.id > QB_PSEUDO_FIRST_LINE)
      break;
    if (g_ascii_strcasecmp(n.name, name) == 0)
      return static_cast<uint32_t>(n.id);
  }
  return QB_PSEUDO_NONE;
}

// False means that the name is none of those handled here. An argument that matches nothing still
// returns true, with never_matches set.
bool qb_css_parse_functional_pseudo(const char *name, std::string_view arg, int depth, qb_css_selector *sel,
                                    qb_css_compound *compound)
{
  static const Named kNth[] = {{"nth-child", QB_PC_NTH_CHILD},
                               {"nth-last-child", QB_PC_NTH_LAST_CHILD},
                               {"nth-of-type", QB_PC_NTH_OF_TYPE},
                               {"nth-last-of-type", QB_PC_NTH_LAST_OF_TYPE}};
  for (const Named &n : kNth)
    if (g_ascii_strcasecmp(n.name, name) == 0)
      return parse_nth(n.id, arg, depth, sel, compound);
  if (g_ascii_strcasecmp(name, "lang") == 0)
    return parse_lang_or_dir(false, arg, sel, compound);
  if (g_ascii_strcasecmp(name, "dir") == 0)
    return parse_lang_or_dir(true, arg, sel, compound);
  return false;
}

void qb_css_parse_an_plus_b(std::string_view text, int *a, int *b)
{
  std::string compact;
  // Dropping inner whitespace too makes "2n + 1" and "2n+1" the same text for the steps below.
  for (char c : qb::css::trim_ws(text))
    if (!qb_css_is_ws(c))
      compact += c;
  if (g_ascii_strcasecmp(compact.c_str(), "odd") == 0) {
    *a = 2;
    *b = 1;
    return;
  }
  // Both keywords have to be tested before the search for "n", because "even" contains one and
  // would be split there.
  if (g_ascii_strcasecmp(compact.c_str(), "even") == 0) {
    *a = 2;
    *b = 0;
    return;
  }
  size_t n = compact.find('n');
  if (n == std::string::npos)
    n = compact.find('N');
  // Without an "n" the text is a plain position: "5" gives a = 0 and b = 5.
  if (n == std::string::npos) {
    *a = 0;
    *b = read_int(compact);
    return;
  }
  // The sign stays with its number, and a bare sign or nothing before the "n" stands for one:
  // "-n+3" splits into "-" and "+3", so a is -1 and read_int gets "+3".
  std::string_view before(compact.data(), n);
  std::string_view after(compact.data() + n + 1, compact.size() - n - 1);
  *a = before.empty() || before == "+" ? 1 : before == "-" ? -1 : read_int(before);
  *b = after.empty() ? 0 : read_int(after);
}

// Compares a, then b, then c, so (0,2,0) beats (0,1,5). The first entry is taken without
// comparison; an empty list returns the default-constructed value.
Specificity qb_css_max_specificity(const GPtrArray *list)
{
  Specificity best;
  bool first = true;
  for (guint i = 0; i < list->len; i++) {
    auto *sel = static_cast<const qb_css_selector *>(g_ptr_array_index(list, i));
    Specificity s{sel->spec_a, sel->spec_b, sel->spec_c};
    if (first || s.a > best.a || (s.a == best.a && (s.b > best.b || (s.b == best.b && s.c > best.c))))
      best = s;
    first = false;
  }
  return best;
}
