// URL records kept by script URL objects, over the own URL parser and its setters.
#include "qb_url.h"
#include "url_thread.h"

using qb::url::Component;

// Gives C callers a heap-allocated URL record to create, read, change and free. Parsing borrows
// the thread's shared parser state, while the record belongs to the object and outlasts the call.
// Component numbers are cast straight across, which is why they must agree; the origin is handled
// apart.
static_assert(static_cast<int>(Component::href) == QB_URL_HREF && static_cast<int>(Component::hash) == QB_URL_HASH,
              "the component numbers of the C API are the parser's");

struct qb_url_object {
  qb::url::Record record;
};

extern "C" qb_url_object *qb_url_object_new(const char *input, size_t input_length, const char *base,
                                            size_t base_length)
{
  if (!input)
    return nullptr;
  qb::url::ThreadParser &tp = qb::url::thread_parser();
  // A base that does not parse fails the call, even when the input is absolute.
  if (base && !qb::url::parse(tp.ctx, std::string_view(base, base_length), nullptr, tp.base))
    return nullptr;
  auto *url = new qb_url_object;
  if (!qb::url::parse(tp.ctx, std::string_view(input, input_length), base ? &tp.base : nullptr, url->record)) {
    delete url;
    return nullptr;
  }
  return url;
}

extern "C" void qb_url_object_free(qb_url_object *url)
{
  delete url;
}

extern "C" char *qb_url_object_get(const qb_url_object *url, qb_url_component which)
{
  std::string out;
  if (which == QB_URL_ORIGIN)
    qb::url::serialize_origin(qb::url::thread_parser().ctx, url->record, out);
  else
    qb::url::get_component(url->record, static_cast<Component>(which), out);
  return g_strndup(out.data(), out.size());
}

extern "C" int qb_url_object_set(qb_url_object *url, qb_url_component which, const char *value, size_t length)
{
  // Writing the origin or passing a null value changes nothing and still reports success.
  if (which == QB_URL_ORIGIN || !value)
    return 1;
  std::string_view text(value, length);
  return qb::url::set_component(qb::url::thread_parser().ctx, url->record, static_cast<Component>(which), text) ? 1 : 0;
}
