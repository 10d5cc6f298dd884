// Reading the WPT URL data: shared by the conformance test and the URL benchmark.
#pragma once

#include <cctype>
#include <string>

namespace qb::test {

// JSON escapes of lone UTF-16 surrogates become U+FFFD, as a script's string does when
// it reaches the URL parser as a USVString (the JSON reader refuses them otherwise).
inline std::string replace_lone_surrogates(const std::string &text)
{
  auto surrogate_at = [&text](size_t i, char lo, char hi) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
      return false;
    char d = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 3])));
    return (text[i + 2] == 'd' || text[i + 2] == 'D') && d >= lo && d <= hi;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.append("\\\\");
      ++i;
    } else if (surrogate_at(i, '8', 'B') && surrogate_at(i + 6, 'C', 'F')) {
      out.append(text, i, 12);
      i += 11;
    } else if (surrogate_at(i, '8', 'F')) {
      out.append("\\uFFFD");
      i += 5;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

} // namespace qb::test
