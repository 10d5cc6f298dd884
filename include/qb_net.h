// Process-wide state and settings of the network layer: start-up and shut-down, the
// CA bundle, the Accept-Encoding list, the proxy choice, the state files that libcurl
// keeps (HSTS list, alt-svc cache, cookie jars) and the switches set by main.
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

// Start-up: CA bundle, libcurl's global state, the shared DNS/TLS-session cache, the
// TLS random-generator warm-up and the state-file paths. Main thread, before any fetch.
void qb_net_init(void);
// Cancels and waits for every queued or running fetch, then frees the process-wide
// state. Main thread; no fetch may be started once it has begun.
void qb_net_shutdown(void);

// The Accept-Encoding value built from libcurl's features; "" before qb_net_init. Borrowed.
const char *qb_net_supported_encodings(void);
// Accept-Language derived from the user's locale; computed once, borrowed.
const char *qb_net_default_accept_language(void);
// New Accept-Language text for a NULL-terminated list of locale names, most preferred
// first (as g_get_language_names gives them).
char *qb_net_accept_language_for(const char *const *names);
// The CA bundle handed to libcurl, or NULL for libcurl's built-in default. Borrowed.
const char *qb_net_ca_file(void);

// New string: the proxy URL with its password replaced by "***"; "" for NULL or "".
char *qb_net_proxy_mask(const char *proxy);
// Proxy from the command line that overrides the configured ones (NULL or "" clears).
void qb_net_set_proxy_override(const char *proxy);
const char *qb_net_proxy_override(void);
// The proxy the fetch core sets for a URL, or NULL (libcurl's environment applies). Borrowed.
const char *qb_net_proxy_for(const char *url);
// New string: the masked proxy a URL would use, "" when it goes direct.
char *qb_net_effective_proxy_for(const char *url);

// The headless switch for file: URLs. Local files are answered only for navigations
// the user started and for subresources of file: documents, with the switch on or off;
// a page of any other scheme never reads a local file.
void qb_net_set_allow_file_urls(int flag);
int qb_net_allow_file_urls(void);
// With the switch on, every completed queued fetch writes a "fetch" line to the debug log.
void qb_net_set_log_fetches(int flag);
int qb_net_log_fetches(void);

// Paths of the files libcurl keeps; formed (and their folders created) on first use.
const char *qb_net_hsts_path(void);
const char *qb_net_altsvc_path(void);
const char *qb_net_cookies_dir(void);

// The HSTS list (hsts-curl.txt), re-read whenever the file changes.
int qb_net_hsts_should_upgrade(const char *host);
// New "https://..." URL when url begins "http://" and its host is an HSTS host; else NULL.
char *qb_net_hsts_upgrade(const char *url);

// New path of the cookie jar of a top-level site (NULL for a NULL or empty site).
char *qb_net_cookie_jar_path(const char *site);
// New "name=value; ..." text of the cookies a document at url may read, or NULL.
char *qb_net_cookies_for_js(const char *url);
// Stores one `document.cookie` assignment (Set-Cookie syntax) of a document at url into
// the jar the requests use; HttpOnly cookies stay out of its reach. 1 when stored.
int qb_net_set_cookie_from_js(const char *url, const char *text);
// The same two for a document in a frame whose top-level document is at top_level_url
// (NULL: the document is the top-level one). A frame that is cross-site with the
// top-level document neither sees nor makes SameSite=Lax or Strict cookies.
char *qb_net_cookies_for_frame_js(const char *url, const char *top_level_url);
int qb_net_set_cookie_from_frame_js(const char *url, const char *top_level_url, const char *text);

// The largest body the fetch core accepts, in bytes, counted after content decoding
// (gzip, deflate, br, zstd) and chunked transfer: MemAvailable / 2, but at least 64 MiB
// and at most 256 MiB. The bodies of all transfers running at once together stay
// under twice this cap. A body over either limit fails the fetch with the error
// "response would exhaust available memory (stopped at N MiB)".
uint64_t qb_net_memory_cap(void);

// Test seams. A non-zero override replaces the memory cap; host:port:address entries
// (libcurl's CURLOPT_RESOLVE form) pin names to loopback addresses for every fetch.
void qb_net_set_memory_cap_override(uint64_t bytes);
void qb_net_set_resolve_override(const char *const *entries);

G_END_DECLS
