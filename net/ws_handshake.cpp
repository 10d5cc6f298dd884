// The WebSocket opening handshake (RFC 6455 § 4.1): the target of a ws: or wss: URL,
// the upgrade request and the check of the server's answer.
#include "ws_handshake.h"

#include "qb_security.h"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qb::ws {

namespace {

// Prepares and checks the HTTP exchange that turns a connection into a WebSocket, working on
// strings only and leaving the network to the caller. parse_target splits the URL into what
// libcurl connects to and what the request names. build_request writes the request around a key
// from make_key, and response_head_length tells when the answer's head is complete. check_reply
// then needs that same key and the same protocol list, since it accepts only an answer that
// matches them.
constexpr const char *kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

struct UrlDeleter {
  void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char *text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Flags of 0 add no default port and decode nothing, so a part the URL lacks comes back as null
// and the caller picks the default. The text is libcurl's and is released with curl_free.
CurlText url_part(CURLU *url, CURLUPart part)
{
  char *value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK)
    return nullptr;
  return CurlText(value);
}

bool has_line_break(std::string_view text)
{
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string lower(std::string_view text)
{
  std::string out(text);
  for (char &c : out)
    c = g_ascii_tolower(c);
  return out;
}

std::string_view trim(std::string_view text)
{
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// True when the comma-separated list holds token (ASCII case-insensitive).
bool list_has_token(std::string_view list, std::string_view token)
{
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = trim(list.substr(0, comma));
    // The prefix comparison ignores case and the size test makes it exact, so "Upgrade" in
    // "keep-alive, Upgrade" matches "upgrade" but "upgrades" does not.
    if (g_ascii_strncasecmp(item.data(), token.data(), token.size()) == 0 && item.size() == token.size())
      return true;
    if (comma == std::string_view::npos)
      break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

struct Head {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers; // lower-case names
};

Head parse_head(std::string_view head)
{
  Head result;
  size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.1 101 Switching Protocols"
  size_t space = status_line.find(' ');
  // A malformed status line leaves status at 0, which check_reply turns down like any other value
  // than 101.
  if (status_line.rfind("HTTP/", 0) == 0 && space != std::string_view::npos)
    result.status = std::strtol(std::string(status_line.substr(space + 1, 3)).c_str(), nullptr, 10);
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    size_t colon = line.find(':');
    // Skips lines without a name, including the empty ones that the closing blank line produces.
    // line_end has already moved on, so the loop still ends.
    if (colon == std::string_view::npos || colon == 0)
      continue;
    result.headers.emplace_back(lower(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return result;
}

// The combined value of every header of that name (RFC 9110 § 5.3), or nullopt.
std::optional<std::string> header(const Head &head, std::string_view name)
{
  // name must be lower case, as parse_head stores it. "Connection: keep-alive" and "Connection:
  // Upgrade" on separate lines give "keep-alive, Upgrade", so a token is found either way.
  std::optional<std::string> value;
  for (const auto &[key, text] : head.headers) {
    if (key != name)
      continue;
    value = value ? *value + ", " + text : text;
  }
  return value;
}

// The server proves it read this request by hashing the key as sent, in its Base64 form, with the
// fixed GUID. The 20-byte SHA-1 digest becomes 28 Base64 characters.
std::string expected_accept(std::string_view key)
{
  std::string input = std::string(key) + kAcceptGuid;
  guint8 digest[20];
  gsize digest_length = sizeof digest;
  GChecksum *sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(input.data()), static_cast<gssize>(input.size()));
  g_checksum_get_digest(sha1, digest, &digest_length);
  g_checksum_free(sha1);
  char *encoded = g_base64_encode(digest, digest_length);
  std::string result(encoded);
  g_free(encoded);
  return result;
}

} // namespace

std::optional<Target> parse_target(const char *url)
{
  if (!url)
    return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // The flag lets libcurl parse schemes it was built without, so ws: and wss: do not depend on its
  // own WebSocket support. The scheme is checked below instead.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  CurlText scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  CurlText host = url_part(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host || !*host.get())
    return std::nullopt;
  Target target;
  if (g_ascii_strcasecmp(scheme.get(), "wss") == 0)
    target.secure = true;
  else if (g_ascii_strcasecmp(scheme.get(), "ws") != 0)
    return std::nullopt;
  CurlText port = url_part(parsed.get(), CURLUPART_PORT);
  const char *default_port = target.secure ? "443" : "80";
  std::string port_text = port ? port.get() : default_port;
  target.host_header = host.get();
  if (port_text != default_port)
    target.host_header += ":" + port_text;
  // libcurl sees only an http or https URL, which decides whether TLS is used. The path here is a
  // plain "/" because the real one goes into the request built by build_request.
  target.connect_url = std::string(target.secure ? "https://" : "http://") + host.get() + ":" + port_text + "/";
  CurlText path = url_part(parsed.get(), CURLUPART_PATH);
  CurlText query = url_part(parsed.get(), CURLUPART_QUERY);
  target.request_path = path && *path.get() ? path.get() : "/";
  if (query)
    target.request_path += std::string("?") + query.get();
  // Both strings are pasted unescaped into the request, where a line break would start a new
  // header line.
  if (has_line_break(target.request_path) || has_line_break(target.host_header))
    return std::nullopt;
  return target;
}

// The 16 bytes encode to 24 characters. Keep the returned text until the answer is checked,
// because expected_accept hashes it.
std::string make_key()
{
  guint8 nonce[16];
  if (!qb_security_csprng_fill(nonce, sizeof nonce))
    for (guint8 &byte : nonce)
      byte = static_cast<guint8>(g_random_int());
  char *encoded = g_base64_encode(nonce, sizeof nonce);
  std::string key(encoded);
  g_free(encoded);
  return key;
}

std::string build_request(const Target &target, const RequestFields &fields, std::string_view key)
{
  std::string request = "GET " + target.request_path + " HTTP/1.1\r\nHost: " + target.host_header + "\r\n";
  if (!fields.user_agent.empty() && !has_line_break(fields.user_agent))
    request += "User-Agent: " + fields.user_agent + "\r\n";
  request += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  request += key;
  request += "\r\nSec-WebSocket-Version: 13\r\n";
  if (!fields.origin.empty() && !has_line_break(fields.origin))
    request += "Origin: " + fields.origin + "\r\n";
  // Unusable names are dropped singly and the rest keep their order: "chat", "" and "v2" give
  // "chat, v2". The header is left out when no name remains.
  std::string protocols;
  for (const std::string &name : fields.protocols) {
    if (name.empty() || has_line_break(name))
      continue;
    protocols += (protocols.empty() ? "" : ", ") + name;
  }
  if (!protocols.empty())
    request += "Sec-WebSocket-Protocol: " + protocols + "\r\n";
  return request + "\r\n";
}

size_t response_head_length(std::string_view data)
{
  size_t end = data.find("\r\n\r\n");
  // The 4 counts the blank line in, so the result is also the offset of the first byte after the
  // head, where frames may already follow. A complete head is at least 4 long, so 0 is
  // unambiguous.
  return end == std::string_view::npos ? 0 : end + 4;
}

Reply check_reply(std::string_view head_text, std::string_view key, const std::vector<std::string> &protocols)
{
  Head head = parse_head(head_text);
  // The status is kept in the reply on failure too; success is told by the empty error alone.
  Reply reply{head.status, {}};
  auto failed = [&reply](const char *what) {
    reply.error = std::string("WebSocket handshake failed (") + what + ")";
    return reply;
  };
  if (head.status != 101) {
    reply.error = "WebSocket handshake failed (HTTP " + std::to_string(head.status) + ")";
    return reply;
  }
  std::optional<std::string> upgrade = header(head, "upgrade");
  if (!upgrade || !list_has_token(*upgrade, "websocket"))
    return failed("missing Upgrade: websocket");
  std::optional<std::string> connection = header(head, "connection");
  if (!connection || !list_has_token(*connection, "upgrade"))
    return failed("missing Connection: Upgrade");
  std::optional<std::string> accept = header(head, "sec-websocket-accept");
  // The comparison is exact because Base64 is case-sensitive. A repeated header fails as well,
  // since header() joins the values with a comma.
  if (!accept || *accept != expected_accept(key))
    return failed("bad Sec-WebSocket-Accept");
  // build_request offers no extensions, and the frame parser rejects the reserved bits that one
  // could use.
  if (header(head, "sec-websocket-extensions"))
    return failed("unrequested extension");
  std::optional<std::string> chosen = header(head, "sec-websocket-protocol");
  // No subprotocol in the answer is accepted even if some were requested; a chosen one must equal
  // a requested name, case included.
  if (chosen && std::find(protocols.begin(), protocols.end(), *chosen) == protocols.end())
    return failed("unrequested subprotocol");
  return reply;
}

} // namespace qb::ws
