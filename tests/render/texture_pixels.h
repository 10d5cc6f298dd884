// Reading a texture's pixels back in the tests.
#pragma once

#include "qb_texture.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qb::test {

// Premultiplied B, G, R, A bytes as a cairo ARGB32 surface holds them.
using Bgra = std::array<uint8_t, 4>;

struct Downloaded {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  Bgra at(int x, int y) const
  {
    const uint8_t *p = &bytes[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

inline Downloaded download(qb_texture *texture)
{
  Downloaded out;
  out.width = qb_texture_get_width(texture);
  out.height = qb_texture_get_height(texture);
  out.bytes.resize(size_t(out.width) * out.height * 4);
  qb_texture_download(texture, out.bytes.data(), size_t(out.width) * 4);
  return out;
}

// Owns a texture reference.
struct TexturePtr {
  qb_texture *value = nullptr;
  explicit TexturePtr(qb_texture *texture = nullptr) : value(texture) {}
  TexturePtr(const TexturePtr &) = delete;
  TexturePtr &operator=(const TexturePtr &) = delete;
  ~TexturePtr() { qb_texture_unref(value); }
  explicit operator bool() const { return value != nullptr; }
  qb_texture *get() const { return value; }
};

inline const uint8_t *bytes_of(const std::string &data)
{
  return reinterpret_cast<const uint8_t *>(data.data());
}

} // namespace qb::test
