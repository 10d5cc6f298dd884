// Answers of the fetch core that never reach the network: built-in "about:" pages,
// data: URLs and local files.
#include "fetch_internal.h"
#include "net_internal.h"
#include "qb_net.h"
#include "qb_pages.h"

namespace qb::net {
namespace {

qb_response *new_response(const char *url)
{
  auto *response = g_new0(qb_response, 1);
  response->body = g_byte_array_new();
  response->final_url = g_strdup(url);
  return response;
}

// NULL when the text is not a data: URL with a comma (the network path then refuses it).
qb_response *answer_data_url(const char *url)
{
  GByteArray *bytes = g_byte_array_new();
  char *media_type = nullptr;
  int over_cap = 0;
  uint64_t cap = qb_net_memory_cap();
  bool decoded = qb_data_url_decode(url, bytes, cap, &media_type, &over_cap);
  if (!media_type) {
    g_byte_array_unref(bytes);
    return nullptr;
  }
  qb_response *response = new_response(url);
  response->status = 200;
  response->content_type = media_type;
  if (decoded) {
    g_byte_array_unref(response->body);
    response->body = bytes;
    return response;
  }
  // A malformed data part is an empty answer; only the cap is reported as an error.
  g_byte_array_unref(bytes);
  if (over_cap)
    response->error = memory_error_text(cap);
  return response;
}

qb_response *answer_file_url(const char *url, const char *initiator)
{
  qb_response *response = new_response(url);
  qb_local_answer answer{};
  // NB: local files are read only for navigations the user started and for subresources
  // of file: documents; the allow-file-URLs switch does not widen that to documents of
  // other schemes (a data: page opened by a web page would otherwise read local files).
  qb_net_answer_file_url(url, initiator, 0, qb_net_memory_cap(), response->body, &answer);
  response->status = answer.status;
  response->content_type = g_strdup(answer.content_type);
  response->error = g_strdup(answer.error);
  qb_local_answer_clear(&answer);
  return response;
}

} // namespace

qb_response *answer_locally(const char *url, const char *initiator)
{
  if (strlen(url) > 5 && starts_with(url, "about:")) {
    char *page = qb_net_about_page(url);
    if (!page)
      return nullptr;
    qb_response *response = new_response(url);
    response->status = 200;
    response->content_type = g_strdup("text/html; charset=utf-8");
    g_byte_array_append(response->body, reinterpret_cast<const guint8 *>(page), static_cast<guint>(strlen(page)));
    g_free(page);
    return response;
  }
  if (starts_with(url, "data:"))
    return answer_data_url(url);
  if (starts_with_nocase(url, "file:"))
    return answer_file_url(url, initiator);
  return nullptr;
}

} // namespace qb::net
