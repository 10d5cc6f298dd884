// The cookies of each top-level site, shared in memory by every transfer for that site.
// A transfer starts from a snapshot of its site's cookies and hands back what it
// changed; the changes are merged under the site's lock and the jar file is written once
// per change. Parallel transfers for one site thus never overwrite each other's cookies,
// as they would if each easy handle read and rewrote the jar file itself.
//
// Like other browsers the store keeps at most 180 cookies per host and 3,000 per site,
// dropping the oldest first, and a burst of changes (a page's script writing
// document.cookie in a loop) rewrites the jar at most once a second; the rest is
// written when the network layer stops.
//
// libcurl's file format has no field for SameSite, so a Lax or Strict cookie is
// followed in the jar by a note, a comment line that libcurl and older readers skip:
// "#SameSite", a tab, "Lax" or "Strict", a tab and the cookie's key (domain, path and
// name, tab-separated).
#include "cookie_store.h"

#include "qb_net.h"
#include "net_internal.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qb::net {
namespace {

constexpr size_t kMaxPerHost = 180;
constexpr size_t kMaxPerSite = 3000;
constexpr gint64 kWriteInterval = G_USEC_PER_SEC;

struct StoredCookie {
  std::string line; // Netscape line
  SameSite same_site = SameSite::None;
  uint64_t birth = 0; // creation order; a replaced cookie keeps its own
};

struct SiteCookies {
  std::mutex lock;
  bool loaded = false;
  bool dirty = false;    // changed since the jar was last written
  gint64 written_at = 0; // monotonic time of the last write
  uint64_t next_birth = 0;
  std::map<std::string, StoredCookie> lines; // cookie key → cookie
};

std::mutex sites_lock;
// Sites stay in place while the process runs (a transfer holds a reference to its
// site's entry); shut-down, with no transfer left, drops them all.
std::unique_ptr<std::map<std::string, std::unique_ptr<SiteCookies>>> sites;

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr std::string_view kSameSiteNote = "#SameSite\t";

} // namespace

// A cookie is named by its domain, path and name; a line that does not hold the seven
// tab-separated fields of the Netscape format has no key.
std::string cookie_store_key(std::string_view line)
{
  if (starts_with(line, kHttpOnlyPrefix))
    line.remove_prefix(kHttpOnlyPrefix.size());
  else if (line.empty() || line.front() == '#')
    return {};
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() < 7) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos)
      break;
    start = tab + 1;
  }
  if (fields.size() < 7)
    return {};
  std::string key(fields[0]);
  for (char &c : key)
    c = g_ascii_tolower(c);
  return key + '\t' + std::string(fields[2]) + '\t' + std::string(fields[5]);
}

namespace {

// The cookie key and attribute of a SameSite note ("" for another line).
std::string note_key(std::string_view line, SameSite &same_site)
{
  if (!starts_with(line, kSameSiteNote))
    return {};
  line.remove_prefix(kSameSiteNote.size());
  size_t tab = line.find('\t');
  if (tab == std::string_view::npos)
    return {};
  std::string_view value = line.substr(0, tab);
  same_site = value == "Strict" ? SameSite::Strict : value == "Lax" ? SameSite::Lax : SameSite::None;
  return std::string(line.substr(tab + 1));
}

std::string note_line(const std::string &key, SameSite same_site)
{
  return std::string(kSameSiteNote) + (same_site == SameSite::Strict ? "Strict" : "Lax") + '\t' + key;
}

SiteCookies &site_entry(const std::string &site)
{
  std::lock_guard guard(sites_lock);
  if (!sites)
    sites = std::make_unique<std::map<std::string, std::unique_ptr<SiteCookies>>>();
  auto &slot = (*sites)[site];
  if (!slot)
    slot = std::make_unique<SiteCookies>();
  return *slot;
}

// Called with the site's lock held.
void load_jar(SiteCookies &cookies, const std::string &site)
{
  if (cookies.loaded)
    return;
  cookies.loaded = true;
  char *path = qb_net_cookie_jar_path(site.c_str());
  char *contents = nullptr;
  if (path && g_file_get_contents(path, &contents, nullptr, nullptr)) {
    char **lines = g_strsplit(contents, "\n", -1);
    std::vector<std::pair<std::string, SameSite>> notes;
    for (char **line = lines; *line; ++line) {
      std::string key = cookie_store_key(*line);
      SameSite same_site = SameSite::None;
      if (!key.empty())
        cookies.lines[key] = {*line, SameSite::None, cookies.next_birth++};
      else if (key = note_key(*line, same_site); !key.empty())
        notes.emplace_back(key, same_site);
    }
    g_strfreev(lines);
    for (const auto &[key, same_site] : notes)
      if (auto found = cookies.lines.find(key); found != cookies.lines.end())
        found->second.same_site = same_site;
  }
  g_free(contents);
  g_free(path);
}

void write_jar(const SiteCookies &cookies, const std::string &site)
{
  char *path = qb_net_cookie_jar_path(site.c_str());
  if (!path)
    return;
  std::string text = "# Netscape HTTP Cookie File\n# Written by Quillembrook; edits may be lost.\n\n";
  for (const auto &[key, cookie] : cookies.lines) {
    text += cookie.line + '\n';
    if (cookie.same_site != SameSite::None)
      text += note_line(key, cookie.same_site) + '\n';
  }
  GError *error = nullptr;
  if (!write_private_file(path, text, &error)) {
    g_warning("cookies: failed to write %s: %s", path, error->message);
    g_error_free(error);
  }
  g_free(path);
}

// The host of a cookie key (its domain without the leading dot).
std::string_view host_of(std::string_view key)
{
  std::string_view domain = key.substr(0, key.find('\t'));
  return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain;
}

// Drops the oldest cookie among those `pick` selects while more than `cap` are selected.
template <typename Pick> void drop_oldest(SiteCookies &cookies, size_t cap, Pick pick)
{
  for (;;) {
    size_t count = 0;
    auto oldest = cookies.lines.end();
    for (auto it = cookies.lines.begin(); it != cookies.lines.end(); ++it) {
      if (!pick(it->first))
        continue;
      ++count;
      if (oldest == cookies.lines.end() || it->second.birth < oldest->second.birth)
        oldest = it;
    }
    if (count <= cap)
      return;
    cookies.lines.erase(oldest);
  }
}

// The caps, after `added` came in.
void enforce_caps(SiteCookies &cookies, const std::vector<std::string> &added)
{
  for (const std::string &key : added) {
    std::string host(host_of(key));
    drop_oldest(cookies, kMaxPerHost, [&host](const std::string &other) { return host_of(other) == host; });
  }
  if (cookies.lines.size() > kMaxPerSite)
    drop_oldest(cookies, kMaxPerSite, [](const std::string &) { return true; });
}

// Called with the site's lock held; `force` writes even within the interval.
void write_if_due(SiteCookies &cookies, const std::string &site, bool force)
{
  gint64 now = g_get_monotonic_time();
  if (!cookies.dirty || (!force && cookies.written_at && now - cookies.written_at < kWriteInterval))
    return;
  write_jar(cookies, site);
  cookies.dirty = false;
  cookies.written_at = now;
}

std::map<std::string, const StoredCookieLine *> by_key(const std::vector<StoredCookieLine> &cookies)
{
  std::map<std::string, const StoredCookieLine *> keyed;
  for (const StoredCookieLine &cookie : cookies) {
    std::string key = cookie_store_key(cookie.line);
    if (!key.empty())
      keyed[key] = &cookie;
  }
  return keyed;
}

} // namespace

