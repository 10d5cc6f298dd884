#include "parse_arena.h"

#include <cstring>

namespace qb::dom {

void *ParseArena::allocate(std::size_t size)
{
  std::size_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
  if (rounded == 0)
    rounded = kAlign;
  if (rounded > left_) {
    // Large requests get a block of their own so that the current block stays usable.
    if (rounded > kBlockSize / 4) {
      auto block = std::make_unique_for_overwrite<std::byte[]>(rounded);
      void *result = block.get();
      large_.emplace(result, std::move(block));
      return result;
    }
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
    cursor_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  void *result = cursor_;
  cursor_ += rounded;
  left_ -= rounded;
  last_ = result;
  return result;
}

void ParseArena::release(void *ptr)
{
  if (!ptr)
    return;
  if (ptr != last_) {
    large_.erase(ptr);
    return;
  }
  auto *start = static_cast<std::byte *>(ptr);
  left_ += static_cast<std::size_t>(cursor_ - start);
  cursor_ = start;
  last_ = nullptr;
}

char *ParseArena::copy_string(const char *data, std::size_t length)
{
  auto *out = static_cast<char *>(allocate(length + 1));
  std::memcpy(out, data, length);
  out[length] = '\0';
  return out;
}

} // namespace qb::dom
