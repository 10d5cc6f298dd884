// The browser's own page for a load that failed: a transport error or an HTTP error
// status becomes one of a fixed set of explanations with the URL, a technical detail
// and actions to try again, go back or go to the start page.
#include "pages_text.h"
#include "qb_pages.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Builds a complete, script-free HTML document for a failed load and returns it as a newly
// allocated string. The error text or, when that is empty, the HTTP status is first reduced to an
// ErrorKind, whose numeric value then picks the entry with the icon, title and summary. The
// helpers append to one shared string in a fixed order (head, URL, detail, actions), and they
// depend on it: the card opened by the head is closed only by the constant tail that the actions
// append. Text and URLs from the caller are escaped on their way in, while the style sheet, the
// tail and the icons go in as they are.
struct ErrorPageEntry {
  const char *icon; // inserted unescaped
  const char *title; // also the heading
  const char *summary;
};

// The numeric value of each kind is its index into kEntries, so the order here is part of the
// lookup. A new kind needs its entry at the same position in that table, and the array size has to
// grow with it.
enum class ErrorKind {
  NameResolution,
  Refused,
  TimedOut,
  Tls,
  MalformedUrl,
  Network,
  Unauthorized,
  Forbidden,
  NotFound,
  Gone,
  TooManyRequests,
  InternalServerError,
  BadGateway,
  ServiceUnavailable,
  GatewayTimeout,
  OtherServerError,
  OtherClientError,
  Other,
};

// Entries stand in ErrorKind order; nothing checks this at compile time. NotFound, for example,
// has the value 8 and so selects the ninth entry, "Page not found". An entry inserted or moved on
// its own would give every kind between the old and new places the wrong text.
constexpr std::array<ErrorPageEntry, 18> kEntries = {{
    {"🔍", "Server address not found",
     "Quillembrook couldn't look up the host name. The address may be mistyped, or your DNS resolver isn't "
     "responding."},
    {"🚫", "Server refused the connection",
     "The host is reachable but no service is listening on that port, or it actively closed the connection."},
    {"⌛", "The connection timed out",
     "The server didn't respond within the allowed time. It may be overloaded or temporarily unreachable."},
    {"🔒", "Secure connection failed",
     "Quillembrook couldn't establish a trustworthy TLS connection. The certificate may be invalid, expired, or "
     "self-signed."},
    {"📝", "That address looks malformed",
     "The URL couldn't be parsed. Check for typos, missing slashes, or an unsupported scheme."},
    {"📡", "Can't reach the network",
     "Quillembrook couldn't connect to any server. Your device may be offline, or a firewall is blocking outbound "
     "traffic."},
    {"🔐", "Authentication required",
     "The server needs credentials Quillembrook doesn't have. Sign in elsewhere first, or try a different URL."},
    {"🚪", "Access denied", "The server understood the request but refused to share this resource with us."},
    {"🗺", "Page not found",
     "The server is reachable, but it has no resource at that URL. The link may be outdated or the page may have "
     "moved."},
    {"🪦", "This page is gone", "The server is telling us the resource has been permanently removed."},
    {"🌊", "Too many requests", "The server is throttling us. Wait a moment and try again."},
    {"💥", "Server error",
     "The server hit an internal error processing this request. Nothing to do on our end — try again later."},
    {"🪢", "Bad gateway", "An upstream server returned an invalid response. The site's infrastructure may be misconfigured."},
    {"🛠", "Service unavailable",
     "The server is temporarily refusing requests, usually because it is overloaded or down for maintenance."},
    {"⏱", "Gateway timeout", "An upstream server didn't answer in time."},
    {"⚠", "Server error", "The server reported a failure handling this request."},
    {"⚠", "Request rejected", "The server didn't accept this request."},
    {"⚠", "Couldn't load page", "Something went wrong fetching this URL."},
}};

// Plain substring search that respects case, so a needle must be spelled as it appears in the
// error text. One hit is enough.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles)
{
  for (std::string_view needle : needles)
    if (text.find(needle) != std::string_view::npos)
      return true;
  return false;
}

