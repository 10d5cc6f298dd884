// The URL record of the WHATWG URL Standard and the parser, host parser and serialiser
// that work on it. Internal to the network module (and its tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

typedef struct UIDNA UIDNA;

namespace qb::url {

enum class HostKind : uint8_t { none, domain, opaque, ipv4, ipv6, empty };

// One parsed URL. The path is kept serialised: a list path ["a", "b"] is "/a/b", an
// empty list is "", and an opaque path is its text. The strings keep their capacity
// when a record is reused, so parsing into a warm record does not allocate.
struct Record {
  std::string scheme;   // lower case, without the colon
  std::string username; // percent-encoded
  std::string password; // percent-encoded
  HostKind host_kind = HostKind::none;
  std::string host;  // serialised host (IPv6 in brackets)
  int32_t port = -1; // -1: no port (default ports are never kept)
  bool opaque_path = false;
  std::string path;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  void clear();
  bool has_host() const { return host_kind != HostKind::none; }
  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  bool cannot_have_credentials_or_port() const;
};

// Where parsing starts; the setters start in a later state ("state override").
enum class State : uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Per-thread working state: the IDNA converter and reusable scratch buffers.
struct Context {
  UIDNA *idna = nullptr;    // created on first use
  std::string input;        // the input without tabs, newlines and outer spaces
  std::string buffer;       // the parser's buffer
  std::string host_scratch; // the host parser's decoded text
  std::string host_result;  // a parsed host before it is stored in a record
  std::string idna_out;
  Context() = default;
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;
  ~Context();
};

// Special schemes' default ports; -1 for a non-special scheme and for "file".
int32_t default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// WHATWG URL § basic URL parser. Without an override, url is cleared first and the
// result is true on success. With an override the parse changes url in place; false
// means failure (the setters then leave the URL as it was where the standard says so).
bool parse(Context &ctx, std::string_view input, const Record *base, Record &url);
bool parse_with_override(Context &ctx, std::string_view input, Record &url, State override);

// WHATWG URL § host parsing: sets out/kind; false on failure.
bool parse_host(Context &ctx, std::string_view input, bool is_opaque, std::string &out, HostKind &kind);
// Domain to Unicode for display; false when ICU refuses the name.
bool domain_to_unicode(Context &ctx, std::string_view ascii, std::string &out);

// WHATWG URL § URL serialising, appended to out.
void serialize(const Record &url, std::string &out, bool exclude_fragment = false);
void serialize_path(const Record &url, std::string &out);
// The origin serialisation of the URL's origin ("null" for an opaque origin).
void serialize_origin(Context &ctx, const Record &url, std::string &out);

// The getters and setters of the URL interface, on a record.
enum class Component : uint8_t {
  href,
  protocol,
  username,
  password,
  host,
  hostname,
  port,
  pathname,
  search,
  hash,
};
void get_component(const Record &url, Component which, std::string &out);
// Returns false only where the href setter fails (the URL stays unchanged).
bool set_component(Context &ctx, Record &url, Component which, std::string_view value);

} // namespace qb::url
