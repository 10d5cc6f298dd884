// Built-in "about:" pages: blank, the start page and the licence page.
#include "pages_text.h"
#include "qb_pages.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Builds the HTML for "about:" URLs. qb_net_about_page picks a page by the name after the colon;
// the start page is a template whose logo placeholder is filled in, and the licence page wraps the
// installed text, escaped, in fixed markup. Each page comes back as a freshly allocated string
// that the caller releases with g_free.
constexpr std::string_view kLogoPlaceholder = "__QB_LOGO_URI__";

// The image's src must hold kLogoPlaceholder letter for letter, or start_page finds nothing to
// replace.
constexpr std::string_view kStartTemplate =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillembrook</title><style>"
    "html,body{background:#ffffff;color:#111111;font-family:system-ui,-apple-system,\"Segoe UI\",Helvetica,Arial,"
    "sans-serif;margin:0;min-height:100%}"
    ".wrap{max-width:720px;margin:9vh auto 0 auto;padding:0 24px 48px 24px;text-align:center}"
    ".logo{display:block;width:128px;height:128px;border-radius:18px;margin:0 auto 1.0em auto}"
    ".title{font-size:2.2em;font-weight:600;letter-spacing:0.5px}"
    ".tagline{color:#666666;font-style:italic;margin-bottom:3.4em}"
    ".search{display:flex;justify-content:center;align-items:center;gap:18px;max-width:560px;margin:0 auto 5.5em "
    "auto;font-size:1.15em}"
    ".search input,.search button{border:none;padding:0;margin:0;background:none;font:inherit}"
    ".search input{width:320px;text-align:left}"
    ".footer{color:#888888;font-size:0.85em}"
    ".footer a{color:#3a63d0}"
    "</style></head><body><div class=\"wrap\">"
    "<img class=\"logo\" alt=\"Quillembrook\" src=\"__QB_LOGO_URI__\">"
    "<div class=\"title\">Quillembrook</div>"
    "<div class=\"tagline\">Quillembrook is a fine web browser</div>"
    "<form class=\"search\" method=\"get\" action=\"https://duckduckgo.com/html/\">"
    "<input type=\"text\" name=\"q\" size=\"24\" autofocus placeholder=\"Search DuckDuckGo\">"
    "<button type=\"submit\">Search</button></form>"
    "<p class=\"footer\"><a href=\"about:license\">License</a> &middot; "
    "<a href=\"https://quillembrook.org/\">quillembrook.org</a></p>"
    "</div></body></html>";

// Left open inside the pre element; qb_net_license_page_for adds the text and the closing tags.
constexpr std::string_view kLicenseHead =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillembrook Source License</title><style>"
    "body{font-family:system-ui,-apple-system,\"Segoe UI\",Helvetica,Arial,sans-serif;max-width:780px;"
    "margin:2em auto;padding:0 24px;color:#111;line-height:1.5}"
    "pre{white-space:pre-wrap;overflow-wrap:break-word;word-wrap:break-word;font-family:ui-monospace,\"SF Mono\","
    "Menlo,Consolas,monospace;font-size:0.95em;background:#f7f7f9;border:1px solid #e3e3e8;border-radius:6px;"
    "padding:1em 1.2em}"
    ".nav{color:#666;font-size:0.9em;margin-bottom:1.5em}"
    ".nav a{color:#3a63d0}"
    "</style></head><body><p class=\"nav\"><a href=\"about:start\">&larr; Start page</a></p>"
    "<h1>Quillembrook Source License</h1><pre>";

constexpr const char *kMissingLicense =
    "<!doctype html><meta charset=utf-8><title>Quillembrook License</title><p>License.md is missing from the install — "
    "reinstall the package or copy <code>License.md</code> next to the binary.</p>";

// Tried in this order against the executable's folder: from /usr/bin the second entry reaches
// /usr/share/quillembrook/License.md. The closing nullptr ends the search loop.
const char *const kLicensePaths[] = {"share/quillembrook/License.md", "../share/quillembrook/License.md",
                                     "../../License.md", "License.md", nullptr};

char *start_page()
{
  std::string page(kStartTemplate);
  const char *logo = qb_net_logo_uri();
  // The search resumes behind the inserted URI, so the URI's own text is not scanned for the
  // placeholder.
  for (size_t at = page.find(kLogoPlaceholder); at != std::string::npos;
       at = page.find(kLogoPlaceholder, at + std::strlen(logo)))
    page.replace(at, kLogoPlaceholder.size(), logo);
  return g_strndup(page.data(), page.size());
}

char *license_page()
{
  gsize length = 0;
  // Null when no candidate could be read, which leads to the missing-licence page.
  char *text = qb_net_read_install_file(kLicensePaths, &length);
  // NB: the text is treated as NUL-terminated, so a stray NUL byte ends it early.
  char *page = qb_net_license_page_for(text);
  g_free(text);
  return page;
}

} // namespace

// Null gives kMissingLicense, whereas an empty text gives the normal page with an empty box.
char *qb_net_license_page_for(const char *license_text)
{
  if (!license_text)
    return g_strdup(kMissingLicense);
  std::string page(kLicenseHead);
  // Escaping keeps the licence from being read as markup, so "<b>" shows as typed.
  qb::pages::append_escaped(page, license_text);
  page += "</pre></body></html>";
  return g_strndup(page.data(), page.size());
}

// Null means that the URL is null or lacks the lower-case prefix "about:"; an unknown name still
// gets a page with just a title.
char *qb_net_about_page(const char *url)
{
  if (!url || std::strncmp(url, "about:", 6) != 0)
    return nullptr;
  std::string_view name(url + 6);
  // Names are compared whole and with case: "start" matches below, while "Start" or "start?x"
  // reaches the last return.
  if (name.empty() || name == "blank")
    return g_strdup("<!doctype html><title>Blank</title>");
  if (name == "start" || name == "home" || name == "newtab")
    return start_page();
  if (name == "license" || name == "licence")
    return license_page();
  return g_strdup("<!doctype html><title>Quillembrook</title>");
}
