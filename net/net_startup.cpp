// Start-up and shut-down of the network layer: trust anchors, libcurl's global state,
// the Accept-Encoding list, the shared DNS and TLS-session cache and the warm-up of the
// TLS library's random generator.
#include "qb_net.h"

#include "net_internal.h"

#include <gmodule.h>

#include <atomic>

namespace {

char *ca_file = nullptr;
char *encodings = nullptr;
CURLSH *share = nullptr;
GMutex share_locks[8];
GThread *warmup_thread = nullptr;
curl_slist *resolve_entries = nullptr;

// The shut-down gate of the fetch core.
GMutex gate_lock;
GCond gate_idle;
int active_fetches = 0;
std::atomic<bool> gate_closed = false; // read without the lock by progress callbacks

bool try_ca_file(const char *candidate)
{
  if (!candidate || !*candidate || !g_file_test(candidate, G_FILE_TEST_EXISTS))
    return false;
  ca_file = g_strdup(candidate);
  return true;
}

// NB: bundles next to the executable are never trusted; a file dropped beside the
// program must not be able to add trust anchors.
void find_ca_bundle()
{
  if (ca_file)
    return;
  const char *curl_bundle = g_getenv("CURL_CA_BUNDLE");
  if (curl_bundle ? try_ca_file(curl_bundle) : try_ca_file(g_getenv("SSL_CERT_FILE")))
    return;
  static const char *const kSystemBundles[] = {
      "/etc/ssl/certs/ca-certificates.crt",
      "/etc/pki/tls/certs/ca-bundle.crt",
      "/etc/ssl/ca-bundle.pem",
      "/var/lib/ca-certificates/ca-bundle.pem",
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
      "/etc/ssl/cert.pem",
      "/usr/local/share/certs/ca-root-nss.crt",
  };
  for (const char *path : kSystemBundles)
    if (try_ca_file(path))
      return;
}

char *build_encodings()
{
  const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
  if (!info)
    return g_strdup("");
  GString *out = g_string_new(nullptr);
  if (info->features & CURL_VERSION_LIBZ)
    g_string_append(out, "gzip, deflate");
  auto add = [out](const char *name) {
    if (out->len)
      g_string_append(out, ", ");
    g_string_append(out, name);
  };
  if (info->features & CURL_VERSION_BROTLI)
    add("br");
  if (info->features & CURL_VERSION_ZSTD)
    add("zstd");
  return g_string_free(out, FALSE);
}

void share_lock(CURL *, curl_lock_data data, curl_lock_access, void *)
{
  if (static_cast<unsigned>(data) < G_N_ELEMENTS(share_locks))
    g_mutex_lock(&share_locks[data]);
}

void share_unlock(CURL *, curl_lock_data data, void *)
{
  if (static_cast<unsigned>(data) < G_N_ELEMENTS(share_locks))
    g_mutex_unlock(&share_locks[data]);
}

void make_share()
{
  share = curl_share_init();
  if (!share)
    return;
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, share_lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, share_unlock);
}

// Seeding the TLS library's generator costs tens of milliseconds; paying it here keeps
// that cost away from the first HTTPS request.
gpointer rng_warmup(gpointer)
{
  GModule *self = g_module_open(nullptr, G_MODULE_BIND_LAZY);
  if (!self)
    return nullptr;
  gpointer symbol = nullptr;
  if (g_module_symbol(self, "RAND_bytes", &symbol) && symbol) {
    unsigned char scratch[32];
    reinterpret_cast<int (*)(unsigned char *, int)>(symbol)(scratch, sizeof scratch);
  }
  g_module_close(self);
  return nullptr;
}

} // namespace

void qb_net_init(void)
{
  g_mutex_lock(&gate_lock);
  gate_closed = false;
  g_mutex_unlock(&gate_lock);
  find_ca_bundle();
  curl_global_init(CURL_GLOBAL_ALL);
  if (!encodings)
    encodings = build_encodings();
  if (!share)
    make_share();
  if (g_module_supported() && !warmup_thread)
    warmup_thread = g_thread_try_new("qb-rng-warmup", rng_warmup, nullptr, nullptr);
  qb_net_hsts_path();
  qb_net_altsvc_path();
  qb_net_cookies_dir();
}

void qb_net_shutdown(void)
{
  qb::net::begin_shutdown_and_wait();
  if (warmup_thread)
    g_thread_join(warmup_thread);
  warmup_thread = nullptr;
  g_clear_pointer(&share, curl_share_cleanup);
  curl_global_cleanup();
  g_clear_pointer(&encodings, g_free);
  g_clear_pointer(&ca_file, g_free);
  g_clear_pointer(&resolve_entries, curl_slist_free_all);
  qb::net::proxy_override_free();
  qb::net::paths_free();
  qb::net::hsts_table_destroy();
  qb::net::origin_slots_destroy();
  qb::net::cookie_store_destroy();
}

const char *qb_net_supported_encodings(void)
{
  return encodings ? encodings : "";
}

const char *qb_net_ca_file(void)
{
  return ca_file;
}

void qb_net_set_resolve_override(const char *const *entries)
{
  g_clear_pointer(&resolve_entries, curl_slist_free_all);
  for (; entries && *entries; ++entries)
    resolve_entries = curl_slist_append(resolve_entries, *entries);
}

namespace qb::net {

CURLSH *share_handle()
{
  return share;
}

curl_slist *resolve_override()
{
  return resolve_entries;
}

bool fetch_enter()
{
  g_mutex_lock(&gate_lock);
  bool open = !gate_closed;
  if (open)
    ++active_fetches;
  g_mutex_unlock(&gate_lock);
  return open;
}

void fetch_leave()
{
  g_mutex_lock(&gate_lock);
  if (--active_fetches <= 0) {
    active_fetches = 0;
    g_cond_broadcast(&gate_idle);
  }
  g_mutex_unlock(&gate_lock);
}

bool shutting_down()
{
  return gate_closed.load();
}

// Queued tasks still run (and end at once as cancelled); running transfers stop at
// their next progress callback or slot wait. Only then may the tables go.
void begin_shutdown_and_wait()
{
  g_mutex_lock(&gate_lock);
  gate_closed = true;
  g_mutex_unlock(&gate_lock);
  fetch_queue_drain();
  g_mutex_lock(&gate_lock);
  while (active_fetches > 0)
    g_cond_wait(&gate_idle, &gate_lock);
  g_mutex_unlock(&gate_lock);
}

} // namespace qb::net
