// Mobile-site rules: which hosts get the mobile User-Agent, and which desktop hosts
// are sent to their mobile or legacy host. The sites are data; adding one is a
// table row.
#include "qb_mobile.h"
#include "qb_url.h"

#include <array>
#include <memory>
#include <string_view>

namespace {

constexpr const char *kMobileUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.5 Mobile/15E148 Safari/604.1";

// A site family: the desktop hosts that are rewritten and the host they go to.
// The target itself is never in its own list, so a rewrite cannot repeat.
struct SiteFamily {
  std::string_view target;
  std::array<std::string_view, 4> rewritten; // "" fills unused slots
};

// In order: a social network, a video site, a discussion forum.
constexpr std::array<SiteFamily, 3> kSiteFamilies = {{
    {"m.facebook.com", {"facebook.com", "www.facebook.com", "web.facebook.com", "mobile.facebook.com"}},
    {"m.youtube.com", {"youtube.com", "www.youtube.com", "music.youtube.com", ""}},
    {"old.reddit.com", {"reddit.com", "www.reddit.com", "m.reddit.com", "new.reddit.com"}},
}};

// Compared ignoring ASCII case.
constexpr std::array<std::string_view, 12> kForcedMobileHosts = {
    "facebook.com",      "www.facebook.com",     "web.facebook.com",         "mobile.facebook.com",
    "m.facebook.com",    "youtube.com",          "www.youtube.com",          "m.youtube.com",
    "music.youtube.com", "youtube-nocookie.com", "www.youtube-nocookie.com",
    "youtu.be", // the video site's short links
};

// The video site's content-delivery servers: media streams, then images. Compared
// byte for byte: the hosts come from URLs the site itself serialised.
constexpr std::array<std::string_view, 3> kForcedMobileSuffixes = {".googlevideo.com", ".ytimg.com", ".ggpht.com"};

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const SiteFamily *family_rewriting(std::string_view host)
{
  for (const SiteFamily &family : kSiteFamilies)
    for (std::string_view rewritten : family.rewritten)
      if (!rewritten.empty() && equal_ignoring_case(host, rewritten))
        return &family;
  return nullptr;
}

struct PartsFree {
  void operator()(qb_url_parts *parts) const { qb_url_parts_free(parts); }
};

char *build_url_on_host(const qb_url_parts &parts, std::string_view host)
{
  GString *out = g_string_new(*parts.protocol ? parts.protocol : "https:");
  g_string_append(out, "//");
  if (*parts.username) {
    g_string_append(out, parts.username);
    if (*parts.password) {
      g_string_append_c(out, ':');
      g_string_append(out, parts.password);
    }
    g_string_append_c(out, '@');
  }
  g_string_append_len(out, host.data(), static_cast<gssize>(host.size()));
  if (*parts.port) {
    g_string_append_c(out, ':');
    g_string_append(out, parts.port);
  }
  g_string_append(out, *parts.pathname ? parts.pathname : "/");
  g_string_append(out, parts.search);
  g_string_append(out, parts.hash);
  return g_string_free(out, FALSE);
}

} // namespace

const char *qb_mobile_user_agent(void)
{
  return kMobileUserAgent;
}

int qb_mobile_force_host(const char *host)
{
  if (!host)
    return 0;
  std::string_view name(host);
  for (std::string_view forced : kForcedMobileHosts)
    if (equal_ignoring_case(name, forced))
      return 1;
  for (std::string_view suffix : kForcedMobileSuffixes)
    if (name.ends_with(suffix))
      return 1;
  return 0;
}

char *qb_mobile_rewrite_url(const char *url)
{
  if (!url)
    return nullptr;
  std::unique_ptr<qb_url_parts, PartsFree> parts(qb_url_parts_new(url));
  if (!parts)
    return nullptr;
  const SiteFamily *family = family_rewriting(parts->hostname);
  if (!family)
    return nullptr;
  return build_url_on_host(*parts, family->target);
}
