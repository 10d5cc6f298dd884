// The patterns of a file input's "accept" text, as the file chooser filters by them.
#include "window_input_rules.h"

namespace {

// Returns a view into the caller's text, valid only as long as that text; blanks alone give an
// empty view.
std::string_view trimmed(std::string_view text)
{
  while (!text.empty() && g_ascii_isspace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back()))
    text.remove_suffix(1);
  return text;
}

} // namespace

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
