// The byte stream under a WebSocket: libcurl connects (TCP, proxy tunnel, TLS) in
// connect-only mode, then the connection's bytes go through curl_easy_send/recv.
#pragma once

#include "ws_connection.h"
#include "ws_handshake.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qb::ws {

enum class ReceiveResult { Data, Again, Closed, Error };

class Transport {
public:
  Transport();
  ~Transport();
  Transport(const Transport &) = delete;
  Transport &operator=(const Transport &) = delete;

  bool valid() const { return curl_ != nullptr; }

  // Connects to the target within timeout_ms; an abort ends the attempt early. On
  // failure gives false and the error text (libcurl's, or "aborted").
  bool connect(const Target &target, const ConnectSettings &settings, const Connection &connection,
               long timeout_ms, std::string &error);

  // Sends every byte. Gives false with an error text on a transport error, an abort,
  // or when no byte could be sent for about ten seconds.
  bool send_all(std::span<const uint8_t> bytes, const Connection &connection, std::string &error);

  // Appends what is available now (at most one 8 KiB read).
  ReceiveResult receive(std::vector<uint8_t> &out, std::string &error);

  // Waits until the socket is readable, wake is signalled, or timeout_ms passed.
  void wait(WakeSignal &wake, int timeout_ms);

private:
  std::string error_text(CURLcode code) const;

  CURL *curl_ = nullptr;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

} // namespace qb::ws
