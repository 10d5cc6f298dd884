// RFC 6455 § 5 framing: client frames (always masked) and the header of a server frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qb::ws {

enum class Opcode : uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// A client frame: FIN set, masked with a fresh random key.
std::vector<uint8_t> encode_client_frame(Opcode opcode, std::span<const uint8_t> payload);

// The payload of a close frame: the code as two big-endian bytes and at most the first
// 123 bytes of the reason; empty for a code below 1.
std::vector<uint8_t> close_payload(int code, std::span<const uint8_t> reason);

struct FrameHeader {
  bool fin = false;
  Opcode opcode = Opcode::Continuation;
  uint64_t payload_length = 0;
  size_t header_length = 0;
};

enum class HeaderStatus { Incomplete, Ok, ProtocolError };

struct HeaderResult {
  HeaderStatus status = HeaderStatus::Incomplete;
  FrameHeader header;
  const char *problem = nullptr; // for ProtocolError
};

// Parses the header of a frame sent by a server at the start of data. A server frame
// must not be masked, uses no reserved bits (no extension was agreed) nor opcode, and a
// control frame is final with at most 125 payload bytes.
HeaderResult parse_server_frame_header(std::span<const uint8_t> data);

// Well-formed UTF-8 (Unicode § 3.9, table 3-7): no overlong forms, no surrogates,
// nothing above U+10FFFF. NUL bytes are allowed.
bool is_valid_utf8(std::span<const uint8_t> data);

// True for a close code that may be sent back on the wire (RFC 6455 § 7.4).
bool is_echoable_close_code(int code);

} // namespace qb::ws
