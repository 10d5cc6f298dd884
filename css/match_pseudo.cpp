// Attribute selectors and pseudo-classes (Selectors Level 4 §§ 6-14, HTML §
// pseudo-classes). Form states come from the document model's form rules.
#include "match_internal.h"

#include "qb_css.h"
#include "qb_dom_state.h"
#include "qb_css_match.h"
#include "qb_form.h"
#include "qb_text.h"

#include <cstring>
#include <string_view>
#include <vector>

using namespace qb::css;

namespace {

// Decides whether one element meets an attribute test or a pseudo-class. attr_test_matches chooses
// a byte comparison by operator, while pseudo_class_matches checks the id and passes on to a
// switch that answers directly or through a helper. Positions come from sibling walks, :lang and
// :dir climb the parents, and validity and disabled states are left to the form functions.
// Language answers are shared through the memo of the open matching pass. The hidden-class test at
// the end stands apart and reads only class tokens.
bool bytes_equal(std::string_view a, std::string_view b, bool fold)
{
  if (a.size() != b.size())
    return false;
  return fold ? g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0 : a == b;
}

bool contains(std::string_view hay, std::string_view needle, bool fold)
{
  if (needle.size() > hay.size())
    return false;
  // Only starts where the needle still fits are tried: 5 bytes of text and a 3-byte needle give
  // starts 0, 1 and 2.
  for (size_t i = 0; i + needle.size() <= hay.size(); i++)
    if (bytes_equal(hay.substr(i, needle.size()), needle, fold))
      return true;
  return false;
}

// Compares whole words between whitespace, so "foo" is found in "a foo b" but not in "foobar". An
// empty word, or one with whitespace inside, finds nothing.
bool has_word(std::string_view text, std::string_view word, bool fold)
{
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && qb_css_is_ws(text[i]))
      i++;
    size_t start = i;
    while (i < text.size() && !qb_css_is_ws(text[i]))
      i++;
    if (i > start && bytes_equal(text.substr(start, i - start), word, fold))
      return true;
  }
  return false;
}

bool is_named(const qb_node *element, const char *name)
{
  return element->name && g_ascii_strcasecmp(element->name, name) == 0;
}

bool has_attr(const qb_node *element, const char *name)
{
  return qb_element_get_attr(element, name) != nullptr;
}

// Index of the element among its siblings in one direction (1-based), counting
// those that qualify; -1 when the element itself does not qualify.
int sibling_index(const qb_css_pseudo_class &pc, qb_node *element)
{
  bool of_type = pc.id == QB_PC_NTH_OF_TYPE || pc.id == QB_PC_NTH_LAST_OF_TYPE;
  // An index from the start is found by walking backward, since it is one more than the number of
  // qualifying siblings before the element.
  bool backward = pc.id == QB_PC_NTH_CHILD || pc.id == QB_PC_NTH_OF_TYPE;
  if (of_type && !element->name)
    return -1;
  if (!of_type && pc.of_list && !qb_css_selector_list_matches(pc.of_list, element))
    return -1;
  // Without a selector list a plain count is enough; with one, each sibling has to be tested
  // against the list in the walk below.
  if (of_type || !pc.of_list)
    return sibling_position(element, backward, of_type);
  int index = 1;
  for (qb_node *s = backward ? prev_element(element) : next_element(element); s;
       s = backward ? prev_element(s) : next_element(s)) {
    if (qb_css_selector_list_matches(pc.of_list, s))
      index++;
  }
  return index;
}

bool nth_matches(const qb_css_pseudo_class &pc, qb_node *element)
{
  int i = sibling_index(pc, element);
  if (i < 0)
    return false;
  // A zero step selects a single index and has to be handled before the division.
  if (pc.a == 0)
    return i == pc.b;
  // The index must equal a*n + b for some n of zero or more. For 2n+1, index 5 gives diff 4 and n
  // = 2, a match; for -n+3, index 5 gives diff 2 and n = -2, no match. The wider type keeps the
  // subtraction from overflowing for an extreme b.
  long long diff = static_cast<long long>(i) - pc.b;
  return diff % pc.a == 0 && diff / pc.a >= 0;
}

bool same_name_sibling(qb_node *element, bool backward, bool forward)
{
  // The element itself has position 1, so anything higher means a sibling of the same name stands
  // on that side.
  return (backward && sibling_position(element, true, true) > 1) ||
         (forward && sibling_position(element, false, true) > 1);
}

