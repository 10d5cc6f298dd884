// The page fetch of a headless run and what each outcome leaves to show: the text
// modes show what the server sent or nothing; the picture modes always draw
// something, the error page where the server sent no page of its own.
#include "headless.h"

#include "qb_engine.h"
#include "qb_pages.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// An HTML error body of at most this many bytes is too short to be the server's own
// error page worth drawing.
constexpr guint kShortErrorBody = 64;

void set_text(char **slot, const char *text)
{
  g_free(*slot);
  *slot = g_strdup(text);
}

void replace_with_error_page(qb_response *response, const char *url, long status, const char *error)
{
  char *page = qb_build_error_page(url, status, error);
  g_byte_array_set_size(response->body, 0);
  g_byte_array_append(response->body, reinterpret_cast<const guint8 *>(page), strlen(page));
  g_free(page);
  set_text(&response->content_type, "text/html; charset=utf-8");
}

bool is_html_type(const char *content_type)
{
  if (!content_type)
    return false;
  return g_ascii_strncasecmp(content_type, "text/html", strlen("text/html")) == 0 ||
         g_ascii_strncasecmp(content_type, "application/xhtml", strlen("application/xhtml")) == 0;
}

// A failed HTTP status whose body the picture modes replace by the error page.
bool draws_error_page_for_status(const qb_response *response)
{
  if (response->status < 400)
    return false;
  return !is_html_type(response->content_type) || response->body->len <= kShortErrorBody;
}

const char *url_of(const qb_response *response, const char *page_url)
{
  return response->final_url ? response->final_url : page_url;
}

} // namespace

qb_response *headless_fetch_page(const char *page_url, bool picture_mode)
{
  // A top-level page is fetched without its fragment, which only names the :target.
  std::string request_url(page_url, strcspn(page_url, "#"));
  GError *error = nullptr;
  qb_response *response = qb_engine_fetch_blocking(request_url.c_str(), nullptr, &error);
  if (!response) {
    const char *message = error && error->message ? error->message : "unknown error";
    fprintf(stderr, "headless: fetch failed: %s\n", message);
    if (picture_mode) {
      response = g_new0(qb_response, 1);
      response->final_url = g_strdup(page_url);
      response->body = g_byte_array_new();
      replace_with_error_page(response, page_url, 0, message);
    }
    g_clear_error(&error);
    return response;
  }
  if (response->error) {
    fprintf(stderr, "headless: fetch error: %s\n", response->error);
    if (!picture_mode) {
      qb_response_free(response);
      return nullptr;
    }
    replace_with_error_page(response, url_of(response, page_url), static_cast<long>(response->status), response->error);
    return response;
  }
  if (picture_mode && draws_error_page_for_status(response))
    replace_with_error_page(response, url_of(response, page_url), static_cast<long>(response->status), nullptr);
  return response;
}
