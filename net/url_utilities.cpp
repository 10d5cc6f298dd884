// The URL utilities of the qb_url API over the own WHATWG URL parser: resolve,
// normalise, components, origins, sites and validity. No function logs anything, so no
// user-info of a URL can reach a log.
#include "qb_url.h"
#include "url_thread.h"

#include <libpsl.h>

#include <cstring>
#include <string_view>

namespace qb::url {

namespace {

// Implements the C functions of the qb_url API by parsing into the calling thread's ThreadParser
// and copying the result out. thread_parser() creates that state on a thread's first call and
// trims it on each call. The functions that parse share its url record and out buffer, so a later
// call on the same thread overwrites them, and every string returned is a separate heap copy that
// the caller frees with g_free() or, for a parts struct, qb_url_parts_free(). Null input gives
// null or 0.
void qb_url_parser_free(gpointer data)
{
  delete static_cast<ThreadParser *>(data);
}

// Each thread's parser state; the destroy notify runs on the ending thread.
GPrivate qb_url_parser_key = G_PRIVATE_INIT(qb_url_parser_free);

} // namespace

void ThreadParser::release_large_buffers()
{
  // In bytes, per string: a buffer of exactly 65536 is kept, a larger one is released.
  constexpr size_t kKeep = 64 * 1024;
  for (std::string *text : {&ctx.input, &ctx.buffer, &ctx.host_scratch, &ctx.host_result, &ctx.idna_out, &out,
                            &base.username, &base.password, &base.host, &base.path, &base.query, &base.fragment,
                            &url.username, &url.password, &url.host, &url.path, &url.query, &url.fragment}) {
    // Capacity is tested rather than size, since a string that now holds a short URL can still own
    // the memory of an earlier long one.
    if (text->capacity() > kKeep) {
      text->clear();
      text->shrink_to_fit();
    }
  }
}

// Call this before filling the records, not between filling and reading them: the trim can empty a
// string that is still in use.
ThreadParser &thread_parser()
{
  auto *state = static_cast<ThreadParser *>(g_private_get(&qb_url_parser_key));
  if (!state) {
    state = new ThreadParser; // owned by the thread-private slot
    g_private_set(&qb_url_parser_key, state);
  }
  state->release_large_buffers();
  return *state;
}

} // namespace qb::url

using qb::url::Component;
using qb::url::Record;
using qb::url::ThreadParser;