const char *own_language(const qb_node *e)
{
  const char *lang = qb_element_get_attr(e, "lang");
  if (lang && *lang)
    return lang;
  lang = qb_element_get_attr(e, "xml:lang");
  return lang && *lang ? lang : nullptr;
}

// The nearest language up the ancestors. Within a matching pass the answers are
// remembered for the elements walked, so every element is asked about once.
const char *element_language(const qb_node *element)
{
  static thread_local std::vector<const qb_node *> walked;
  // The vector is kept per thread to reuse its storage, so node pointers from the previous call
  // must be dropped first.
  walked.clear();
  const char *lang = nullptr;
  for (const qb_node *e = element; is_element(e); e = e->parent) {
    // A remembered answer ends the climb even when it is null, since it already covers all
    // ancestors above that element.
    if (lang_memo_lookup(e, &lang))
      break;
    walked.push_back(e);
    if ((lang = own_language(e)))
      break;
  }
  // None of the elements below the stopping point had a language of its own, so all of them share
  // this answer, null included.
  for (const qb_node *e : walked)
    lang_memo_store(e, lang);
  return lang;
}

bool starts_with_fold(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// One language range against the language (RFC 4647 extended filtering, reduced).
bool language_range_matches(std::string_view lang, std::string_view range)
{
  if (range == "*")
    return true;
  // The rest may begin at any subtag but the first: "*-CH" matches "de-CH" and "de-Latn-CH", but
  // not "CH".
  if (range.size() >= 2 && range.substr(0, 2) == "*-") {
    std::string_view rest = range.substr(2);
    for (size_t i = 0; i < lang.size(); i++) {
      if (lang[i] != '-')
        continue;
      std::string_view after = lang.substr(i + 1);
      if (starts_with_fold(after, rest) && (after.size() == rest.size() || after[rest.size()] == '-'))
        return true;
    }
    return false;
  }
  // The range has to end at a subtag boundary: "en" matches "en-US" but not "eng". The equal-size
  // test comes first so that the index stays inside lang.
  return starts_with_fold(lang, range) && (lang.size() == range.size() || lang[range.size()] == '-');
}

bool is_quote_or_ws(char c)
{
  return qb_css_is_ws(c) || c == '"' || c == '\'';
}

// One matching range in the comma-separated argument is enough. Quotes and whitespace are stripped
// from both ends of each range, and a range left empty is skipped.
bool lang_matches(const char *argument, const qb_node *element)
{
  const char *lang = element_language(element);
  if (!lang || !argument)
    return false;
  const char *p = argument;
  const char *end = argument + strlen(argument);
  while (p <= end) {
    char stop;
    const char *comma = qb_css_scan_until(p, end, ",", &stop);
    std::string_view range(p, static_cast<size_t>(comma - p));
    while (!range.empty() && is_quote_or_ws(range.front()))
      range.remove_prefix(1);
    while (!range.empty() && is_quote_or_ws(range.back()))
      range.remove_suffix(1);
    if (!range.empty() && language_range_matches(lang, range))
      return true;
    if (comma >= end)
      break;
    p = comma + 1;
  }
  return false;
}

bool dir_matches(const char *argument, const qb_node *element)
{
  const char *dir = "ltr";
  // The nearest ltr or rtl decides, starting with the element itself; another value does not stop
  // the climb, and ltr stands when none is found.
  for (const qb_node *e = element; is_element(e); e = e->parent) {
    const char *value = qb_element_get_attr(e, "dir");
    if (value && (g_ascii_strcasecmp(value, "ltr") == 0 || g_ascii_strcasecmp(value, "rtl") == 0)) {
      dir = value;
      break;
    }
  }
  return argument && g_ascii_strcasecmp(argument, dir) == 0;
}

bool target_matches(const qb_node *element)
{
  const char *fragment = target_fragment();
  if (!fragment)
    return false;
  const char *id = qb_element_get_attr(element, "id");
  if (id && strcmp(id, fragment) == 0)
    return true;
  // Only an a element can also be the target through its name; both comparisons are
  // case-sensitive.
  const char *name = is_named(element, "a") ? qb_element_get_attr(element, "name") : nullptr;
  return name && strcmp(name, fragment) == 0;
}

bool only_whitespace(const char *text)
{
  for (const char *p = text; *p; p++)
    if (!qb_css_is_ws(static_cast<unsigned char>(*p)))
      return false;
  return true;
}

bool placeholder_shown(const qb_node *element)
{
  if (!element->name || !has_attr(element, "placeholder"))
    return false;
  if (qb_node_is_element_named(element, "input")) {
    const char *type = qb_element_get_attr(element, "type");
    static const char *const text_types[] = {"text", "search", "url", "tel", "email", "password", "number"};
    bool texty = !type || !*type;
    // A missing type has already made texty true, so the || stops before a null type could reach
    // the comparison.
    for (const char *t : text_types)
      texty = texty || g_ascii_strcasecmp(type, t) == 0;
    const char *value = qb_element_get_attr(element, "value");
    return texty && (!value || !*value);
  }
  if (qb_node_is_element_named(element, "textarea")) {
    char *text = qb_node_collect_text(element);
    bool empty = !text || only_whitespace(text);
    g_free(text);
    return empty;
  }
  return false;
}

// The answer is read from attributes: selected for an option, and checked for an input only when
// its type is checkbox or radio.
bool checked(const qb_node *element)
{
  if (qb_node_is_element_named(element, "option"))
    return has_attr(element, "selected");
  if (!qb_node_is_element_named(element, "input") || !has_attr(element, "checked"))
    return false;
  const char *type = qb_element_get_attr(element, "type");
  return type && (g_ascii_strcasecmp(type, "checkbox") == 0 || g_ascii_strcasecmp(type, "radio") == 0);
}

bool focus_within(const qb_node *element)
{
  // Climbing from the focused node costs only its depth, where searching the subtree of each
  // element would cost far more. The focused element itself counts too.
  for (const qb_node *n = focus_node(); n; n = n->parent)
    if (n == element)
      return true;
  return false;
}

bool defined(const qb_node *element)
{
  if (!element->name)
    return false;
  // Custom element names must contain a hyphen, so only hyphenated names need to be looked up.
  return !strchr(element->name, '-') || is_defined_name(element->name);
}

bool is_root(const qb_node *element)
{
  // An element without a parent counts as a root as well, not just the one below the document.
  return !is_element(element->parent);
}

bool pseudo_class_by_id(qb_css_pseudo_class_id id, const qb_css_pseudo_class &pc, qb_node *e)
{
  switch (id) {
  case QB_PC_FIRST_CHILD:
    return !prev_element(e);
  case QB_PC_LAST_CHILD:
    return !next_element(e);
  case QB_PC_ONLY_CHILD:
    return !prev_element(e) && !next_element(e);
  case QB_PC_ONLY_OF_TYPE:
    return e->name && !same_name_sibling(e, true, true);
  case QB_PC_FIRST_OF_TYPE:
    return e->name && !same_name_sibling(e, true, false);
  case QB_PC_LAST_OF_TYPE:
    return e->name && !same_name_sibling(e, false, true);
  case QB_PC_EMPTY:
    return !e->first_child;
  case QB_PC_ROOT:
    return is_root(e);
  case QB_PC_CHECKED:
    return checked(e);
  // An element that cannot be disabled at all matches neither :disabled nor :enabled.
  case QB_PC_DISABLED:
    return qb_element_supports_disabled(e) && qb_element_effectively_disabled(e);
  case QB_PC_ENABLED:
    return qb_element_supports_disabled(e) && !qb_element_effectively_disabled(e);
  case QB_PC_REQUIRED:
    return qb_form_control_supports_required(e) && has_attr(e, "required");
  case QB_PC_OPTIONAL:
    return qb_form_control_supports_required(e) && !has_attr(e, "required");
  case QB_PC_VALID:
    return qb_css_is_validation_candidate(e) && qb_css_element_satisfies_constraints(e);
  // The candidate test is needed here because the constraints check also returns 0 for an element
  // that is no candidate; without it, every such element would be :invalid.
  case QB_PC_INVALID:
    return qb_css_is_validation_candidate(e) && !qb_css_element_satisfies_constraints(e);
  case QB_PC_NTH_CHILD:
  case QB_PC_NTH_LAST_CHILD:
  case QB_PC_NTH_OF_TYPE:
  case QB_PC_NTH_LAST_OF_TYPE:
    return nth_matches(pc, e);
  case QB_PC_LINK:
  case QB_PC_ANY_LINK:
    return (qb_node_is_element_named(e, "a") || qb_node_is_element_named(e, "area")) && has_attr(e, "href");
  case QB_PC_VISITED:
  case QB_PC_HOVER:
  case QB_PC_ACTIVE:
    return false;
  case QB_PC_FOCUS:
    return e == focus_node();
  case QB_PC_FOCUS_WITHIN:
    return focus_within(e);
  case QB_PC_TARGET:
    return target_matches(e);
  case QB_PC_DEFINED:
    return defined(e);
  case QB_PC_SCOPE: {
    // With no scope element set, :scope means the root.
    qb_node *scope = qb_css_match_scope();
    return scope ? e == scope : is_root(e);
  }
  case QB_PC_PLACEHOLDER_SHOWN:
    return placeholder_shown(e);
  case QB_PC_READ_ONLY:
    return !qb_css_is_read_write(e);
  case QB_PC_READ_WRITE:
    return qb_css_is_read_write(e);
  case QB_PC_LANG:
    return lang_matches(pc.argument, e);
  case QB_PC_DIR:
    return dir_matches(pc.argument, e);
  case QB_PC_OPEN:
    return (qb_node_is_element_named(e, "details") || qb_node_is_element_named(e, "dialog")) && has_attr(e, "open");
  case QB_PC_POPOVER_OPEN:
    return e->flags & QB_NODE_POPOVER_OPEN;
  case QB_PC_FRAME_LOADED:
    return e->flags & QB_NODE_FRAME_LOADED;
  case QB_PC_SHADOW_ROOT:
    return qb_node_is_shadow_root(e);
  // The flag alone is not enough: a dialog that loses its open attribute stops matching even while
  // the flag is set.
  case QB_PC_MODAL:
    return (e->flags & QB_NODE_DIALOG_MODAL) && has_attr(e, "open");
  // The host to compare with is carried by the pseudo-class itself, not looked up from the
  // element.
  case QB_PC_SCOPE_HOST:
    return e == pc.host;
  case QB_PC_HOST:
  case QB_PC_HOST_CONTEXT:
  case QB_PC_SLOTTED:
    return false; // outside a scoped sheet
  }
  return false;
}

} // namespace

