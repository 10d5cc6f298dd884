// Text rules of the window that need no widgets: address-bar text to URL, the
// Refresh value, download names, raw tag attributes, titles and screenshot names.
#include "qb_config.h"
#include "window/window_internal.h"

#include <cstring>
#include <string_view>

namespace {

// Used when the config names no search engine or an empty one; qb_window_search_url replaces the
// "%s" with the escaped query.
constexpr const char *kDefaultSearch = "https://duckduckgo.com/html/?q=%s";
// A Refresh delay above this many seconds waits this long.
constexpr int kMaxRefreshSeconds = 600;

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_html_space(char c)
{
  return is_blank(c) || c == '\f';
}

std::string_view trim_blanks(std::string_view text)
{
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// "scheme://..." with a scheme of letters, digits, "+", "-" and ".".
bool has_scheme_with_slashes(std::string_view text)
{
  size_t i = 0;
  while (i < text.size() && (g_ascii_isalnum(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    i++;
  return i < text.size() && text.substr(i).starts_with("://");
}

// Decides which scheme qb_window_url_from_input puts in front: Dotted gets https and WithPort gets
// http.
enum class HostForm { NotHost, Dotted, WithPort };

// The host of "host:port" (a port of 1 to 5 digits); empty without a port.
std::string_view host_before_port(std::string_view head)
{
  // The last colon counts, so "[::1]:8080" splits into "[::1]" and "8080". A bare "[::1]" yields
  // the port "1]", which fails the digit test below.
  size_t colon = head.rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    return {};
  std::string_view port = head.substr(colon + 1);
  if (port.empty() || port.size() > 5)
    return {};
  for (char c : port)
    if (!g_ascii_isdigit(c))
      return {};
  return head.substr(0, colon);
}

// A host that names the machine or the local network by address or plain name:
// "localhost", an IPv4 or bracketed IPv6 literal, or a name without dots.
bool is_local_style_host(std::string_view host)
{
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return true;
  int groups = 1, digits = 0;
  bool dotted_quad = true, plain_name = true;
  for (char c : host) {
    if (c == '.') {
      dotted_quad = dotted_quad && digits > 0;
      groups++, digits = 0;
      plain_name = false;
    } else {
      // Once dotted_quad is false the short circuit stops counting digits, which no longer matter
      // then.
      dotted_quad = dotted_quad && g_ascii_isdigit(c) && ++digits <= 3;
      plain_name = plain_name && (g_ascii_isalnum(c) || c == '-');
    }
  }
  // The last group has no dot after it, so its digits are checked here. An empty host would pass
  // as a plain name; host_form rules that out before calling.
  return plain_name || (dotted_quad && groups == 4 && digits > 0);
}

// What the text before its first "/", "?" or "#" looks like: a dotted host name, a
// local server with a port ("localhost:8080", "127.0.0.1:8123"), or neither (a blank
// anywhere before: neither).
HostForm host_form(std::string_view text)
{
  size_t end = text.find_first_of("/?#");
  std::string_view head = text.substr(0, end);
  if (head.find_first_of(" \t") != std::string_view::npos)
    return HostForm::NotHost;
  // Only a local-style host takes the WithPort branch: "example.com:8080" goes on to the dot test
  // and becomes Dotted, while "localhost" without a port has neither and becomes NotHost.
  std::string_view host = host_before_port(head);
  if (!host.empty() && is_local_style_host(host))
    return HostForm::WithPort;
  return head.find('.') != std::string_view::npos ? HostForm::Dotted : HostForm::NotHost;
}

} // namespace

char *qb_window_search_url(const char *text)
{
  // Reserved and non-ASCII bytes are escaped too, so "a&b c" becomes "a%26b%20c" and cannot add a
  // parameter to the search URL.
  char *escaped = g_uri_escape_string(text, nullptr, FALSE);
  const qb_config *config = qb_config_get();
  const char *tmpl = config && config->search_engine && *config->search_engine ? config->search_engine : kDefaultSearch;
  // The template is never used as a format string itself: the text before and after the first "%s"
  // is copied as it is, so other percent signs in it survive. Without a slot the query goes at the
  // end. The caller frees the result.
  const char *slot = strstr(tmpl, "%s");
  char *url = slot ? g_strdup_printf("%.*s%s%s", static_cast<int>(slot - tmpl), tmpl, escaped, slot + 2)
                   : g_strconcat(tmpl, escaped, nullptr);
  g_free(escaped);
  return url;
}

namespace {

std::string_view skip_html_space(std::string_view text)
{
  while (!text.empty() && is_html_space(text.front()))
    text.remove_prefix(1);
  return text;
}

// A name is safe to save under: no separators or control characters, no leading dots.
std::string safe_file_name(std::string name)
{
  // The cast matters where char is signed: bytes of UTF-8 names would otherwise be negative, count
  // as below 0x20 and turn into "_".
  for (char &c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '_';
  // Runs after the replacement, so "../a" becomes ".._a" and then "_a". A name of nothing but dots
  // ends up empty, which makes qb_download_file_name try its next candidate.
  size_t dots = name.find_first_not_of('.');
  name.erase(0, dots == std::string::npos ? name.size() : dots);
  return name;
}

std::string percent_decoded(std::string_view text)
{
  std::string raw(text);
  // GLib returns null for a malformed escape or an escaped NUL; the raw text is then kept, as with
  // "100%.txt". Decoding can produce a "/" from "%2F", so safe_file_name has to run after this.
  char *decoded = g_uri_unescape_string(raw.c_str(), nullptr);
  std::string result = decoded ? decoded : raw;
  g_free(decoded);
  return result;
}

std::string_view cut_at_semicolon(std::string_view value)
{
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

// The name of filename*= (charset'language'value), decoded; "" without one.
std::string extended_file_name(std::string_view disposition)
{
  size_t at = disposition.find("filename*=");
  if (at == std::string_view::npos)
    return {};
  std::string_view value = disposition.substr(at + strlen("filename*="));
  size_t first = value.find('\'');
  size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
  // A second quote behind the ";" belongs to a later parameter and is ignored. For
  // "UTF-8''a%20b.txt; size=3" the quotes are at 5 and 6, the value starts at 7, and the result is
  // "a b.txt". The charset is not used for any conversion.
  if (second != std::string_view::npos && second < value.find(';'))
    value.remove_prefix(second + 1);
  return percent_decoded(cut_at_semicolon(value));
}

std::string plain_file_name(std::string_view disposition)
{
  // Does not match "filename*=", because the "*" stands before the "=".
  size_t at = disposition.find("filename=");
  if (at == std::string_view::npos)
    return {};
  std::string_view value = disposition.substr(at + strlen("filename="));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  // A quoted name may contain ";", so it ends at the closing quote instead, or at the end of the
  // text when there is none.
  if (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
    return std::string(value.substr(0, value.find('"')));
  }
  return std::string(cut_at_semicolon(value));
}

std::string url_file_name(std::string_view url)
{
  url = url.substr(0, url.find_first_of("?#"));
  size_t slash = url.rfind('/');
  return percent_decoded(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

} // namespace

char *qb_window_url_from_input(const char *text)
{
  if (!text)
    return nullptr;
  std::string_view trimmed = trim_blanks(text);
  if (trimmed.empty())
    return nullptr;
  // Pasted text may be broken over lines; the pieces are joined without a gap. The joined text
  // holds none of these characters, so the call to itself happens once at most.
  if (trimmed.find_first_of("\t\r\n") != std::string_view::npos) {
    std::string joined;
    for (char c : trimmed)
      if (c != '\t' && c != '\r' && c != '\n')
        joined += c;
    return qb_window_url_from_input(joined.c_str());
  }
  std::string input(trimmed);
  if (input.size() > 5 && g_ascii_strncasecmp(input.c_str(), "about:", 6) == 0)
    return g_strdup(input.c_str());
  if (has_scheme_with_slashes(input))
    return g_strdup(input.c_str());
  switch (host_form(input)) {
  case HostForm::Dotted:
    return g_strconcat("https://", input.c_str(), nullptr);
  case HostForm::WithPort:
    // A name with a port is a local server, which rarely speaks TLS.
    return g_strconcat("http://", input.c_str(), nullptr);
  case HostForm::NotHost:
    break;
  }
  if (input.front() == '/')
    return g_strconcat("https://", input.c_str(), nullptr);
  return qb_window_search_url(input.c_str());
}

// Returns false when the content has no leading delay. True with a null *target means a delay
// without a URL. "5; url='/next'" gives 5 and "/next"; the caller frees *target.
bool qb_meta_refresh_parse(const char *content, int *delay_seconds, char **target)
{
  *delay_seconds = 0;
  *target = nullptr;
  std::string_view text = skip_html_space(content ? content : "");
  if (text.empty() || (!g_ascii_isdigit(text.front()) && text.front() != '.'))
    return false;
  int delay = 0;
  while (!text.empty() && g_ascii_isdigit(text.front())) {
    // Capping at every digit keeps the number from overflowing: "700" goes 7, 70, 600 and stays
    // there, while the remaining digits are still consumed.
    if (delay < kMaxRefreshSeconds)
      delay = std::min(kMaxRefreshSeconds, delay * 10 + (text.front() - '0'));
    text.remove_prefix(1);
  }
  // A fraction is dropped, so "2.9" waits 2 seconds and ".5" waits 0.
  while (!text.empty() && (g_ascii_isdigit(text.front()) || text.front() == '.'))
    text.remove_prefix(1);
  text = skip_html_space(text);
  if (!text.empty() && (text.front() == ',' || text.front() == ';'))
    text = skip_html_space(text.substr(1));
  *delay_seconds = delay;
  if (text.empty())
    return true;
  // The prefix is removed only when "=" follows; otherwise it is part of the address, as in "5;
  // urls.html".
  if (text.size() >= 3 && g_ascii_strncasecmp(text.data(), "url", 3) == 0) {
    std::string_view after = skip_html_space(text.substr(3));
    if (!after.empty() && after.front() == '=')
      text = skip_html_space(after.substr(1));
  }
  std::string_view value;
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    char quote = text.front();
    text.remove_prefix(1);
    value = text.substr(0, text.find(quote));
  } else {
    value = text;
    while (!value.empty() && is_html_space(value.back()))
      value.remove_suffix(1);
  }
  // An empty value, as in "5; url=", leaves *target null.
  if (!value.empty())
    *target = g_strndup(value.data(), value.size());
  return true;
}

char *qb_download_file_name(const char *content_disposition, const char *url)
{
  std::string_view disposition = content_disposition ? content_disposition : "";
  // In order of preference, and judged after clean-up: with filename=".." the second candidate
  // becomes empty, so the URL's last segment is used.
  for (const std::string &candidate :
       {extended_file_name(disposition), plain_file_name(disposition), url_file_name(url ? url : "")}) {
    std::string name = safe_file_name(candidate);
    if (!name.empty())
      return g_strdup(name.c_str());
  }
  return g_strdup("download");
}

char *qb_raw_html_attr_value(const char *start, const char *end, const char *name)
{
  std::string_view tag(start, static_cast<size_t>(end - start));
  std::string_view key(name);
  // The strict "<" leaves at least one byte after the name for the "=" and keeps the comparison
  // inside the tag, which need not end in a NUL.
  for (size_t p = 0; p + key.size() < tag.size(); p++) {
    if (g_ascii_strncasecmp(tag.data() + p, name, key.size()) != 0)
      continue;
    std::string_view rest = tag.substr(p + key.size());
    while (!rest.empty() && is_blank(rest.front()))
      rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=')
      continue;
    rest.remove_prefix(1);
    while (!rest.empty() && is_blank(rest.front()))
      rest.remove_prefix(1);
    if (rest.empty())
      return nullptr;
    if (rest.front() == '"' || rest.front() == '\'') {
      char quote = rest.front();
      rest.remove_prefix(1);
      rest = rest.substr(0, rest.find(quote));
    } else {
      // NB: a "/" belongs to an unquoted value (href=/a/b.css); only white space
      // and the tag's end close it.
      size_t stop = 0;
      while (stop < rest.size() && !is_blank(rest[stop]) && rest[stop] != '>')
        stop++;
      rest = rest.substr(0, stop);
    }
    // An empty quoted value gives "", while null means that no value was found. The copy is the
    // caller's to free.
    return g_strndup(rest.data(), rest.size());
  }
  return nullptr;
}

std::string qb_window_collapse_title(const char *text)
{
  std::string out;
  bool in_space = true; // drops leading white space
  for (const char *p = text ? text : ""; *p; p++) {
    if (is_html_space(*p)) {
      // Only the first white space of a run is written, so "  a \n b " becomes "a b " here and one
      // pop at the end is enough.
      if (!in_space)
        out += ' ';
      in_space = true;
    } else {
      out += *p;
      in_space = false;
    }
  }
  if (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

std::string qb_screenshot_file_name(const char *path, bool repeating, int counter)
{
  if (!repeating)
    return path;
  std::string_view text(path);
  size_t dot = text.rfind('.');
  char number[16];
  // Three digits are a minimum width: "shot.png" with counter 7 becomes "shot-007.png", as does
  // "shot" without an extension.
  g_snprintf(number, sizeof number, "-%03d", counter);
  if (dot == std::string_view::npos)
    return std::string(text) + number + ".png";
  return std::string(text.substr(0, dot)) + number + std::string(text.substr(dot));
}
