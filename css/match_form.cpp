// Constraint validation behind :valid / :invalid and the editability behind
// :read-only / :read-write (HTML § constraint validation, § the pattern attribute).
#include "values_internal.h"
#include "match_internal.h"

#include "qb_css.h"
#include "qb_css_match.h"
#include "qb_form.h"
#include "qb_form_validity.h"
#include "qb_text.h"
#include "qb_tree_walk.h"
#include "qb_url.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

using namespace qb::css;

namespace {

bool named(const qb_node *e, const char *name)
{
  return qb_node_is_element_named(e, name);
}

bool type_is(const char *type, const char *name)
{
  return type && g_ascii_strcasecmp(type, name) == 0;
}

// The pattern attribute, compiled once per distinct text. The table owns the
// codes; an entry holding NULL marks a pattern that does not compile.
struct CodeFree {
  void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

constexpr size_t kPatternCacheLimit = 256;
constexpr uint32_t kMatchLimit = 100000; // backtracking steps of one value
constexpr uint32_t kDepthLimit = 10000;

struct PatternCache {
  std::unordered_map<std::string, Code> codes;
  pcre2_match_context *context = nullptr;
  ~PatternCache()
  {
    if (context)
      pcre2_match_context_free(context);
  }
};

PatternCache &pattern_cache()
{
  static PatternCache cache;
  if (!cache.context) {
    cache.context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(cache.context, kMatchLimit);
    pcre2_set_depth_limit(cache.context, kDepthLimit);
  }
  return cache;
}

const pcre2_code *compiled_pattern(const char *pattern)
{
  PatternCache &cache = pattern_cache();
  auto found = cache.codes.find(pattern);
  if (found != cache.codes.end())
    return found->second.get();
  if (cache.codes.size() >= kPatternCacheLimit)
    cache.codes.clear(); // nothing outside this file holds a code
  std::string anchored = std::string("^(?:") + pattern + ")$";
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(anchored.data()), anchored.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  return cache.codes.emplace(pattern, Code(code)).first->second.get();
}

// 1 match, 0 no match; running into the step limit (or any error) counts as no match.
bool pattern_matches(const char *pattern, const char *value)
{
  const pcre2_code *code = compiled_pattern(pattern);
  if (!code)
    return true; // an uncompilable pattern is ignored
  pcre2_match_data *data = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(value), strlen(value), 0, 0, data, pattern_cache().context);
  pcre2_match_data_free(data);
  return rc >= 0;
}

bool is_radio_named(const qb_node *node, const char *name)
{
  if (!named(node, "input") || !type_is(qb_element_get_attr(node, "type"), "radio"))
    return false;
  const char *n = qb_element_get_attr(node, "name");
  return n && strcmp(n, name) == 0;
}

// Some radio of the control's group (same name and form owner) is checked.
bool radio_group_checked(qb_node *control, qb_node *root)
{
  const char *name = qb_element_get_attr(control, "name");
  if (!name || !*name)
    return qb_element_get_attr(control, "checked") != nullptr;
  qb_node *owner = qb_form_owner(control, root);
  bool checked = false;
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_node *n, int) {
    checked = is_radio_named(n, name) && qb_element_get_attr(n, "checked") && qb_form_owner(n, root) == owner;
    return checked ? qb::WalkStep::stop : qb::WalkStep::descend;
  });
  return checked;
}

// HTML § suffering from being missing.
bool value_missing(qb_node *control, const char *value, qb_node *root)
{
  if (named(control, "input")) {
    const char *type = qb_element_get_attr(control, "type");
    if (type_is(type, "checkbox"))
      return !qb_element_get_attr(control, "checked");
    if (type_is(type, "radio"))
      return !radio_group_checked(control, root);
  }
  return !value || !*value;
}

bool email_local_char(unsigned char c)
{
  return g_ascii_isalnum(c) || (c && strchr(".!#$%&'*+/=?^_`{|}~-", c));
}

// HTML § valid e-mail address.
bool email_address_valid(std::string_view text)
{
  size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos)
    return false;
  for (size_t i = 0; i < at; i++)
    if (!email_local_char(text[i]))
      return false;
  std::string_view domain = text.substr(at + 1);
  if (domain.empty())
    return false;
  size_t label = 0;
  for (size_t i = 0; i <= domain.size(); i++) {
    if (i == domain.size() || domain[i] == '.') {
      if (label == 0 || label > 63 || domain[i - 1] == '-' || domain[i - label] == '-')
        return false;
      label = 0;
    } else if (g_ascii_isalnum(domain[i]) || domain[i] == '-') {
      label++;
    } else {
      return false;
    }
  }
  return true;
}

