// Mixed content, CSP and MIME rules for scripts.
#include "script_policy.h"

#include <glib.h>

#include <cstring>
#include <string_view>

namespace qb::js {

namespace {

bool starts_with(const std::string &text, std::string_view prefix)
{
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The list that governs scripts: script-src, else default-src.
const GPtrArray *script_sources(const qb_csp *policy)
{
  if (policy->present[QB_CSP_SCRIPT_SRC])
    return policy->sources[QB_CSP_SCRIPT_SRC];
  if (policy->present[QB_CSP_DEFAULT_SRC])
    return policy->sources[QB_CSP_DEFAULT_SRC];
  return nullptr;
}

// The governing list holds the keyword (a policy without one holds nothing).
bool holds_keyword(const qb_csp *policy, const char *keyword)
{
  const GPtrArray *list = policy ? script_sources(policy) : nullptr;
  for (guint i = 0; list && i < list->len; i++)
    if (g_ascii_strcasecmp(static_cast<const char *>(g_ptr_array_index(list, i)), keyword) == 0)
      return true;
  return false;
}

} // namespace

bool is_mixed_content(const std::string &document_url, const std::string &url)
{
  return starts_with(document_url, "https://") && starts_with(url, "http://");
}

bool csp_allows_eval(const qb_csp *policy)
{
  return !policy || !(policy->present[QB_CSP_SCRIPT_SRC] || policy->present[QB_CSP_DEFAULT_SRC]) ||
         holds_keyword(policy, "'unsafe-eval'");
}

bool csp_strict_dynamic(const qb_csp *policy)
{
  return holds_keyword(policy, "'strict-dynamic'");
}

bool csp_allows_script(const qb_csp *policy, const std::string &document_url, const ScriptRequest &request)
{
  if (!policy)
    return true;
  if (!request.parser_inserted && csp_strict_dynamic(policy))
    return true;
  const char *nonce = request.nonce.empty() ? nullptr : request.nonce.c_str();
  return qb_csp_allows_with_nonce(policy, QB_CSP_SCRIPT_SRC, request.url.c_str(), document_url.c_str(), nonce);
}

bool is_javascript_mime(const char *content_type)
{
  static const char *const kTypes[] = {
      "application/ecmascript", "application/javascript", "application/x-ecmascript", "application/x-javascript",
      "text/ecmascript",        "text/javascript",        "text/javascript1.0",       "text/javascript1.1",
      "text/javascript1.2",     "text/javascript1.3",     "text/javascript1.4",       "text/javascript1.5",
      "text/jscript",           "text/livescript",        "text/x-ecmascript",        "text/x-javascript",
  };
  if (!content_type)
    return false;
  std::string_view text(content_type);
  text = text.substr(0, text.find(';'));
  while (!text.empty() && g_ascii_isspace(text.back()))
    text.remove_suffix(1);
  while (!text.empty() && g_ascii_isspace(text.front()))
    text.remove_prefix(1);
  for (const char *type : kTypes)
    if (text.size() == strlen(type) && g_ascii_strncasecmp(text.data(), type, text.size()) == 0)
      return true;
  return false;
}

} // namespace qb::js
