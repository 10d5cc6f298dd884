// Parsing of a Content-Security-Policy header value, or a meta element's content, into
// per-directive source lists (CSP Level 3 § 2.2.1 "parse a serialized CSP", restricted
// to the fetch directives the evaluator knows).
#include "qb_csp.h"

#include <array>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, QB_CSP_DIRECTIVE_COUNT> kDirectiveNames = {
    "default-src", "script-src", "style-src", "img-src",   "media-src",
    "connect-src", "font-src",   "frame-src", "child-src", "frame-ancestors",
};

constexpr std::string_view kWhiteSpace = " \t\n\f\r";

std::string_view trim(std::string_view text)
{
  size_t start = text.find_first_not_of(kWhiteSpace);
  if (start == std::string_view::npos)
    return {};
  size_t end = text.find_last_not_of(kWhiteSpace);
  return text.substr(start, end - start + 1);
}

int directive_index(std::string_view name)
{
  for (size_t i = 0; i < kDirectiveNames.size(); ++i)
    if (name.size() == kDirectiveNames[i].size() &&
        g_ascii_strncasecmp(name.data(), kDirectiveNames[i].data(), name.size()) == 0)
      return static_cast<int>(i);
  return -1;
}

// Calls `visit` for each token of `text` separated by a space or a tab; two
// separators in a row give an empty token.
template <typename Visit> void for_each_token(std::string_view text, Visit visit)
{
  size_t start = 0;
  for (;;) {
    size_t end = text.find_first_of(" \t", start);
    visit(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos)
      return;
    start = end + 1;
  }
}

void parse_directive(qb_csp *policy, std::string_view piece)
{
  int index = -1;
  bool first = true;
  for_each_token(piece, [&](std::string_view token) {
    if (first) {
      first = false;
      index = directive_index(token);
      if (index < 0)
        return;
      policy->present[index] = 1;
      if (!policy->sources[index])
        policy->sources[index] = g_ptr_array_new_with_free_func(g_free);
      return;
    }
    if (index < 0)
      return;
    std::string_view source = trim(token);
    if (!source.empty())
      g_ptr_array_add(policy->sources[index], g_strndup(source.data(), source.size()));
  });
}

bool names_any_directive(const qb_csp *policy)
{
  for (int present : policy->present)
    if (present)
      return true;
  return false;
}

} // namespace

qb_csp *qb_csp_add_meta_policy(const qb_csp *base, const char *content)
{
  qb_csp *policy = qb_csp_parse(content);
  if (!policy)
    return nullptr;
  // HTML § 4.2.5.3: a policy delivered by a meta element cannot restrict framing.
  policy->present[QB_CSP_FRAME_ANCESTORS] = 0;
  g_clear_pointer(&policy->sources[QB_CSP_FRAME_ANCESTORS], g_ptr_array_unref);
  if (!names_any_directive(policy)) {
    qb_csp_free(policy);
    return nullptr;
  }
  policy->base = base;
  return policy;
}

qb_csp *qb_csp_parse(const char *header)
{
  if (!header || !*header)
    return nullptr;
  auto *policy = g_new0(qb_csp, 1);
  std::string_view rest(header);
  for (;;) {
    size_t end = rest.find(';');
    std::string_view piece = trim(rest.substr(0, end));
    if (!piece.empty())
      parse_directive(policy, piece);
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  return policy;
}

void qb_csp_free(qb_csp *policy)
{
  if (!policy)
    return;
  for (GPtrArray *list : policy->sources)
    if (list)
      g_ptr_array_unref(list);
  g_free(policy);
}
