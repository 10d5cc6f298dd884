// Immutable bytes shared without copying: blob contents, request and response bodies.
// A thin owner of a GBytes reference; slices share the parent's memory.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qb::js {

class Bytes {
public:
  Bytes() = default;
  // Takes over one reference.
  explicit Bytes(GBytes *bytes) : bytes_(bytes) {}
  static Bytes copy_of(std::string_view text) { return Bytes(g_bytes_new(text.data(), text.size())); }
  // Takes the array's data without copying.
  static Bytes take(GByteArray *array) { return Bytes(g_byte_array_free_to_bytes(array)); }
  Bytes(const Bytes &other) : bytes_(other.bytes_ ? g_bytes_ref(other.bytes_) : nullptr) {}
  Bytes(Bytes &&other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
  Bytes &operator=(Bytes other) noexcept
  {
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  ~Bytes()
  {
    if (bytes_)
      g_bytes_unref(bytes_);
  }

  const uint8_t *data() const
  {
    return bytes_ ? static_cast<const uint8_t *>(g_bytes_get_data(bytes_, nullptr)) : nullptr;
  }
  size_t size() const { return bytes_ ? g_bytes_get_size(bytes_) : 0; }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return {reinterpret_cast<const char *>(data()), size()}; }
  // The bytes [start, start + length) sharing this memory (clamped to the size).
  Bytes slice(size_t start, size_t length) const
  {
    size_t total = size();
    start = std::min(start, total);
    length = std::min(length, total - start);
    return bytes_ ? Bytes(g_bytes_new_from_bytes(bytes_, start, length)) : Bytes();
  }
  // Gives up the bytes as g_malloc'd memory (copied only when they are shared).
  void *release_data(size_t *length)
  {
    if (!bytes_) {
      *length = 0;
      return nullptr;
    }
    gsize size = 0;
    void *data = g_bytes_unref_to_data(std::exchange(bytes_, nullptr), &size);
    *length = size;
    return data;
  }

private:
  GBytes *bytes_ = nullptr;
};

} // namespace qb::js
