// RFC 6455 § 5 framing: client frames (always masked) and the header of a server frame.
#include "ws_frame.h"

#include "qb_security.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace qb::ws {

namespace {

// Turns an outgoing payload into one finished, masked frame and decodes the start of an incoming
// one, with the checks on text and close codes that go with them. The session sends the result of
// encode_client_frame as it stands, and passes close_payload's bytes through it for a close frame.
// For incoming data it calls parse_server_frame_header on its unhandled bytes, tries again once
// more have arrived if the result is Incomplete, and cuts out the payload itself. No state is kept
// between calls.
constexpr uint8_t kFinBit = 0x80;
constexpr uint8_t kReservedBits = 0x70;
constexpr uint8_t kMaskBit = 0x80;
constexpr size_t kMaxControlPayload = 125;
constexpr size_t kMaxCloseReason = 123;

bool is_known_opcode(uint8_t value)
{
  switch (value) {
  case 0x0: case 0x1: case 0x2: case 0x8: case 0x9: case 0xA: return true;
  default: return false;
  }
}

// Control opcodes have bit 3 set: Ping (0x9 & 0x8) gives 8, Binary (0x2 & 0x8) gives 0.
bool is_control(Opcode opcode)
{
  return static_cast<uint8_t>(opcode) & 0x8;
}

// The mask bit shares a byte with the short length or the marker, and longer lengths follow
// big-endian: 300 becomes 0xFE (0x80 | 126), 0x01, 0x2C.
void append_length(std::vector<uint8_t> &frame, uint64_t length)
{
  if (length < 126) {
    frame.push_back(static_cast<uint8_t>(kMaskBit | length));
  } else if (length <= 0xFFFF) {
    frame.push_back(kMaskBit | 126);
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length));
  } else {
    frame.push_back(kMaskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<uint8_t>(length >> shift));
  }
}

void random_mask(uint8_t (&key)[4])
{
  // A predictable mask would let a page steer the bytes that intermediaries see
  // (RFC 6455 § 10.3), so the key comes from the system's secure source.
  if (!qb_security_csprng_fill(key, sizeof key)) {
    guint32 fallback = g_random_int();
    for (int i = 0; i < 4; ++i)
      key[i] = static_cast<uint8_t>(fallback >> (8 * i));
  }
}

} // namespace

std::vector<uint8_t> encode_client_frame(Opcode opcode, std::span<const uint8_t> payload)
{
  std::vector<uint8_t> frame;
  // The largest header takes 14 bytes: two fixed, eight of extended length and four of key.
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<uint8_t>(kFinBit | static_cast<uint8_t>(opcode)));
  append_length(frame, payload.size());
  uint8_t key[4];
  random_mask(key);
  frame.insert(frame.end(), key, key + 4);
  size_t start = frame.size();
  frame.resize(start + payload.size());
  uint8_t *out = frame.data() + start;
  // Eight bytes at a time with the key repeated twice, then the rest byte by byte.
  uint64_t wide_key;
  uint8_t repeated[8] = {key[0], key[1], key[2], key[3], key[0], key[1], key[2], key[3]};
  std::memcpy(&wide_key, repeated, sizeof wide_key);
  size_t i = 0;
  for (; i + 8 <= payload.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, payload.data() + i, sizeof chunk);
    chunk ^= wide_key;
    std::memcpy(out + i, &chunk, sizeof chunk);
  }
  // i is a multiple of 8 here, so i & 3 continues the key in step: in an 11-byte payload, bytes 8
  // to 10 use key[0] to key[2].
  for (; i < payload.size(); ++i)
    out[i] = payload[i] ^ key[i & 3];
  return frame;
}

std::vector<uint8_t> close_payload(int code, std::span<const uint8_t> reason)
{
  if (code < 1)
    return {};
  std::span<const uint8_t> kept = reason.first(std::min(reason.size(), kMaxCloseReason));
  // Two code bytes and at most 123 of reason stay within the 125 a control frame may carry. Code
  // 1000 is written as 0x03 0xE8.
  std::vector<uint8_t> payload(2 + kept.size());
  payload[0] = static_cast<uint8_t>(code >> 8);
  payload[1] = static_cast<uint8_t>(code);
  std::copy(kept.begin(), kept.end(), payload.begin() + 2);
  return payload;
}

HeaderResult parse_server_frame_header(std::span<const uint8_t> data)
{
  HeaderResult result;
  if (data.size() < 2)
    return result;
  uint8_t first = data[0];
  uint8_t second = data[1];
  auto fail = [&result](const char *problem) {
    result.status = HeaderStatus::ProtocolError;
    result.problem = problem;
    return result;
  };
  // These checks need only the first two bytes, so a bad frame is refused before its extended
  // length has arrived.
  if (first & kReservedBits)
    return fail("reserved bits set");
  if (!is_known_opcode(first & 0x0F))
    return fail("unknown opcode");
  if (second & kMaskBit)
    return fail("masked frame from server");
  FrameHeader &header = result.header;
  header.fin = first & kFinBit;
  header.opcode = static_cast<Opcode>(first & 0x0F);
  uint64_t length = second & 0x7F;
  size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (data.size() < 2 + extra)
    return result;
  if (extra) {
    length = 0;
    for (size_t i = 0; i < extra; ++i)
      length = length << 8 | data[2 + i];
    if (extra == 8 && (length >> 63))
      return fail("frame length out of range");
  }
  if (is_control(header.opcode) && (!header.fin || length > kMaxControlPayload))
    return fail("fragmented or oversized control frame");
  header.payload_length = length;
  header.header_length = 2 + extra;
  result.status = HeaderStatus::Ok;
  return result;
}

bool is_valid_utf8(std::span<const uint8_t> data)
{
  size_t i = 0;
  const size_t n = data.size();
  while (i < n) {
    uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t count;
    // Narrowing the second byte rules out overlong forms (after 0xE0 and 0xF0), surrogates (after
    // 0xED) and values above U+10FFFF (after 0xF4).
    uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      count = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      count = 2;
      if (lead == 0xE0)
        low = 0xA0;
      else if (lead == 0xED)
        high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      count = 3;
      if (lead == 0xF0)
        low = 0x90;
      else if (lead == 0xF4)
        high = 0x8F;
    } else {
      return false;
    }
    // The character needs count + 1 bytes; this keeps the reads below inside data and rejects text
    // that ends mid-character, so callers must pass a whole message, not a fragment.
    if (n - i <= count)
      return false;
    if (data[i + 1] < low || data[i + 1] > high)
      return false;
    for (size_t k = 2; k <= count; ++k)
      if ((data[i + k] & 0xC0) != 0x80)
        return false;
    i += count + 1;
  }
  return true;
}

bool is_echoable_close_code(int code)
{
  // 1005 and 1006 stand for a missing code and a lost connection and must not be sent; the session
  // answers an excluded code with an empty close payload.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

} // namespace qb::ws
