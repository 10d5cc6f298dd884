// An open WebSocket: queued messages go out as frames, incoming frames are reassembled
// into messages, control frames are answered, and the way the connection ended is
// decided.
#pragma once

#include "ws_connection.h"
#include "ws_frame.h"
#include "ws_transport.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qb::ws {

struct Ending {
  int code = 1006;
  std::string reason;
  bool was_clean = false;
};

class Session {
public:
  // received: bytes that arrived with the handshake answer, already past its head.
  Session(Connection &connection, Transport &transport, std::vector<uint8_t> received);

  // Runs until the connection ends; the caller posts the close event.
  Ending run();

private:
  std::optional<Ending> send_queued();
  std::optional<Ending> receive_available(bool &idle);
  std::optional<Ending> process_frames();
  std::optional<Ending> handle_frame(const FrameHeader &header, std::span<const uint8_t> payload);
  std::optional<Ending> handle_close(std::span<const uint8_t> payload);
  std::optional<Ending> complete_message();
  std::optional<Ending> send_frame(Opcode opcode, std::span<const uint8_t> payload);
  void send_close_frame(std::span<const uint8_t> payload);
  Ending fail_locally(int code, const char *reason);
  Ending fail_protocol(const char *problem);
  Ending fail_transport(const std::string &message);

  Connection &connection_;
  Transport &transport_;
  std::vector<uint8_t> received_;
  size_t consumed_ = 0; // bytes of received_ already handled
  std::vector<uint8_t> message_;
  bool in_message_ = false;
  bool message_is_text_ = false;
};

} // namespace qb::ws
