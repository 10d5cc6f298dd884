// The cookies of each top-level site, shared in memory by every transfer for that site.
// A transfer starts from a snapshot of its site's cookies and hands back what it
// changed; the changes are merged under the site's lock and the jar file is written once
// per change. Parallel transfers for one site thus never overwrite each other's cookies,
// as they would if each easy handle read and rewrote the jar file itself.
#include "cookie_store.h"

#include "qb_net.h"
#include "net_internal.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qb::net {
namespace {

struct SiteCookies {
  std::mutex lock;
  bool loaded = false;
  std::map<std::string, std::string> lines; // cookie key → Netscape line
};

std::mutex sites_lock;
// Sites stay in place while the process runs (a transfer holds a reference to its
// site's entry); shut-down, with no transfer left, drops them all.
std::unique_ptr<std::map<std::string, std::unique_ptr<SiteCookies>>> sites;

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// A cookie is named by its domain, path and name; a line that does not hold the seven
// tab-separated fields of the Netscape format has no key.
std::string cookie_key(std::string_view line)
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
    for (char **line = lines; *line; ++line) {
      std::string key = cookie_key(*line);
      if (!key.empty())
        cookies.lines[key] = *line;
    }
    g_strfreev(lines);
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
  for (const auto &[key, line] : cookies.lines)
    text += line + '\n';
  GError *error = nullptr;
  if (!write_private_file(path, text, &error)) {
    g_warning("cookies: failed to write %s: %s", path, error->message);
    g_error_free(error);
  }
  g_free(path);
}

std::map<std::string, std::string> by_key(const std::vector<std::string> &lines)
{
  std::map<std::string, std::string> keyed;
  for (const std::string &line : lines) {
    std::string key = cookie_key(line);
    if (!key.empty())
      keyed[key] = line;
  }
  return keyed;
}

} // namespace

std::vector<std::string> cookie_store_snapshot(const std::string &site)
{
  SiteCookies &cookies = site_entry(site);
  std::lock_guard guard(cookies.lock);
  load_jar(cookies, site);
  std::vector<std::string> lines;
  lines.reserve(cookies.lines.size());
  for (const auto &[key, line] : cookies.lines)
    lines.push_back(line);
  return lines;
}

void cookie_store_merge(const std::string &site, const std::vector<std::string> &before,
                        const std::vector<std::string> &after)
{
  std::map<std::string, std::string> old_lines = by_key(before);
  std::map<std::string, std::string> new_lines = by_key(after);
  SiteCookies &cookies = site_entry(site);
  std::lock_guard guard(cookies.lock);
  load_jar(cookies, site);
  bool changed = false;
  for (const auto &[key, line] : old_lines)
    if (!new_lines.count(key))
      changed |= cookies.lines.erase(key) > 0;
  for (const auto &[key, line] : new_lines) {
    auto old = old_lines.find(key);
    if (old != old_lines.end() && old->second == line)
      continue; // untouched by this transfer: another transfer's value stands
    auto &slot = cookies.lines[key];
    changed |= slot != line;
    slot = line;
  }
  if (changed)
    write_jar(cookies, site);
}

void cookie_store_destroy()
{
  std::lock_guard guard(sites_lock);
  sites.reset();
}

} // namespace qb::net
