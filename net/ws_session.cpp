// An open WebSocket (RFC 6455 § 5 and § 7): queued messages go out as single frames,
// incoming frames are reassembled into messages, control frames are answered, and the
// way the connection ended is decided.
#include "ws_session.h"

namespace qb::ws {

namespace {

constexpr int kIdleWaitMs = 1000; // the wake signal ends the wait when there is work
constexpr size_t kCompactThreshold = 64 * 1024;

std::span<const uint8_t> as_bytes(const std::string &text)
{
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

} // namespace

Session::Session(Connection &connection, Transport &transport, std::vector<uint8_t> received)
    : connection_(connection), transport_(transport), received_(std::move(received))
{
}

Ending Session::run()
{
  // Frames that came with the handshake answer are handled first.
  if (std::optional<Ending> end = process_frames())
    return *end;
  for (;;) {
    if (connection_.aborted())
      return Ending{1006, "", false};
    if (std::optional<Ending> end = send_queued())
      return *end;
    bool idle = false;
    if (std::optional<Ending> end = receive_available(idle))
      return *end;
    if (idle)
      transport_.wait(connection_.wake(), kIdleWaitMs);
  }
}

std::optional<Ending> Session::send_queued()
{
  while (std::optional<SendItem> item = connection_.pop_item()) {
    switch (item->kind) {
    case SendKind::Text:
    case SendKind::Binary:
      if (auto end = send_frame(item->kind == SendKind::Text ? Opcode::Text : Opcode::Binary, item->data))
        return end;
      break;
    case SendKind::Close:
      // NB: the worker ends at once, without waiting for the server's close frame.
      connection_.set_state(QB_WS_CLOSING);
      send_close_frame(close_payload(item->code, item->data));
      return Ending{item->code, std::string(item->data.begin(), item->data.end()), true};
    }
  }
  return std::nullopt;
}

std::optional<Ending> Session::receive_available(bool &idle)
{
  std::string error;
  switch (transport_.receive(received_, error)) {
  case ReceiveResult::Data: return process_frames();
  case ReceiveResult::Again: idle = true; return std::nullopt;
  case ReceiveResult::Closed: return fail_transport("connection closed by the server");
  case ReceiveResult::Error: return fail_transport(error);
  }
  return std::nullopt;
}

std::optional<Ending> Session::process_frames()
{
  for (;;) {
    std::span<const uint8_t> pending(received_.data() + consumed_, received_.size() - consumed_);
    HeaderResult parsed = parse_server_frame_header(pending);
    if (parsed.status == HeaderStatus::ProtocolError)
      return fail_protocol(parsed.problem);
    if (parsed.status == HeaderStatus::Incomplete)
      break;
    const FrameHeader &header = parsed.header;
    bool is_data = static_cast<uint8_t>(header.opcode) < 0x8;
    // Refuse an oversized message as soon as its size is known, before buffering it.
    if (is_data && header.payload_length > QB_WS_MAX_MESSAGE - (in_message_ ? message_.size() : 0))
      return fail_locally(1009, "message too big");
    if (pending.size() - header.header_length < header.payload_length)
      break;
    std::span<const uint8_t> payload = pending.subspan(header.header_length, header.payload_length);
    consumed_ += header.header_length + header.payload_length;
    if (std::optional<Ending> end = handle_frame(header, payload))
      return end;
  }
  if (consumed_ == received_.size()) {
    received_.clear();
    consumed_ = 0;
  } else if (consumed_ >= kCompactThreshold) {
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
  return std::nullopt;
}

std::optional<Ending> Session::handle_frame(const FrameHeader &header, std::span<const uint8_t> payload)
{
  switch (header.opcode) {
  case Opcode::Text:
  case Opcode::Binary:
    if (in_message_)
      return fail_protocol("new message inside a fragmented message");
    in_message_ = true;
    message_is_text_ = header.opcode == Opcode::Text;
    message_.assign(payload.begin(), payload.end());
    return header.fin ? complete_message() : std::nullopt;
  case Opcode::Continuation:
    if (!in_message_)
      return fail_protocol("continuation frame without a message");
    message_.insert(message_.end(), payload.begin(), payload.end());
    return header.fin ? complete_message() : std::nullopt;
  case Opcode::Close:
    return handle_close(payload);
  case Opcode::Ping:
    return send_frame(Opcode::Pong, payload);
  case Opcode::Pong:
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Ending> Session::complete_message()
{
  in_message_ = false;
  if (message_is_text_ && !is_valid_utf8(message_)) {
    message_.clear();
    return fail_locally(1007, "invalid utf-8");
  }
  connection_.post(MessageEvent{std::move(message_), message_is_text_});
  message_.clear();
  return std::nullopt;
}

// RFC 6455 § 5.5.1: answer the server's close frame, echoing its code when that code
// may appear on the wire, and end cleanly with what the server said.
std::optional<Ending> Session::handle_close(std::span<const uint8_t> payload)
{
  connection_.set_state(QB_WS_CLOSING);
  if (payload.empty()) {
    send_close_frame({});
    return Ending{1005, "", true};
  }
  if (payload.size() == 1) {
    send_close_frame(close_payload(1002, {}));
    return Ending{1002, "", true};
  }
  int code = payload[0] << 8 | payload[1];
  std::span<const uint8_t> reason_bytes = payload.subspan(2);
  char *valid = g_utf8_make_valid(reinterpret_cast<const char *>(reason_bytes.data()),
                                  static_cast<gssize>(reason_bytes.size()));
  std::string reason(valid);
  g_free(valid);
  send_close_frame(is_echoable_close_code(code) ? close_payload(code, {}) : std::vector<uint8_t>{});
  return Ending{code, std::move(reason), true};
}

std::optional<Ending> Session::send_frame(Opcode opcode, std::span<const uint8_t> payload)
{
  std::string error;
  if (transport_.send_all(encode_client_frame(opcode, payload), connection_, error))
    return std::nullopt;
  if (connection_.aborted())
    return Ending{1006, "", false};
  // A frame that was cut off leaves the stream unusable, so the connection fails.
  return fail_transport(error);
}

// The connection ends after a close frame whatever became of it, so its outcome is not
// examined.
void Session::send_close_frame(std::span<const uint8_t> payload)
{
  std::string ignored;
  transport_.send_all(encode_client_frame(Opcode::Close, payload), connection_, ignored);
}

Ending Session::fail_locally(int code, const char *reason)
{
  connection_.set_state(QB_WS_CLOSING);
  send_close_frame(close_payload(code, as_bytes(reason)));
  return Ending{code, reason, false};
}

Ending Session::fail_protocol(const char *problem)
{
  std::string message = std::string("WebSocket protocol error: ") + problem;
  connection_.set_state(QB_WS_CLOSING);
  send_close_frame(close_payload(1002, {}));
  connection_.post(ErrorEvent{message});
  return Ending{1006, message, false};
}

Ending Session::fail_transport(const std::string &message)
{
  connection_.post(ErrorEvent{message});
  return Ending{1006, message, false};
}

} // namespace qb::ws