bool email_value_valid(const qb_node *input, const char *value)
{
  std::string_view v(value);
  if (!qb_element_get_attr(input, "multiple"))
    return email_address_valid(v);
  size_t start = 0;
  for (;;) {
    size_t comma = v.find(',', start);
    std::string_view item = qb::css::trim_ws(v.substr(start, comma == std::string_view::npos ? v.npos : comma - start));
    if (!email_address_valid(item))
      return false;
    if (comma == std::string_view::npos)
      return true;
    start = comma + 1;
  }
}

char *control_value(qb_node *element)
{
  if (named(element, "textarea"))
    return qb_node_collect_text(element);
  if (named(element, "select")) {
    qb_node *option = qb_element_get_attr(element, "multiple") ? qb_select_first_selected_option(element)
                                                               : qb_select_chosen_option(element);
    return option ? qb_option_value_dup(option) : g_strdup("");
  }
  const char *value = qb_element_get_attr(element, "value");
  return g_strdup(value ? value : "");
}

bool typed_input_valid(const qb_node *input, const char *type, const char *value)
{
  if (!*value)
    return true;
  if (type_is(type, "email"))
    return email_value_valid(input, value);
  if (type_is(type, "url"))
    return qb_url_is_valid_absolute(value);
  if (qb_input_type_has_number_value(type)) {
    double number;
    if (!qb_input_value_to_number(type, value, &number))
      return false;
    int under = 0, over = 0;
    qb_input_value_range_state(input, value, &under, &over);
    return !under && !over && !qb_input_value_step_mismatch(input, value);
  }
  return true;
}

bool length_within(const qb_node *element, const char *value)
{
  long length = g_utf8_strlen(value, -1);
  const char *min = qb_element_get_attr(element, "minlength");
  const char *max = qb_element_get_attr(element, "maxlength");
  if (min && length < qb_parse_int(min, 0, 0, 1000000))
    return false;
  // An unparsable or negative maxlength sets no limit.
  long limit = max ? qb_parse_int(max, -1, G_MININT32, G_MAXINT32) : -1;
  return limit < 0 || length <= limit;
}

bool constraints_hold(qb_node *element, const char *value)
{
  if (qb_form_control_supports_required(element) && qb_element_get_attr(element, "required") &&
      value_missing(element, value, qb_node_root(element)))
    return false;
  bool input = named(element, "input");
  const char *type = input ? qb_element_get_attr(element, "type") : nullptr;
  if (type && !typed_input_valid(element, type, value))
    return false;
  if (!*value)
    return true;
  const char *pattern = qb_element_get_attr(element, "pattern");
  if (input && qb_input_type_supports_text_constraints(type) && pattern && *pattern && !pattern_matches(pattern, value))
    return false;
  return !qb_form_control_length_limits_apply(element) || length_within(element, value);
}

} // namespace

int qb_css_is_validation_candidate(const qb_node *element)
{
  if (!is_element(element) || !(named(element, "input") || named(element, "textarea") || named(element, "select")))
    return 0;
  if (qb_element_effectively_disabled(element) || qb_form_control_readonly_bars_validation(element))
    return 0;
  if (named(element, "input")) {
    const char *type = qb_element_get_attr(element, "type");
    for (const char *barred : {"submit", "button", "reset", "image", "hidden"})
      if (type_is(type, barred))
        return 0;
  }
  return 1;
}

int qb_css_is_read_write(const qb_node *element)
{
  if (!is_element(element))
    return 0;
  bool input = named(element, "input");
  if (input || named(element, "textarea")) {
    if (input && !qb_input_type_supports_readonly(qb_element_get_attr(element, "type")))
      return 0;
    return !qb_element_get_attr(element, "readonly") && !qb_element_effectively_disabled(element);
  }
  const char *editable = qb_element_get_attr(element, "contenteditable");
  return editable && qb_ce_attr_enables(editable);
}

int qb_css_element_satisfies_constraints(qb_node *element)
{
  if (!qb_css_is_validation_candidate(element))
    return 0;
  if (qb_form_custom_validity(element))
    return 0;
  char *value = control_value(element);
  bool valid = constraints_hold(element, value ? value : "");
  g_free(value);
  return valid;
}