// The error text decides when there is one (first match wins), else the status.
ErrorKind classify(long status, std::string_view error)
{
  // With an error text the status is not looked at: a text that matches no needle gives Network
  // even if the status is 404. The order of the tests matters when a text fits several: "SSL
  // connection timed out" contains "imed out" and becomes TimedOut before the TLS test is reached.
  if (!error.empty()) {
    if (contains_any(error, {"Could not resolve", "resolve host", "name resolution"}))
      return ErrorKind::NameResolution;
    if (contains_any(error, {"Connection refused", "refused"}))
      return ErrorKind::Refused;
    // Leaving off the first letter lets one needle match both "Timed out" and "timed out".
    if (contains_any(error, {"imed out", "Timeout"}))
      return ErrorKind::TimedOut;
    if (contains_any(error, {"SSL", "TLS", "certificate"}))
      return ErrorKind::Tls;
    if (contains_any(error, {"URL", "Protocol", "malformed"}))
      return ErrorKind::MalformedUrl;
    // Any other non-empty error text counts as a general network failure.
    return ErrorKind::Network;
  }
  switch (status) {
  case 401: return ErrorKind::Unauthorized;
  case 403: return ErrorKind::Forbidden;
  case 404: return ErrorKind::NotFound;
  case 410: return ErrorKind::Gone;
  case 429: return ErrorKind::TooManyRequests;
  case 500: return ErrorKind::InternalServerError;
  case 502: return ErrorKind::BadGateway;
  case 503: return ErrorKind::ServiceUnavailable;
  case 504: return ErrorKind::GatewayTimeout;
  default: break;
  }
  // The ranges come after the switch so that statuses with their own entry keep it: 503 has
  // already returned, while 501 ends up here as OtherServerError and 418 below as
  // OtherClientError. Anything outside 400 to 599, such as 0 or 302, becomes Other.
  if (status >= 500 && status <= 599)
    return ErrorKind::OtherServerError;
  if (status >= 400 && status <= 499)
    return ErrorKind::OtherClientError;
  return ErrorKind::Other;
}

constexpr std::string_view kStyle =
    "body{font-family:system-ui,-apple-system,\"Segoe UI\",Helvetica,Arial,sans-serif;background:#f5f5f8;"
    "color:#1b1b22;margin:0;padding:0;min-height:100vh;display:flex;align-items:center;justify-content:center}"
    ".card{background:#ffffff;border:1px solid #e3e3e8;border-radius:10px;box-shadow:0 4px 24px rgba(0,0,0,0.06);"
    "padding:36px 40px;max-width:640px;margin:32px 16px;line-height:1.5}"
    ".icon{font-size:48px;line-height:1;margin-bottom:14px}"
    "h1{font-size:22px;margin:0 0 12px 0;color:#1b1b22}"
    "p.summary{font-size:16px;color:#33333d;margin:0 0 16px 0}"
    ".url{font-family:ui-monospace,\"SF Mono\",Menlo,Consolas,monospace;background:#f0f0f4;border:1px solid #e3e3e8;"
    "border-radius:6px;padding:8px 12px;font-size:13px;color:#444;overflow-wrap:anywhere;word-break:break-all;"
    "margin:0 0 16px 0}"
    ".detail{font-family:ui-monospace,\"SF Mono\",Menlo,Consolas,monospace;font-size:12px;color:#666;"
    "margin:0 0 24px 0;overflow-wrap:anywhere;word-break:break-all}"
    ".actions{display:flex;flex-wrap:wrap;gap:10px}"
    ".btn{display:inline-block;padding:9px 16px;border-radius:6px;text-decoration:none;font-size:14px;"
    "font-weight:500;border:1px solid transparent;cursor:pointer;font-family:inherit}"
    ".btn.primary{background:#3a63d0;color:#ffffff;border-color:#3a63d0}"
    ".btn.primary:hover{background:#2f55c2}"
    ".btn.secondary{background:#ffffff;color:#1b1b22;border-color:#d0d0d8}"
    ".btn.secondary:hover{background:#f5f5f8}"
    ".tips{margin-top:24px;padding-top:18px;border-top:1px solid #ececf0;color:#555;font-size:13px}"
    ".tips ul{margin:8px 0 0 0;padding-left:20px}"
    ".tips li{margin:3px 0}";

