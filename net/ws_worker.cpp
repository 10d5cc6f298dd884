// The worker thread of one WebSocket: connect, opening handshake, the open session,
// and the close event that ends every path.
#include "ws_connection.h"
#include "ws_handshake.h"
#include "ws_session.h"
#include "ws_transport.h"

#include <glib.h>

namespace qb::ws {

namespace {

// The whole opening handshake (resolving, connecting, proxy tunnel, TLS and the
// upgrade exchange) must end within this time.
constexpr gint64 kHandshakeTimeoutUs = 30 * G_USEC_PER_SEC;
constexpr size_t kMaxResponseHead = 16 * 1024;
constexpr int kHandshakeWaitMs = 100;

long remaining_ms(gint64 deadline)
{
  gint64 left = deadline - g_get_monotonic_time();
  return left > 0 ? static_cast<long>(left / 1000) : 0;
}

struct HandshakeResult {
  bool ok = false;
  std::string error;               // on failure; "" when aborted
  std::vector<uint8_t> leftover;   // bytes after the response head
};

// Sends the upgrade request and reads the answer's head, honouring abort and deadline.
HandshakeResult exchange_upgrade(Connection &connection, Transport &transport, const Target &target,
                                 gint64 deadline)
{
  HandshakeResult result;
  const ConnectSettings &settings = connection.settings();
  std::string key = make_key();
  std::string request = build_request(target, {settings.user_agent, settings.origin, settings.protocols}, key);
  std::string error;
  if (!transport.send_all({reinterpret_cast<const uint8_t *>(request.data()), request.size()}, connection, error)) {
    result.error = connection.aborted() ? "" : error;
    return result;
  }
  std::vector<uint8_t> received;
  for (;;) {
    if (connection.aborted())
      return result;
    if (remaining_ms(deadline) <= 0) {
      result.error = "WebSocket handshake timed out";
      return result;
    }
    switch (transport.receive(received, error)) {
    case ReceiveResult::Data: break;
    case ReceiveResult::Again: transport.wait(connection.wake(), kHandshakeWaitMs); continue;
    case ReceiveResult::Closed: result.error = "WebSocket handshake failed (connection closed)"; return result;
    case ReceiveResult::Error: result.error = error; return result;
    }
    std::string_view text(reinterpret_cast<const char *>(received.data()), received.size());
    if (size_t head = response_head_length(text)) {
      Reply reply = check_reply(text.substr(0, head), key, settings.protocols);
      result.ok = reply.error.empty();
      result.error = reply.error;
      result.leftover.assign(received.begin() + static_cast<std::ptrdiff_t>(head), received.end());
      return result;
    }
    if (received.size() > kMaxResponseHead) {
      result.error = "WebSocket handshake failed (response head too long)";
      return result;
    }
  }
}

// Connects and upgrades; on failure posts what the page must learn and gives false.
bool open_connection(Connection &connection, Transport &transport, std::vector<uint8_t> &leftover)
{
  std::optional<Target> target = parse_target(connection.settings().url.c_str());
  if (!target) {
    connection.post(ErrorEvent{"invalid WebSocket URL"});
    connection.post_close(1006, "invalid WebSocket URL", false);
    return false;
  }
  gint64 deadline = g_get_monotonic_time() + kHandshakeTimeoutUs;
  std::string error;
  HandshakeResult handshake;
  if (transport.connect(*target, connection.settings(), connection, remaining_ms(deadline), error))
    handshake = exchange_upgrade(connection, transport, *target, deadline);
  else
    handshake.error = error;
  if (connection.aborted()) {
    connection.post_close(1006, "aborted", false);
    return false;
  }
  if (!handshake.ok) {
    connection.post(ErrorEvent{handshake.error});
    connection.post_close(1006, handshake.error, false);
    return false;
  }
  leftover = std::move(handshake.leftover);
  return true;
}

} // namespace

void run_worker(std::shared_ptr<Connection> connection)
{
  Transport transport;
  if (!transport.valid()) {
    connection->post(ErrorEvent{"curl init failed"});
    connection->post_close(1006, "init failed", false);
    return;
  }
  std::vector<uint8_t> leftover;
  if (!open_connection(*connection, transport, leftover))
    return;
  // A close queued while connecting keeps the state at closing.
  connection->open_if_connecting();
  connection->post(OpenEvent{});
  Session session(*connection, transport, std::move(leftover));
  Ending end = session.run();
  connection->post_close(end.code, std::move(end.reason), end.was_clean);
}

} // namespace qb::ws
