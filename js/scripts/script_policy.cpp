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

} // namespace

bool is_mixed_content(const std::string &document_url, const std::string &url)
{
  return starts_with(document_url, "https://") && starts_with(url, "http://");
}

bool csp_allows_eval(const qb_csp *policy)
{
  return qb_csp_eval_allowed(policy) != 0;
}

bool csp_allows_script(const qb_csp *policy, const std::string &document_url, const ScriptRequest &request)
{
  const char *nonce = request.nonce.empty() ? nullptr : request.nonce.c_str();
  return qb_csp_allows_script(policy, request.url.c_str(), document_url.c_str(), nonce, !request.parser_inserted) != 0;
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
