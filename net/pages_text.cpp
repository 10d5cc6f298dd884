// Text helpers shared by the built-in pages, the error page and the WebSocket client.
#include "pages_text.h"

#include "qb_app.h"
#include "qb_pages.h"

#include <cstring>

namespace qb::pages {

void append_escaped(std::string &out, std::string_view text)
{
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c; break;
    }
  }
}

std::string executable_dir()
{
  const char *exe = qb_app_self_exe();
  if (!exe || !*exe)
    return ".";
  char *dir = g_path_get_dirname(exe);
  std::string result(dir);
  g_free(dir);
  return result;
}

} // namespace qb::pages

char *qb_net_url_without_userinfo(const char *url)
{
  if (!url)
    return g_strdup("");
  const char *scheme_end = std::strstr(url, "://");
  if (!scheme_end)
    return g_strdup(url);
  const char *authority = scheme_end + 3;
  size_t authority_length = std::strcspn(authority, "/?#\\");
  // The user-info ends at the last "@" of the authority (a password may hold "@"s
  // that were not percent-encoded).
  const char *at = nullptr;
  for (const char *p = authority; p < authority + authority_length; ++p)
    if (*p == '@')
      at = p;
  if (!at)
    return g_strdup(url);
  return g_strdup_printf("%.*s%s", static_cast<int>(authority - url), url, at + 1);
}