namespace {

bool has_prefix(const char *text, std::string_view prefix)
{
  return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

char *dup_view(std::string_view text)
{
  return g_strndup(text.data(), text.size());
}

// Parses text without a base into the thread's record; false when it does not parse.
bool parse_alone(ThreadParser &tp, const char *text)
{
  return qb::url::parse(tp.ctx, text, nullptr, tp.url);
}

bool has_real_host(const Record &url)
{
  return url.host_kind != qb::url::HostKind::none && url.host_kind != qb::url::HostKind::empty;
}

char *component_dup(ThreadParser &tp, Component which)
{
  // get_component() appends, so the text of the previous component has to go first.
  tp.out.clear();
  qb::url::get_component(tp.url, which, tp.out);
  return dup_view(tp.out);
}

} // namespace

extern "C" char *qb_url_resolve(const char *base, const char *reference)
{
  if (!reference || !*reference)
    return nullptr;
  // These references come back verbatim, before any parsing, so they are neither checked nor
  // normalised and the base plays no part.
  if (has_prefix(reference, "data:") || has_prefix(reference, "about:"))
    return g_strdup(reference);
  ThreadParser &tp = qb::url::thread_parser();
  // A base that is missing or does not parse counts as no base: an absolute reference still
  // resolves, a relative one fails below. The base needs its own record because parse() clears
  // tp.url while it still reads the base.
  bool have_base = base && *base && qb::url::parse(tp.ctx, base, nullptr, tp.base);
  if (!qb::url::parse(tp.ctx, reference, have_base ? &tp.base : nullptr, tp.url))
    return nullptr;
  tp.out.clear();
  qb::url::serialize(tp.url, tp.out);
  return tp.out.empty() ? nullptr : dup_view(tp.out);
}

extern "C" char *qb_url_normalize(const char *url)
{
  if (!url || !*url)
    return nullptr;
  if (has_prefix(url, "data:") || has_prefix(url, "about:") || has_prefix(url, "file:"))
    return g_strdup(url);
  return qb_url_resolve(nullptr, url);
}

extern "C" int qb_url_is_http_or_https(const char *url)
{
  return url && (has_prefix(url, "http://") || has_prefix(url, "https://"));
}

// The prefix test runs on the raw text, so an upper-case scheme or a leading space gives null
// although the parser would accept it.
extern "C" char *qb_url_origin_from(const char *url)
{
  if (!url || !qb_url_is_http_or_https(url))
    return nullptr;
  ThreadParser &tp = qb::url::thread_parser();
  if (!parse_alone(tp, url) || !has_real_host(tp.url))
    return nullptr;
  tp.out.assign(tp.url.scheme).append("://");
  qb::url::get_component(tp.url, Component::host, tp.out);
  return dup_view(tp.out);
}

extern "C" int qb_url_same_origin(const char *a, const char *b)
{
  // Both origins are copies, which matters because the second call reuses the buffers of the
  // first. Two URLs without an origin are not the same origin, as null fails the test.
  g_autofree char *origin_a = qb_url_origin_from(a);
  g_autofree char *origin_b = qb_url_origin_from(b);
  return origin_a && origin_b && *origin_a && g_ascii_strcasecmp(origin_a, origin_b) == 0;
}

// Accepts any scheme that has a host. The port is left out, and an IPv6 address keeps its
// brackets.
extern "C" char *qb_url_host_from(const char *url)
{
  if (!url)
    return nullptr;
  ThreadParser &tp = qb::url::thread_parser();
  if (!parse_alone(tp, url) || !has_real_host(tp.url) || tp.url.host.empty())
    return nullptr;
  return dup_view(tp.url.host);
}

extern "C" qb_url_parts *qb_url_parts_new(const char *url)
{
  if (!url)
    return nullptr;
  ThreadParser &tp = qb::url::thread_parser();
  if (!parse_alone(tp, url))
    return nullptr;
  // From here on each field receives a string of its own, "" where the component is absent, so
  // readers need no null checks.
  auto *parts = g_new0(qb_url_parts, 1);
  parts->href = component_dup(tp, Component::href);
  if (!*parts->href) {
    g_free(parts->href);
    parts->href = g_strdup(url);
  }
  parts->protocol = component_dup(tp, Component::protocol);
  parts->hostname = has_real_host(tp.url) ? dup_view(tp.url.host) : g_strdup("");
  parts->port = component_dup(tp, Component::port);
  parts->host = *parts->hostname && *parts->port ? g_strconcat(parts->hostname, ":", parts->port, nullptr)
                                                 : g_strdup(parts->hostname);
  parts->origin =
      *parts->hostname && *parts->protocol ? g_strconcat(parts->protocol, "//", parts->host, nullptr) : g_strdup("");
  parts->pathname = component_dup(tp, Component::pathname);
  parts->search = component_dup(tp, Component::search);
  parts->hash = component_dup(tp, Component::hash);
  parts->username = dup_view(tp.url.username);
  parts->password = dup_view(tp.url.password);
  return parts;
}

extern "C" void qb_url_parts_free(qb_url_parts *parts)
{
  if (!parts)
    return;
  // A string field added to qb_url_parts must be listed here as well, or it leaks.
  for (char *text : {parts->href, parts->protocol, parts->origin, parts->host, parts->hostname, parts->port,
                     parts->pathname, parts->search, parts->hash, parts->username, parts->password})
    g_free(text);
  g_free(parts);
}

extern "C" char *qb_url_site_from(const char *url)
{
  if (!url || !*url)
    return nullptr;
  ThreadParser &tp = qb::url::thread_parser();
  if (!parse_alone(tp, url))
    return nullptr;
  bool is_ip = tp.url.host_kind == qb::url::HostKind::ipv4 || tp.url.host_kind == qb::url::HostKind::ipv6;
  std::string hostname = has_real_host(tp.url) ? tp.url.host : std::string();
  const char *domain = nullptr;
  // NB: libpsl would cut an IP address at its last dot ("0.1" for 192.168.0.1).
  const psl_ctx_t *psl = psl_builtin();
  // The lookup expects lower case and returns a pointer into this copy, so lower must stay alive
  // until domain has been appended.
  g_autofree char *lower = g_ascii_strdown(hostname.c_str(), -1);
  if (psl && !is_ip && !hostname.empty())
    domain = psl_registrable_domain(psl, lower);
  if (!domain || !*domain)
    domain = hostname.c_str();
  std::string site(tp.url.scheme);
  site.append(":://").append(domain);
  if (tp.url.port >= 0)
    site.append(":").append(std::to_string(tp.url.port));
  return dup_view(site);
}

extern "C" int qb_url_same_site(const char *a, const char *b)
{
  // Like qb_url_same_origin(), this is false as soon as one side gives null.
  g_autofree char *site_a = qb_url_site_from(a);
  g_autofree char *site_b = qb_url_site_from(b);
  return site_a && site_b && g_ascii_strcasecmp(site_a, site_b) == 0;
}

extern "C" int qb_url_is_valid_absolute(const char *text)
{
  if (!text || !*text || std::strpbrk(text, "\t\n\f\r "))
    return 0;
  ThreadParser &tp = qb::url::thread_parser();
  return parse_alone(tp, text) && !tp.url.scheme.empty();
}
