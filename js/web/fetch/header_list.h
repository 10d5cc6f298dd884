// Header lists of requests and responses and the rules about header names and values
// (Fetch § HTTP header layer): tokens, forbidden names, the CORS-safelisted ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::js::web {

// RFC 9110 token: printable ASCII without separators.
bool is_token(std::string_view text);
// Leading and trailing HTTP whitespace (tab, LF, CR, space) removed.
std::string_view trim_http_whitespace(std::string_view text);
// A header value holds no NUL, CR or LF.
bool is_valid_value(std::string_view value);
// Names a script may not set on a request: the fixed table, "proxy-" and "sec-" names,
// and "x-qb-" names (the network layer reads those as instructions).
bool is_forbidden_request_header(std::string_view name);
// Set-Cookie and Set-Cookie2, which a script never sees.
bool is_forbidden_response_header(std::string_view name);
bool is_cors_safelisted_method(std::string_view method);
bool is_cors_safelisted_request_header(std::string_view name, std::string_view value);
// Accept, Accept-Language, Content-Language and a safelisted Content-Type.
bool is_no_cors_safelisted_request_header(std::string_view name, std::string_view value);
bool is_cors_safelisted_response_header(std::string_view name);
bool equals_ignoring_case(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);

class HeaderList {
public:
  using Entry = std::pair<std::string, std::string>; // name as written, value

  const std::vector<Entry> &entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view name) const;
  // The values of `name` joined by ", "; nullopt when absent.
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> get_all(std::string_view name) const;
  void append(std::string name, std::string value);
  // Replaces the first entry of `name` and drops the others (appends when absent).
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  // Fetch § sort and combine: lower-case names in order, values of one name joined,
  // except Set-Cookie, which stays one entry per value.
  std::vector<Entry> sorted_and_combined() const;

private:
  std::vector<Entry> entries_;
};

// The lines "Name: value" of a raw header block (CR LF or LF ends each; continuation
// and malformed lines are skipped), Set-Cookie lines dropped.
HeaderList parse_header_block(std::string_view block);

} // namespace qb::js::web
