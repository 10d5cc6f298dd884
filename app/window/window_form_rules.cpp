// Rules of form submission and file choosing that need no widgets: the URL of a GET
// submission and the patterns of a file input's "accept" text.
#include "window_input_rules.h"

namespace {

std::string_view trimmed(std::string_view text)
{
  while (!text.empty() && g_ascii_isspace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back()))
    text.remove_suffix(1);
  return text;
}

} // namespace

std::string qb_form_get_url(std::string_view action, std::string_view query)
{
  // NB: the fragment goes in every case, so that a form without values still loads
  // its action rather than only moving within the page.
  std::string url(action.substr(0, action.find('#')));
  if (query.empty())
    return url;
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += query;
  return url;
}

std::vector<FilePattern> qb_accept_patterns(const char *accept)
{
  std::vector<FilePattern> patterns;
  std::string_view rest = accept ? accept : "";
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view piece = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (piece.starts_with("."))
      patterns.push_back({false, "*" + std::string(piece)});
    else if (piece.find('/') != std::string_view::npos)
      patterns.push_back({true, std::string(piece)});
  }
  return patterns;
}
