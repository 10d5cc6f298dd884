// The header callback: the raw header block and the header values the browser reads,
// always describing the final response of a redirect chain.
#include "fetch_internal.h"
#include "net_internal.h"

#include <string_view>
#include <utility>

namespace qb::net {
namespace {

// Stores the value of a "Name:" line in slot when the line carries that header.
bool header_take(std::string_view line, std::string_view prefix, char **slot)
{
  // On a mismatch the slot keeps what it held, so the caller can go on to try other names.
  if (!starts_with_nocase(line, prefix))
    return false;
  std::string_view value = line.substr(prefix.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
    value.remove_suffix(1);
  // A repeated header replaces the earlier value, so the last one wins. An empty value is stored
  // as an empty string, which keeps it distinct from an absent header, whose slot stays null.
  g_free(*slot);
  *slot = g_strndup(value.data(), value.size());
  return true;
}

void capture_value(HeaderCapture &capture, std::string_view line)
{
  const std::pair<std::string_view, char **> kCaptured[] = {
      {"Content-Type:", &capture.content_type},
      {"ETag:", &capture.etag},
      {"Last-Modified:", &capture.last_modified},
      {"Cache-Control:", &capture.cache_control},
      {"Expires:", &capture.expires},
      {"Content-Security-Policy:", &capture.content_security_policy},
      {"X-Frame-Options:", &capture.x_frame_options},
      {"Access-Control-Allow-Origin:", &capture.access_control_allow_origin},
      {"Content-Disposition:", &capture.content_disposition},
      {"Refresh:", &capture.refresh},
  };
  for (const auto &[prefix, slot] : kCaptured)
    if (header_take(line, prefix, slot))
      return;
  // Set-Cookie may occur many times, so each value is added to a list instead of replacing a slot.
  // The temporary string is freed after the list has made its own copy.
  char *value = nullptr;
  if (header_take(line, "Set-Cookie:", &value)) {
    capture.saw_set_cookie = true;
    capture.set_cookies.emplace_back(value);
    g_free(value);
  }
}

} // namespace

HeaderCapture::~HeaderCapture()
{
  clear_fields();
}

void HeaderCapture::clear_fields()
{
  // Every slot is reset to null as it is freed, which makes repeated calls harmless, including the
  // one from the destructor. The cookie list and its flag are not touched here.
  for (char **slot : {&content_type, &content_disposition, &content_security_policy, &x_frame_options,
                      &access_control_allow_origin, &refresh, &etag, &last_modified, &cache_control, &expires})
    g_clear_pointer(slot, g_free);
  if (raw)
    g_string_free(raw, TRUE);
  raw = nullptr;
}

void HeaderCapture::hand_over(qb_response *response)
{
  // Ownership moves to the response and the slots become null, so the destructor won't free these
  // strings again. Old pointers in the response are overwritten without being freed. The ETag,
  // Last-Modified, Cache-Control and Expires values stay with the capture.
  response->content_type = std::exchange(content_type, nullptr);
  response->content_disposition = std::exchange(content_disposition, nullptr);
  response->content_security_policy = std::exchange(content_security_policy, nullptr);
  response->x_frame_options = std::exchange(x_frame_options, nullptr);
  response->access_control_allow_origin = std::exchange(access_control_allow_origin, nullptr);
  response->refresh = std::exchange(refresh, nullptr);
  // Frees only the GString wrapper; its character buffer passes to the response.
  if (raw)
    response->raw_headers = g_string_free(std::exchange(raw, nullptr), FALSE);
}

size_t header_cb(char *data, size_t size, size_t count, void *context)
{
  auto *capture = static_cast<HeaderCapture *>(context);
  size_t length = 0;
  // libcurl aborts the transfer when the callback returns a number other than the bytes it was
  // given, which is why the other paths return the full length.
  if (__builtin_mul_overflow(size, count, &length))
    return 0;
  std::string_view line(data, length);
  if (length > 4 && starts_with_nocase(line, "HTTP/")) {
    // A new response begins (after a redirect or an interim response): what the
    // previous one said must not leak into the final answer.
    capture->clear_fields();
    return length;
  }
  // A bare line ending, as in the blank line that closes a header block, holds nothing to store.
  if (length <= 2)
    return length;
  // Cookie lines stay out of the raw block, though Set-Cookie values are still collected below.
  if (!starts_with_nocase(line, "Set-Cookie:") && !starts_with_nocase(line, "Set-Cookie2:")) {
    if (!capture->raw)
      capture->raw = g_string_new(nullptr);
    // The length is passed explicitly because libcurl does not null-terminate header data.
    g_string_append_len(capture->raw, data, static_cast<gssize>(length));
  }
  capture_value(*capture, line);
  return length;
}

} // namespace qb::net
