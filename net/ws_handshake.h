// The WebSocket opening handshake (RFC 6455 § 4.1): the target of a ws: or wss: URL,
// the upgrade request and the check of the server's answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::ws {

struct Target {
  std::string connect_url;  // http(s)://host:port/ for libcurl's connect-only mode
  std::string host_header;  // host, with ":port" when the port is not the default
  std::string request_path; // path and query, never empty
  bool secure = false;
};

// NULL when url is not a ws: or wss: URL that names a host. User-info and fragment are
// dropped; they never reach the wire.
std::optional<Target> parse_target(const char *url);

struct RequestFields {
  std::string user_agent;
  std::string origin;                 // "" for none
  std::vector<std::string> protocols; // requested subprotocols
};

// A fresh Sec-WebSocket-Key: 16 random bytes in Base64.
std::string make_key();

// The upgrade request. Header values holding CR or LF are left out.
std::string build_request(const Target &target, const RequestFields &fields, std::string_view key);

// Length of the response head (through the blank line) at the start of data, or 0
// when it is not complete yet.
size_t response_head_length(std::string_view data);

struct Reply {
  long status = 0;
  std::string error; // empty when the upgrade was accepted
};

// Checks a complete response head against the key and the requested subprotocols.
Reply check_reply(std::string_view head, std::string_view key, const std::vector<std::string> &protocols);

} // namespace qb::ws