// Begins inside the still open actions block, adds the last link, then closes that block, the
// tips, the card and the document. Nothing may be appended after it.
constexpr std::string_view kTail =
    "<a class=\"btn secondary\" href=\"about:start\">Start page</a></div><div class=\"tips\"><strong>What to "
    "try:</strong><ul><li>Double-check the address bar for typos.</li><li>Make sure your internet connection is "
    "working.</li><li>Reload the page in a moment — temporary outages do happen.</li></ul></div></div></body></html>";

void append_escaped_url(std::string &out, const char *url)
{
  // The URL passes through this call both where it is displayed and where it becomes a link
  // target, so the two always agree. The returned string belongs to this function and is freed
  // once its escaped copy is in the output.
  char *shown = qb_net_url_without_userinfo(url);
  qb::pages::append_escaped(out, shown);
  g_free(shown);
}

void append_head(std::string &out, const ErrorPageEntry &entry)
{
  out += "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
  qb::pages::append_escaped(out, entry.title);
  out += " — Quillembrook</title><style>";
  out += kStyle;
  out += "</style></head><body><div class=\"card\"><div class=\"icon\">";
  // Comes from the constant table, never from the caller, which is why it can skip the escaping.
  out += entry.icon;
  out += "</div><h1>";
  qb::pages::append_escaped(out, entry.title);
  out += "</h1><p class=\"summary\">";
  qb::pages::append_escaped(out, entry.summary);
  out += "</p>";
}

void append_detail(std::string &out, long status, std::string_view error)
{
  // The error text takes precedence, matching the choice made in classify. With no text and a
  // status of 0 or less the paragraph is left out altogether.
  if (!error.empty()) {
    out += "<p class=\"detail\">Technical detail: ";
    qb::pages::append_escaped(out, error);
    out += "</p>";
  } else if (status > 0) {
    out += "<p class=\"detail\">HTTP status: " + std::to_string(status) + "</p>";
  }
}

// NB: error pages run no scripts, so every action is a plain link; "Go back" leads to
// the page shown before the failed load and is left out when there is none.
void append_actions(std::string &out, const char *url, const char *back_url)
{
  out += "<div class=\"actions\">";
  // No retry link for a missing or empty URL, nor for one that starts with "about:" in lower case.
  if (url && *url && std::strncmp(url, "about:", 6) != 0) {
    out += "<a class=\"btn primary\" href=\"";
    append_escaped_url(out, url);
    out += "\">Try again</a>";
  }
  if (back_url && *back_url) {
    out += "<a class=\"btn secondary\" href=\"";
    append_escaped_url(out, back_url);
    out += "\">Go back</a>";
  }
  // Must run even when neither link above was added, since it closes the block opened at the top
  // of this function.
  out += kTail;
}

} // namespace

char *qb_build_error_page_with_back(const char *url, long status, const char *error, const char *back_url)
{
  // A null error is treated like an empty one, which lets the status decide. The view does not
  // copy, so the caller's string has to stay valid during the call.
  std::string_view error_text = error ? error : "";
  const ErrorPageEntry &entry = kEntries[static_cast<size_t>(classify(status, error_text))];
  std::string out;
  // Only saves reallocations while the page grows; a longer page is still built in full.
  out.reserve(4096);
  append_head(out, entry);
  out += "<p class=\"url\">";
  if (url && *url)
    append_escaped_url(out, url);
  else
    out += "(no URL)";
  out += "</p>";
  append_detail(out, status, error_text);
  append_actions(out, url, back_url);
  // The copy outlives the local string; the caller owns it and releases it with g_free.
  return g_strndup(out.data(), out.size());
}

char *qb_build_error_page(const char *url, long status, const char *error)
{
  // Without a back URL the page has no "Go back" link.
  return qb_build_error_page_with_back(url, status, error, nullptr);
}
