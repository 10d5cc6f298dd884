// Header lists and the header rules of Fetch § HTTP header layer.
#include "header_list.h"

#include "web/web.h"

#include <glib.h>

#include <algorithm>

namespace qb::js::web {

namespace {

// A text equal to the prefix matches as well, so a header named just "sec-" falls under the "sec-"
// rule.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Whole names only; the name families that share a prefix are tested in
// is_forbidden_request_header. Letter case does not matter, since the lookup ignores it.
constexpr std::string_view kForbiddenRequestHeaders[] = {
    "accept-charset",
    "accept-encoding",
    "access-control-request-headers",
    "access-control-request-method",
    "connection",
    "content-length",
    "cookie",
    "cookie2",
    "date",
    "dnt",
    "expect",
    "host",
    "keep-alive",
    "origin",
    "referer",
    "te",
    "trailer",
    "transfer-encoding",
    "upgrade",
    "via",
};

// The essence of a MIME type: the part before ";", trimmed, lower-case.
std::string mime_essence(std::string_view value)
{
  // Without a ";" find gives npos and substr takes the whole value. "Text/Plain ; charset=utf-8"
  // becomes "text/plain".
  return ascii_lower(trim_http_whitespace(value.substr(0, value.find(';'))));
}

// Fetch § CORS-unsafe request-header byte.
bool has_unsafe_byte(std::string_view value)
{
  // The bytes are read as unsigned so that 0x80 and above pass; as signed chars they would be
  // negative and count as control bytes below 0x20. Tab is the one control byte let through.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F || std::string_view("\"():<>?@[\\]{}").find(c) != std::string_view::npos)
      return true;
  return false;
}

} // namespace

std::string ascii_lower(std::string_view text)
{
  std::string out(text);
  // g_ascii_tolower does not depend on the locale and changes A to Z only, so UTF-8 bytes stay as
  // they are.
  for (char &c : out)
    c = g_ascii_tolower(c);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
  // The views need not end in NUL, so the equal sizes are what bounds the read of both buffers.
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_token(std::string_view text)
{
  // The loop below would accept an empty text, as it finds no bad byte in it.
  if (text.empty())
    return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos)
      return false;
  return true;
}

// The result is a view into the caller's text and must not outlive it. Text made of whitespace
// alone gives an empty view.
std::string_view trim_http_whitespace(std::string_view text)
{
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && space(text.back()))
    text.remove_suffix(1);
  return text;
}

bool is_valid_value(std::string_view value)
{
  // The length 3 is needed: the literal starts with NUL, so a view measured from it would be empty
  // and nothing would be refused.
  return value.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool is_forbidden_request_header(std::string_view name)
{
  for (std::string_view forbidden : kForbiddenRequestHeaders)
    if (equals_ignoring_case(name, forbidden))
      return true;
  return starts_with_ignoring_case(name, "proxy-") || starts_with_ignoring_case(name, "sec-") ||
         starts_with_ignoring_case(name, "x-qb-");
}

bool is_forbidden_response_header(std::string_view name)
{
  return equals_ignoring_case(name, "set-cookie") || equals_ignoring_case(name, "set-cookie2");
}

bool is_cors_safelisted_method(std::string_view method)
{
  // Methods are compared with their case, unlike header names: "get" is not safelisted, "GET" is.
  return method == "GET" || method == "HEAD" || method == "POST";
}

// Fetch § CORS-safelisted request-header.
bool is_cors_safelisted_request_header(std::string_view name, std::string_view value)
{
  // The limit holds for every name and counts bytes of the value alone: 128 pass, 129 do not.
  if (value.size() > 128)
    return false;
  if (equals_ignoring_case(name, "accept"))
    return !has_unsafe_byte(value);
  if (equals_ignoring_case(name, "accept-language") || equals_ignoring_case(name, "content-language")) {
    // An empty value passes, and so does "en-US,en;q=0.5"; a byte outside ASCII does not.
    for (char c : value)
      if (!g_ascii_isalnum(c) && std::string_view(" *,-.;=").find(c) == std::string_view::npos)
        return false;
    return true;
  }
  if (equals_ignoring_case(name, "content-type")) {
    // The whole value is tested, parameters included, before the essence is looked at. A
    // multipart/form-data type whose boundary is in double quotes is therefore refused, although
    // its essence is on the list.
    if (has_unsafe_byte(value))
      return false;
    std::string essence = mime_essence(value);
    return essence == "application/x-www-form-urlencoded" || essence == "multipart/form-data" ||
           essence == "text/plain";
  }
  return false;
}

bool is_no_cors_safelisted_request_header(std::string_view name, std::string_view value)
{
  // The function called here accepts the same four names, so the name test changes nothing by
  // itself; it keeps a name added there from being let through here too.
  return (equals_ignoring_case(name, "accept") || equals_ignoring_case(name, "accept-language") ||
          equals_ignoring_case(name, "content-language") || equals_ignoring_case(name, "content-type")) &&
         is_cors_safelisted_request_header(name, value);
}

bool is_cors_safelisted_response_header(std::string_view name)
{
  for (std::string_view safe :
       {"cache-control", "content-language", "content-length", "content-type", "expires", "last-modified", "pragma"})
    if (equals_ignoring_case(name, safe))
      return true;
  return false;
}

bool HeaderList::contains(std::string_view name) const
{
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry &entry) { return equals_ignoring_case(entry.first, name); });
}

