// PNG chunk framing: length, type, data and the CRC-32 of type and data.
#include "png_file.h"

#include <glib.h>
#include <zlib.h>

#include <cairo.h>
#include <cerrno>

namespace qb::engine {
namespace {

constexpr size_t kChunkBytes = 1 << 20;

void put_u32(std::string &out, uint32_t value)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

} // namespace

PngFile::~PngFile()
{
  if (file_)
    fclose(file_);
}

bool PngFile::open(const char *path, int width, int height, int channels, std::string &error)
{
  file_ = fopen(path, "wb");
  if (!file_) {
    error = g_strerror(errno);
    return false;
  }
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  failed_ = fwrite(kSignature, 1, 8, file_) != 8;
  std::string header;
  put_u32(header, static_cast<uint32_t>(width));
  put_u32(header, static_cast<uint32_t>(height));
  // 8 bits per channel, truecolour with or without alpha, deflate, no filter choice,
  // no interlacing.
  header += {8, static_cast<char>(channels == 3 ? 2 : 6), 0, 0, 0};
  chunk("IHDR", header);
  pending_.reserve(kChunkBytes);
  pending_.assign("\x78\x5e", 2); // deflate, 32 KiB window, fast compression
  return true;
}

void PngFile::add(std::string_view deflated)
{
  while (!deflated.empty()) {
    size_t take = std::min(deflated.size(), kChunkBytes - pending_.size());
    pending_.append(deflated.substr(0, take));
    deflated.remove_prefix(take);
    if (pending_.size() == kChunkBytes) {
      chunk("IDAT", pending_);
      pending_.clear();
    }
  }
}

bool PngFile::close(uint32_t adler, std::string &error)
{
  std::string checksum;
  put_u32(checksum, adler);
  add(checksum);
  if (!pending_.empty())
    chunk("IDAT", pending_);
  chunk("IEND", {});
  std::string().swap(pending_);
  bool closed = fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed) {
    error = cairo_status_to_string(CAIRO_STATUS_WRITE_ERROR);
    return false;
  }
  return true;
}

void PngFile::chunk(const char *type, std::string_view data)
{
  std::string head;
  put_u32(head, static_cast<uint32_t>(data.size()));
  head.append(type, 4);
  uLong crc = crc32_z(0, reinterpret_cast<const Bytef *>(type), 4);
  if (!data.empty()) // NB: zlib answers 0 for no buffer at all
    crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data.data()), data.size());
  std::string tail;
  put_u32(tail, static_cast<uint32_t>(crc));
  // The data is written from where it is, not copied beside the length (an IEND chunk
  // has no data to point at).
  bool written = fwrite(head.data(), 1, head.size(), file_) == head.size() &&
                 (data.empty() || fwrite(data.data(), 1, data.size(), file_) == data.size()) &&
                 fwrite(tail.data(), 1, tail.size(), file_) == tail.size();
  failed_ = failed_ || !written;
}

} // namespace qb::engine
