// URL utilities: parse, resolve, split and compare URLs by the WHATWG URL Standard.
// Every function may be called from any thread; each thread keeps its own parser.
// Strings returned are allocated with the GLib allocator and freed with g_free.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// A URL split into its components. None of the strings is NULL; an absent part is "".
typedef struct qb_url_parts {
  char *href;     // the whole URL with its fragment
  char *protocol; // scheme and ":", e.g. "https:"
  char *origin;   // protocol + "//" + host when both hostname and protocol are non-empty
  char *host;     // hostname, and ":" and the port when a port is present
  char *hostname; // serialised host: IPv6 in brackets, IPv4 dotted, domains in ASCII
  char *port;     // the non-default port in decimal
  char *pathname; // the serialised path
  char *search;   // "?" and the query when the query is non-empty
  char *hash;     // "#" and the fragment when the fragment is non-empty
  char *username; // percent-encoded as parsed
  char *password; // percent-encoded as parsed
} qb_url_parts;

// Absolute URL of reference against base (NULL or "" for none); NULL when it does not
// resolve. References beginning "data:" or "about:" come back unparsed.
char *qb_url_resolve(const char *base, const char *reference);
// Standard serialisation of an absolute URL; "data:", "about:" and "file:" texts come
// back as a copy. NULL on failure.
char *qb_url_normalize(const char *url);
// Text for the address bar: host names in Unicode unless a label mixes scripts in a
// way that could mislead. NULL for NULL or "".
char *qb_url_to_display(const char *url);
// "scheme://host[:port]" of an http or https URL with a host; NULL otherwise.
char *qb_url_origin_from(const char *url);
// 1 when both URLs have equal, non-empty origins (ASCII case-insensitive).
int qb_url_same_origin(const char *a, const char *b);
// Serialised host of a URL of any scheme; NULL when it does not parse or has no host.
char *qb_url_host_from(const char *url);
// The components of a URL; NULL when it does not parse.
qb_url_parts *qb_url_parts_new(const char *url);
void qb_url_parts_free(qb_url_parts *parts);
// "protocol://registrable-domain[:port]" of a URL (the protocol keeps its colon, so the
// text reads "https:://example.com"); an IP address or a host without a registrable
// domain stands for itself. NULL when the URL does not parse.
char *qb_url_site_from(const char *url);
// 1 when both sites exist and are equal (ASCII case-insensitive).
int qb_url_same_site(const char *a, const char *b);
// 1 when the text is a valid absolute URL for form validation.
int qb_url_is_valid_absolute(const char *text);
// 1 when the text begins "http://" or "https://" (case-sensitive).
int qb_url_is_http_or_https(const char *url);

// A URL as a script's URL object keeps it: parsed once, then read and changed one
// component at a time with the setters of the URL Standard.
typedef struct qb_url_object qb_url_object;
typedef enum qb_url_component {
  QB_URL_HREF,
  QB_URL_PROTOCOL,
  QB_URL_USERNAME,
  QB_URL_PASSWORD,
  QB_URL_HOST,
  QB_URL_HOSTNAME,
  QB_URL_PORT,
  QB_URL_PATHNAME,
  QB_URL_SEARCH,
  QB_URL_HASH,
  QB_URL_ORIGIN, // read only
} qb_url_component;
// The URL of input against base (NULL for none); NULL when base or input does not parse.
// Texts are UTF-8 of the given length and may hold NUL characters.
qb_url_object *qb_url_object_new(const char *input, size_t input_length, const char *base, size_t base_length);
void qb_url_object_free(qb_url_object *url);
// A component as the URL interface gives it ("null" origin for an opaque one).
char *qb_url_object_get(const qb_url_object *url, qb_url_component which);
// Sets a component; 0 only when an href does not parse (the URL stays as it was).
int qb_url_object_set(qb_url_object *url, qb_url_component which, const char *value, size_t length);

G_END_DECLS