std::optional<std::string> HeaderList::get(std::string_view name) const
{
  // The optional, not the text, records whether a value was found, so an empty first value still
  // gets its separator: "" and then "b" give ", b".
  std::optional<std::string> value;
  for (const Entry &entry : entries_) {
    if (!equals_ignoring_case(entry.first, name))
      continue;
    if (value)
      *value += ", " + entry.second;
    else
      value = entry.second;
  }
  return value;
}

// Values come in list order and unjoined, which Set-Cookie needs because a cookie's own text may
// hold commas.
std::vector<std::string> HeaderList::get_all(std::string_view name) const
{
  std::vector<std::string> values;
  for (const Entry &entry : entries_)
    if (equals_ignoring_case(entry.first, name))
      values.push_back(entry.second);
  return values;
}

void HeaderList::append(std::string name, std::string value)
{
  // Fetch § append: a name already present keeps its first spelling.
  for (const Entry &entry : entries_) {
    // After append("X-A", "1"), append("x-a", "2") stores a second entry, also spelled "X-A".
    if (equals_ignoring_case(entry.first, name)) {
      name = entry.first;
      break;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
}

void HeaderList::set(std::string name, std::string value)
{
  // The predicate runs after `name` has been moved into the new entry, so it compares with a copy
  // of its own.
  std::string key = name;
  set_first(entries_, Entry(std::move(name), std::move(value)),
            [&](const Entry &entry) { return equals_ignoring_case(entry.first, key); });
}

void HeaderList::remove(std::string_view name)
{
  // `name` must not be a view into this list's own entries, because erase_if moves entries while
  // it is still comparing.
  std::erase_if(entries_, [&](const Entry &entry) { return equals_ignoring_case(entry.first, name); });
}

std::vector<HeaderList::Entry> HeaderList::sorted_and_combined() const
{
  std::vector<std::string> names;
  for (const Entry &entry : entries_) {
    // Lower-casing before the search makes "X-A" and "x-a" one name, so each name is combined
    // once.
    std::string name = ascii_lower(entry.first);
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::vector<Entry> out;
  for (const std::string &name : names) {
    if (name == "set-cookie") {
      // get_all returns copies, so moving the values out leaves the list untouched.
      for (std::string &value : get_all(name))
        out.emplace_back(name, std::move(value));
    } else {
      out.emplace_back(name, get(name).value_or(""));
    }
  }
  return out;
}

HeaderList parse_header_block(std::string_view block)
{
  HeaderList list;
  while (!block.empty()) {
    size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    // The block moves on before the line is tested, so each `continue` below makes progress. A
    // last line without LF is still read.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    size_t colon = line.find(':');
    // A status line such as "HTTP/1.1 200 OK" has no colon and is skipped here. An empty line is
    // skipped too and does not end the parse, so the block must stop before any body.
    if (line.empty() || line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos)
      continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_http_whitespace(line.substr(colon + 1));
    // The name is tested untrimmed, so "Name : x" is dropped for the space before its colon.
    if (!is_token(name) || is_forbidden_response_header(name))
      continue;
    list.append(std::string(name), std::string(value));
  }
  return list;
}

} // namespace qb::js::web
