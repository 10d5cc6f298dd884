// The shared state of one WebSocket and the delivery of its events on the main loop.
#include "ws_connection.h"

#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

namespace qb::ws {

// Carries messages and close requests from the socket's user to its worker, and events from the
// worker back to callbacks on the main loop. Outgoing items go into a queue under queue_mutex_,
// and WakeSignal, an eventfd counter, then wakes the worker to take them with pop_item(). Incoming
// events go through post() into a second queue, which one idle source drains in order. After
// detach_and_abort() no further callback is started from that queue.
WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal()
{
  if (fd_ >= 0)
    close(fd_);
}

void WakeSignal::notify()
{
  // Each write adds one to the counter, so several notifications before a clear() merge into one
  // wake-up. The worker must therefore drain the queue, not take one item per wake.
  uint64_t one = 1;
  if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {
    // The counter is already non-zero (EAGAIN): the worker wakes anyway.
  }
}

void WakeSignal::clear()
{
  // One read returns the whole count and resets it to zero, so three notifications need a single
  // clear().
  uint64_t count = 0;
  if (fd_ >= 0 && read(fd_, &count, sizeof count) < 0) {
    // Nothing was pending.
  }
}

Connection::Connection(ConnectSettings settings, const qb_ws_callbacks *callbacks, void *user_data)
    : settings_(std::move(settings)), user_data_(user_data)
{
  // The struct is copied, so the caller's need not outlive this call; what user_data points to
  // must.
  if (callbacks)
    callbacks_ = *callbacks;
}

// True means queued, not sent. A message of exactly QB_WS_MAX_MESSAGE bytes is still accepted.
bool Connection::queue_message(SendKind kind, const uint8_t *bytes, size_t length)
{
  qb_ws_state current = state();
  if (current == QB_WS_CLOSING || current == QB_WS_CLOSED || length > QB_WS_MAX_MESSAGE)
    return false;
  SendItem item{kind, {}, 0};
  // The bytes are copied before the lock is taken, which keeps the locked section short and lets
  // the caller reuse its buffer.
  if (bytes && length)
    item.data.assign(bytes, bytes + length);
  {
    std::lock_guard lock(queue_mutex_);
    send_queue_.push_back(std::move(item));
  }
  wake_.notify();
  return true;
}

void Connection::queue_close(int code, const char *reason)
{
  qb_ws_state current = state();
  if (current == QB_WS_CLOSING || current == QB_WS_CLOSED)
    return;
  // A code below 1 stands for "none given" and becomes 1000, the normal closure.
  SendItem item{SendKind::Close, {}, code < 1 ? 1000 : code};
  if (reason && *reason)
    item.data.assign(reason, reason + std::strlen(reason));
  {
    std::lock_guard lock(queue_mutex_);
    // The worker may have reached the end meanwhile; then nothing is left to close.
    qb_ws_state expected = QB_WS_CONNECTING;
    // The exchange succeeds from CONNECTING or OPEN only, so of two racing calls just one queues a
    // Close item.
    if (!state_.compare_exchange_strong(expected, QB_WS_CLOSING)) {
      expected = QB_WS_OPEN;
      if (!state_.compare_exchange_strong(expected, QB_WS_CLOSING))
        return;
    }
    send_queue_.push_back(std::move(item));
  }
  wake_.notify();
}

void Connection::detach_and_abort()
{
  // Detaching comes first, so a worker that sees the abort flag finds its later events dropped in
  // post().
  detached_.store(1);
  abort_.store(1);
  wake_.notify();
}

std::optional<SendItem> Connection::pop_item()
{
  std::lock_guard lock(queue_mutex_);
  if (send_queue_.empty())
    return std::nullopt;
  SendItem item = std::move(send_queue_.front());
  send_queue_.pop_front();
  return item;
}

void Connection::post(Event event)
{
  if (detached_.load())
    return;
  std::lock_guard lock(event_mutex_);
  events_.push_back(std::move(event));
  if (dispatch_scheduled_)
    return;
  // One source serves all events posted until the queue runs empty.
  dispatch_scheduled_ = true;
  // The idle source keeps the connection alive until it has run.
  auto *keep = new std::shared_ptr<Connection>(shared_from_this());
  g_idle_add_full(G_PRIORITY_DEFAULT, dispatch_events, keep,
                  [](gpointer data) { delete static_cast<std::shared_ptr<Connection> *>(data); });
}

void Connection::post_close(int code, std::string reason, bool was_clean)
{
  // The state changes before the event is posted, so queue_message() already refuses by the time
  // on_close runs.
  set_state(QB_WS_CLOSED);
  post(CloseEvent{code, std::move(reason), was_clean});
}

gboolean Connection::dispatch_events(gpointer data)
{
  Connection &self = **static_cast<std::shared_ptr<Connection> *>(data);
  for (;;) {
    Event event;
    {
      std::lock_guard lock(self.event_mutex_);
      if (self.events_.empty()) {
        // Reset under the same lock as the empty check. Otherwise an event posted in between would
        // see a source still scheduled and stay in the queue.
        self.dispatch_scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      // Taken out under the lock but delivered after its release, so a callback can cause another
      // post() without deadlock.
      event = std::move(self.events_.front());
      self.events_.pop_front();
    }
    // A callback may free the socket; later events are then dropped.
    if (!self.detached_.load())
      self.deliver(event);
  }
}

void Connection::deliver(const Event &event) const
{
  const qb_ws_callbacks &cb = callbacks_;
  if (auto *message = std::get_if<MessageEvent>(&event)) {
    // An empty message may have a null data pointer, so text callbacks get "" instead; binary
    // callbacks must go by the length.
    const char *text = message->bytes.empty() ? "" : reinterpret_cast<const char *>(message->bytes.data());
    if (message->is_text && cb.on_text)
      cb.on_text(text, message->bytes.size(), user_data_);
    else if (!message->is_text && cb.on_binary)
      cb.on_binary(message->bytes.data(), message->bytes.size(), user_data_);
  } else if (auto *close_event = std::get_if<CloseEvent>(&event)) {
    if (cb.on_close)
      cb.on_close(close_event->code, close_event->reason.c_str(), close_event->was_clean ? 1 : 0, user_data_);
  } else if (auto *error = std::get_if<ErrorEvent>(&event)) {
    if (cb.on_error)
      cb.on_error(error->message.c_str(), user_data_);
  } else if (cb.on_open) {
    cb.on_open(user_data_);
  }
}

} // namespace qb::ws