namespace qb::css {

// Callers read the count without a null check, so they rely on the call below leaving class_tokens
// set.
const qb_class_tokens *element_class_tokens(qb_node *element)
{
  if (!element->class_tokens)
    qb_node_has_class(element, "", 0); // builds the node's cache
  return element->class_tokens;
}

bool attr_test_matches(const qb_css_attr_test &test, const qb_node *element)
{
  const char *value = qb_element_get_attr(element, test.name);
  if (!value)
    return false;
  if (test.op == QB_CSS_ATTR_PRESENT)
    return true;
  // A null value must not reach the string_view constructor, which would measure it as a C string.
  if (!test.value)
    return false;
  std::string_view t(value), v(test.value);
  bool fold = test.case_insensitive != 0;
  switch (test.op) {
  case QB_CSS_ATTR_EQUALS:
    return bytes_equal(t, v, fold);
  case QB_CSS_ATTR_PREFIX:
    return t.size() >= v.size() && bytes_equal(t.substr(0, v.size()), v, fold);
  case QB_CSS_ATTR_SUFFIX:
    // The size test has to come first, because the unsigned difference would wrap for a longer v.
    return t.size() >= v.size() && bytes_equal(t.substr(t.size() - v.size()), v, fold);
  case QB_CSS_ATTR_SUBSTRING:
    return contains(t, v, fold);
  case QB_CSS_ATTR_WORD:
    return has_word(t, v, fold);
  case QB_CSS_ATTR_DASH:
    // The value must be v alone or v followed by a hyphen: "en" accepts "en" and "en-US" but not
    // "english".
    return t.size() >= v.size() && bytes_equal(t.substr(0, v.size()), v, fold) &&
           (t.size() == v.size() || t[v.size()] == '-');
  default:
    return false;
  }
}

bool pseudo_class_matches(const qb_css_pseudo_class &pc, qb_node *element)
{
  if (pc.id < 0 || pc.id > QB_PC_SHADOW_ROOT)
    return false;
  return pseudo_class_by_id(static_cast<qb_css_pseudo_class_id>(pc.id), pc, element);
}

} // namespace qb::css

int qb_css_element_has_hidden_class(qb_node *element)
{
  if (!is_element(element))
    return 0;
  const qb_class_tokens *tokens = element_class_tokens(element);
  for (guint32 i = 0; i < tokens->count; i++) {
    const qb_class_token &t = tokens->tokens[i];
    // At least one byte must stand before the suffix: "md:hidden" has 9 bytes and matches,
    // ":hidden" alone has 7 and does not. The length test also keeps the compared bytes inside the
    // token.
    if (t.length >= 8 && memcmp(t.start + t.length - 7, ":hidden", 7) == 0)
      return 1;
  }
  return 0;
}