std::vector<StoredCookieLine> cookie_store_snapshot(const std::string &site)
{
  SiteCookies &cookies = site_entry(site);
  std::lock_guard guard(cookies.lock);
  load_jar(cookies, site);
  std::vector<StoredCookieLine> lines;
  lines.reserve(cookies.lines.size());
  for (const auto &[key, cookie] : cookies.lines)
    lines.push_back({cookie.line, cookie.same_site});
  return lines;
}

std::vector<StoredCookieLine> cookie_store_named(const std::string &site, const std::string &name)
{
  SiteCookies &cookies = site_entry(site);
  std::lock_guard guard(cookies.lock);
  load_jar(cookies, site);
  std::vector<StoredCookieLine> lines;
  for (const auto &[key, cookie] : cookies.lines)
    if (key.size() > name.size() && key.ends_with(name) && key[key.size() - name.size() - 1] == '\t')
      lines.push_back({cookie.line, cookie.same_site});
  return lines;
}

void cookie_store_merge(const std::string &site, const std::vector<StoredCookieLine> &before,
                        const std::vector<StoredCookieLine> &after)
{
  std::map<std::string, const StoredCookieLine *> old_lines = by_key(before);
  std::map<std::string, const StoredCookieLine *> new_lines = by_key(after);
  SiteCookies &cookies = site_entry(site);
  std::lock_guard guard(cookies.lock);
  load_jar(cookies, site);
  bool changed = false;
  for (const auto &[key, line] : old_lines)
    if (!new_lines.count(key))
      changed |= cookies.lines.erase(key) > 0;
  std::vector<std::string> added;
  for (const auto &[key, cookie] : new_lines) {
    auto old = old_lines.find(key);
    if (old != old_lines.end() && old->second->line == cookie->line && old->second->same_site == cookie->same_site)
      continue; // untouched by this transfer: another transfer's value stands
    auto [slot, fresh] =
        cookies.lines.try_emplace(key, StoredCookie{cookie->line, cookie->same_site, cookies.next_birth});
    if (fresh) {
      ++cookies.next_birth;
      added.push_back(key);
      changed = true;
    } else if (slot->second.line != cookie->line || slot->second.same_site != cookie->same_site) {
      slot->second.line = cookie->line;
      slot->second.same_site = cookie->same_site;
      changed = true;
    }
  }
  enforce_caps(cookies, added);
  cookies.dirty |= changed;
  write_if_due(cookies, site, false);
}

void cookie_store_destroy()
{
  std::lock_guard guard(sites_lock);
  if (sites)
    for (auto &[site, cookies] : *sites) {
      std::lock_guard site_guard(cookies->lock);
      write_if_due(*cookies, site, true);
    }
  sites.reset();
}

} // namespace qb::net
