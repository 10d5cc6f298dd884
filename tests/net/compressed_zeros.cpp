// Bombs of zero bytes: deflate blocks ended by a full flush start afresh at a byte
// boundary, so one flushed mebibyte can be repeated; zstd frames simply follow one
// another. The checksums of the whole are combined from the mebibyte's.
#include "compressed_zeros.h"

#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <vector>

namespace qb::test {
namespace {

constexpr size_t kStep = 1 << 20;

// Raw deflate: the first flushed mebibyte, every further one, and the end.
struct DeflatePieces {
  std::string first, repeat, end;
};

std::string deflate_step(z_stream &stream, const std::vector<Bytef> &input, int flush)
{
  std::string out(compressBound(input.size()) + 64, '\0');
  stream.next_in = const_cast<Bytef *>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, flush);
  out.resize(out.size() - stream.avail_out);
  return out;
}

DeflatePieces deflate_pieces()
{
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<Bytef> zeros(kStep, 0);
  DeflatePieces pieces;
  pieces.first = deflate_step(stream, zeros, Z_FULL_FLUSH);
  pieces.repeat = deflate_step(stream, zeros, Z_FULL_FLUSH);
  pieces.end = deflate_step(stream, {}, Z_FINISH);
  deflateEnd(&stream);
  return pieces;
}

std::string deflate_body(size_t steps)
{
  DeflatePieces pieces = deflate_pieces();
  std::string body = pieces.first;
  body.reserve(pieces.repeat.size() * steps + 64);
  for (size_t i = 1; i < steps; i++)
    body += pieces.repeat;
  return body + pieces.end;
}

void put_le32(std::string &out, uLong value)
{
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_be32(std::string &out, uLong value)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The checksum of `steps` mebibytes of zeros from that of one.
uLong repeated_checksum(uLong step, size_t steps, uLong (*combine)(uLong, uLong, z_off_t))
{
  uLong whole = step;
  for (size_t i = 1; i < steps; i++)
    whole = combine(whole, step, kStep);
  return whole;
}

std::string zstd_body(size_t steps)
{
  std::vector<char> zeros(kStep, 0);
  std::string frame(ZSTD_compressBound(kStep), '\0');
  frame.resize(ZSTD_compress(frame.data(), frame.size(), zeros.data(), zeros.size(), 19));
  std::string body;
  body.reserve(frame.size() * steps);
  for (size_t i = 0; i < steps; i++)
    body += frame;
  return body;
}

} // namespace

std::string compressed_zeros(const std::string &coding, size_t size)
{
  size_t steps = size / kStep;
  if (coding == "zstd")
    return zstd_body(steps);
  std::vector<Bytef> zeros(kStep, 0);
  if (coding == "gzip") {
    std::string body = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + deflate_body(steps);
    put_le32(body, repeated_checksum(crc32(0, zeros.data(), kStep), steps, crc32_combine));
    put_le32(body, static_cast<uLong>(size & 0xFFFFFFFFu));
    return body;
  }
  if (coding == "deflate") {
    std::string body = std::string("\x78\xda", 2) + deflate_body(steps);
    put_be32(body, repeated_checksum(adler32(1, zeros.data(), kStep), steps, adler32_combine));
    return body;
  }
  throw std::invalid_argument("unknown coding " + coding);
}

} // namespace qb::test
