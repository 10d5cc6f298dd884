// The byte stream under a WebSocket: libcurl connects (TCP, proxy tunnel, TLS) in
// connect-only mode, then the connection's bytes go through curl_easy_send/recv.
#include "ws_transport.h"

#include <glib.h>
#include <poll.h>

#include <cerrno>

namespace qb::ws {

namespace {

// Moves a WebSocket's raw bytes over a connection that libcurl opens and keeps owning. connect()
// comes first and leaves the socket number in socket_, which send_all() and wait() only poll; the
// bytes themselves pass through libcurl, which handles TLS. A caller reads with receive() until it
// gives Again, then blocks in wait(). The calls share error_buffer_, emptied before each transfer
// call so that error_text() can't report an older failure.
constexpr long kConnectTimeoutMs = 15000;
constexpr int kSendWaitMs = 100;
constexpr int kMaxSendStallMs = 10000;
constexpr size_t kReceiveBlock = 8192;

// libcurl calls this during name resolution, connecting and the TLS handshake, so an
// abort ends those steps too.
int abort_progress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
  return static_cast<const Connection *>(data)->aborted() ? 1 : 0;
}

} // namespace

Transport::Transport() : curl_(curl_easy_init()) {}

Transport::~Transport()
{
  // This also closes the connection behind socket_, which therefore gets no close of its own.
  if (curl_)
    curl_easy_cleanup(curl_);
}

std::string Transport::error_text(CURLcode code) const
{
  return error_buffer_[0] ? std::string(error_buffer_) : std::string(curl_easy_strerror(code));
}

bool Transport::connect(const Target &target, const ConnectSettings &settings, const Connection &connection,
                        long timeout_ms, std::string &error)
{
  CURL *c = curl_;
  curl_easy_setopt(c, CURLOPT_URL, target.connect_url.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer_);
  // The shorter limit wins: with 30000 ms left, connecting may take 15000 ms; with 4000 ms left,
  // only 4000.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(kConnectTimeoutMs, timeout_ms));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  if (!settings.ca_file.empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The upgrade request is ours, so a proxy must tunnel (CONNECT) for plain ws: too.
  curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
  if (!settings.proxy.empty())
    curl_easy_setopt(c, CURLOPT_PROXY, settings.proxy.c_str());
  if (!settings.no_proxy.empty())
    curl_easy_setopt(c, CURLOPT_NOPROXY, settings.no_proxy.c_str());
  if (!settings.user_agent.empty())
    curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str()); // sent to the proxy
  // libcurl makes no progress calls by default; without this line abort_progress would not run and
  // an abort would go unnoticed until the attempt ended by itself.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abort_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &connection);
  error_buffer_[0] = '\0';
  CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    error = connection.aborted() ? "aborted" : error_text(result);
    return false;
  }
  if (curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &socket_) != CURLE_OK || socket_ == CURL_SOCKET_BAD) {
    error = "no connection";
    return false;
  }
  return true;
}

bool Transport::send_all(std::span<const uint8_t> bytes, const Connection &connection, std::string &error)
{
  gint64 stalled_since = 0; // monotonic time of the first attempt without progress
  while (!bytes.empty()) {
    if (connection.aborted()) {
      error = "aborted";
      return false;
    }
    size_t sent = 0;
    error_buffer_[0] = '\0';
    CURLcode result = curl_easy_send(curl_, bytes.data(), bytes.size(), &sent);
    if (result != CURLE_OK && result != CURLE_AGAIN) {
      error = error_text(result);
      return false;
    }
    if (sent > 0) {
      bytes = bytes.subspan(sent);
      stalled_since = 0;
      continue;
    }
    gint64 now = g_get_monotonic_time();
    // Zero means that the last attempt made progress. Times are in microseconds, so a stall that
    // began at 5,000,000 ends the send at the first fruitless attempt from 15,000,000 on.
    if (!stalled_since)
      stalled_since = now;
    else if (now - stalled_since >= kMaxSendStallMs * G_GINT64_CONSTANT(1000)) {
      error = "send stalled";
      return false;
    }
    pollfd writable{socket_, POLLOUT, 0};
    // The short wait lets the loop check for an abort about ten times a second. The result of poll
    // is not needed, as the next send shows whether there is room.
    poll(&writable, 1, kSendWaitMs);
  }
  return true;
}

ReceiveResult Transport::receive(std::vector<uint8_t> &out, std::string &error)
{
  size_t start = out.size();
  out.resize(start + kReceiveBlock);
  size_t got = 0;
  error_buffer_[0] = '\0';
  CURLcode result = curl_easy_recv(curl_, out.data() + start, kReceiveBlock, &got);
  // With 300 bytes in out and 120 received, the size goes from 300 to 8492 and back to 420. On
  // Again or an error it returns to 300, so no filler bytes are left behind.
  out.resize(start + (result == CURLE_OK ? got : 0));
  if (result == CURLE_AGAIN)
    return ReceiveResult::Again;
  if (result != CURLE_OK) {
    error = error_text(result);
    return ReceiveResult::Error;
  }
  // Success with zero bytes is how libcurl reports that the peer closed the connection.
  return got > 0 ? ReceiveResult::Data : ReceiveResult::Closed;
}

// Call this after receive() gave Again: bytes that libcurl has already taken off a TLS socket no
// longer make it readable, so waiting earlier could miss them.
void Transport::wait(WakeSignal &wake, int timeout_ms)
{
  pollfd fds[2] = {{socket_, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN))
    wake.clear();
}

} // namespace qb::ws
