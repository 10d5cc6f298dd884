// The shared state of one WebSocket: what the main thread and the connection's worker
// both touch (send queue, state flags, wake-up), and the events posted to the main loop.
#pragma once

#include "qb_ws.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qb::ws {

enum class SendKind { Text, Binary, Close };

struct SendItem {
  SendKind kind = SendKind::Text;
  std::vector<uint8_t> data;
  int code = 0; // close items
};

// What the worker needs to connect, read on the main thread when the socket is made.
struct ConnectSettings {
  std::string url;
  std::string origin;
  std::vector<std::string> protocols;
  std::string user_agent;
  std::string proxy;    // "" for none (libcurl's environment then applies)
  std::string no_proxy; // "" for none
  std::string ca_file;  // "" for libcurl's default
};

// An eventfd that wakes the worker out of its wait for the socket.
class WakeSignal {
public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal &) = delete;
  WakeSignal &operator=(const WakeSignal &) = delete;
  void notify();
  void clear();
  int fd() const { return fd_; }

private:
  int fd_ = -1;
};

struct OpenEvent {};
struct MessageEvent {
  std::vector<uint8_t> bytes;
  bool is_text = false;
};
struct ErrorEvent {
  std::string message;
};
struct CloseEvent {
  int code = 1006;
  std::string reason;
  bool was_clean = false;
};
using Event = std::variant<OpenEvent, MessageEvent, ErrorEvent, CloseEvent>;

class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(ConnectSettings settings, const qb_ws_callbacks *callbacks, void *user_data);

  const ConnectSettings &settings() const { return settings_; }

  // Main thread.
  bool queue_message(SendKind kind, const uint8_t *bytes, size_t length);
  void queue_close(int code, const char *reason);
  void detach_and_abort();

  // Worker thread.
  std::optional<SendItem> pop_item();
  bool aborted() const { return abort_.load() != 0; }
  WakeSignal &wake() { return wake_; }

  qb_ws_state state() const { return state_.load(); }
  void set_state(qb_ws_state state) { state_.store(state); }
  void open_if_connecting()
  {
    qb_ws_state expected = QB_WS_CONNECTING;
    state_.compare_exchange_strong(expected, QB_WS_OPEN);
  }

  // Any thread: hands an event to the main loop unless the socket is detached. The
  // events of one socket are delivered in the order they were posted.
  void post(Event event);
  void post_close(int code, std::string reason, bool was_clean);

private:
  static gboolean dispatch_events(gpointer data);
  void deliver(const Event &event) const;

  ConnectSettings settings_;
  qb_ws_callbacks callbacks_{};
  void *user_data_ = nullptr;

  std::mutex queue_mutex_;
  std::deque<SendItem> send_queue_;
  WakeSignal wake_;

  std::atomic<qb_ws_state> state_{QB_WS_CONNECTING};
  std::atomic<int> abort_{0};
  std::atomic<int> detached_{0};

  std::mutex event_mutex_;
  std::deque<Event> events_;
  bool dispatch_scheduled_ = false;
};

// The worker thread's body: handshake, then the message loop, then the close event.
void run_worker(std::shared_ptr<Connection> connection);

} // namespace qb::ws
