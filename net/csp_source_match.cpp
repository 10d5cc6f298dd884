// Matching one source expression against a URL (CSP Level 3 § 6.7.2): keywords,
// the "*" wildcard, scheme sources and host sources with port and path.
#include "csp_source.h"

#include <algorithm>
#include <array>

namespace qb::csp {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
  return text.size() >= suffix.size() && equal_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

// URL Standard § scheme: an ASCII letter, then letters, digits, "+", "-" or ".".
bool is_valid_scheme(std::string_view scheme)
{
  if (scheme.empty() || !g_ascii_isalpha(scheme.front()))
    return false;
  for (char c : scheme)
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.')
      return false;
  return true;
}

// CSP Level 3 § 6.7.2.8 "scheme-part match": a source scheme also admits its secure
// upgrade ("http" matches "https", "ws" matches "wss").
// NB: the cross-protocol pairs of that table ("ws" matching http and https, "wss"
// matching https) are left out: a WebSocket source does not admit documents.
bool scheme_part_matches(std::string_view source, std::string_view url)
{
  if (url.empty())
    return false;
  if (equal_ignoring_case(source, url))
    return true;
  if (equal_ignoring_case(source, "http"))
    return equal_ignoring_case(url, "https");
  if (equal_ignoring_case(source, "ws"))
    return equal_ignoring_case(url, "wss");
  return false;
}

bool wildcard_matches(std::string_view url_scheme)
{
  constexpr std::array<std::string_view, 5> kNetworkSchemes = {"http", "https", "ws", "wss", "ftp"};
  for (std::string_view scheme : kNetworkSchemes)
    if (equal_ignoring_case(url_scheme, scheme))
      return true;
  return false;
}

// "*.example.com" matches subdomains only; any other pattern the whole host.
bool host_part_matches(std::string_view pattern, std::string_view host)
{
  if (pattern.size() >= 2 && pattern.starts_with("*.")) {
    std::string_view suffix = pattern.substr(1);
    return host.size() > suffix.size() && ends_with_ignoring_case(host, suffix);
  }
  return equal_ignoring_case(pattern, host);
}

// NB: without a source port the URL must be on the default port of its own scheme.
// For a source with a scheme this is that scheme's default port, except after a
// secure upgrade ("http://host" admits https://host on 443), as CSP Level 3 § 6.7.2.9.
bool port_part_matches(std::string_view source_port, const qb_url_parts *parts)
{
  if (source_port == "*")
    return true;
  std::string_view default_port = qb_csp_default_port(parts->protocol);
  std::string_view expected = source_port.empty() ? default_port : source_port;
  std::string_view actual = *parts->port ? std::string_view(parts->port) : default_port;
  return !expected.empty() && !actual.empty() && expected == actual;
}

// A source path ending in "/" admits everything below it; any other only itself.
bool path_part_matches(std::string_view source_path, std::string_view url_path)
{
  if (source_path.empty() || source_path == "/")
    return true;
  if (url_path.empty())
    url_path = "/";
  if (source_path.ends_with('/'))
    return url_path.starts_with(source_path);
  return url_path == source_path;
}

// [scheme "://"] host [":" port] [path]
bool host_source_matches(std::string_view source, RequestUrl &url)
{
  std::string_view rest = source;
  size_t separator = source.find("://");
  if (separator != std::string_view::npos) {
    if (!scheme_part_matches(source.substr(0, separator), url.scheme()))
      return false;
    rest = source.substr(separator + 3);
  }
  const qb_url_parts *parts = url.parts();
  if (!parts)
    return false;

  size_t slash = rest.find('/');
  size_t colon = rest.find(':');
  bool has_port = colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash);
  size_t host_end = has_port ? colon : std::min(slash, rest.size());
  if (!host_part_matches(rest.substr(0, host_end), parts->hostname))
    return false;

  std::string_view port = has_port ? rest.substr(colon + 1, slash == std::string_view::npos ? slash : slash - colon - 1)
                                   : std::string_view();
  if (!port_part_matches(port, parts))
    return false;
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  return path_part_matches(path, parts->pathname);
}

bool is_scheme_source(std::string_view source)
{
  return source.ends_with(':') && is_valid_scheme(source.substr(0, source.size() - 1));
}

} // namespace

std::string_view RequestUrl::scheme() const
{
  std::string_view scheme = text_.substr(0, text_.find(':'));
  return scheme.size() < text_.size() && is_valid_scheme(scheme) ? scheme : std::string_view();
}

const qb_url_parts *RequestUrl::parts()
{
  if (!split_) {
    split_ = true;
    parts_.reset(qb_url_parts_new(text_.data()));
  }
  return parts_.get();
}

bool source_matches(std::string_view source, RequestUrl &url, const char *document_url)
{
  if (source.empty())
    return false;
  if (source == "*")
    return wildcard_matches(url.scheme());
  if (source == kSelf)
    return document_url && qb_url_same_origin(url.text().data(), document_url);
  // NB: every other quoted expression ('none', 'unsafe-inline', nonces, hashes, ...)
  // is a keyword, never a host name, even though the URL parser admits "'" in hosts.
  if (source.starts_with('\''))
    return false;
  if (is_scheme_source(source))
    return scheme_part_matches(source.substr(0, source.size() - 1), url.scheme());
  return host_source_matches(source, url);
}

} // namespace qb::csp

const char *qb_csp_default_port(const char *scheme)
{
  if (!scheme)
    return "";
  std::string_view name(scheme);
  if (name.ends_with(':'))
    name.remove_suffix(1);
  struct DefaultPort {
    std::string_view scheme;
    const char *port;
  };
  constexpr std::array<DefaultPort, 5> kPorts = {{
      {"https", "443"},
      {"wss", "443"},
      {"http", "80"},
      {"ws", "80"},
      {"ftp", "21"},
  }};
  for (const DefaultPort &entry : kPorts)
    if (qb::csp::equal_ignoring_case(name, entry.scheme))
      return entry.port;
  return "";
}

int qb_csp_source_matches(const char *source, const char *url, const char *document_url)
{
  if (!source || !url)
    return 0;
  qb::csp::RequestUrl request(url);
  return qb::csp::source_matches(source, request, document_url);
}
