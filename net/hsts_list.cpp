// The HSTS list as the browser reads it: libcurl keeps hsts-curl.txt up to date, and
// this table mirrors the file, re-reading it whenever its modification second changes.
#include "qb_net.h"

#include "net_internal.h"
#include "qb_url.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string>

namespace {

enum : int { kHostOnly = 1, kWithSubdomains = 2 };

GMutex hsts_lock;
GHashTable *hsts_table = nullptr; // lower-case host → kHostOnly / kWithSubdomains
gint64 hsts_stamp = 0;

// NB: the stamp keeps the sub-second part of the modification time; with whole seconds
// an entry libcurl writes in the same second as the previous read would stay unseen.
gint64 file_stamp(const char *path)
{
  GStatBuf info;
  if (g_stat(path, &info) != 0)
    return 0;
  return static_cast<gint64>(info.st_mtim.tv_sec) * G_USEC_PER_SEC + info.st_mtim.tv_nsec / 1000;
}

void parse_line(char *line)
{
  g_strstrip(line);
  if (!*line || *line == '#')
    return;
  char *space = strchr(line, ' ');
  if (!space)
    return;
  *space = '\0';
  int kind = kHostOnly;
  const char *host = line;
  if (host[0] == '.' && host[1]) {
    ++host;
    kind = kWithSubdomains;
  }
  if (!*host)
    return;
  g_hash_table_replace(hsts_table, g_ascii_strdown(host, -1), GINT_TO_POINTER(kind));
}

// Called with the lock held.
void reload_if_changed(const char *path)
{
  gint64 stamp = file_stamp(path);
  if (hsts_table && stamp == hsts_stamp)
    return;
  if (hsts_table)
    g_hash_table_remove_all(hsts_table);
  else
    hsts_table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  hsts_stamp = stamp;
  char *contents = nullptr;
  GError *error = nullptr;
  if (!g_file_get_contents(path, &contents, nullptr, &error)) {
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      g_warning("hsts: failed to read %s: %s", path, error->message);
    g_error_free(error);
    return;
  }
  char **lines = g_strsplit(contents, "\n", -1);
  for (char **line = lines; *line; ++line)
    parse_line(*line);
  g_strfreev(lines);
  g_free(contents);
}

bool lookup(const char *host)
{
  std::string lower(host);
  for (char &c : lower)
    c = g_ascii_tolower(c);
  if (g_hash_table_contains(hsts_table, lower.c_str()))
    return true;
  for (size_t dot = lower.find('.'); dot != std::string::npos; dot = lower.find('.', dot + 1)) {
    gpointer kind = g_hash_table_lookup(hsts_table, lower.c_str() + dot + 1);
    if (GPOINTER_TO_INT(kind) == kWithSubdomains)
      return true;
  }
  return false;
}

} // namespace

int qb_net_hsts_should_upgrade(const char *host)
{
  if (!host || !*host)
    return 0;
  const char *path = qb_net_hsts_path();
  g_mutex_lock(&hsts_lock);
  reload_if_changed(path);
  bool known = lookup(host);
  g_mutex_unlock(&hsts_lock);
  return known ? 1 : 0;
}

// The scheme test runs on the normalised URL, so "HTTP://host/" is upgraded as well.
char *qb_net_hsts_upgrade(const char *url)
{
  if (!url || !qb::net::starts_with_nocase(url, "http://"))
    return nullptr;
  char *normal = qb_url_normalize(url);
  char *upgraded = nullptr;
  if (normal && strlen(normal) > 7 && qb::net::starts_with(normal, "http://")) {
    char *host = qb_url_host_from(normal);
    if (qb_net_hsts_should_upgrade(host))
      upgraded = g_strconcat("https://", normal + 7, nullptr);
    g_free(host);
  }
  g_free(normal);
  return upgraded;
}

namespace qb::net {

void hsts_table_destroy()
{
  g_mutex_lock(&hsts_lock);
  g_clear_pointer(&hsts_table, g_hash_table_unref);
  hsts_stamp = 0;
  g_mutex_unlock(&hsts_lock);
}

} // namespace qb::net
