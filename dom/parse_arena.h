// The memory behind one parsed document: gumbo allocates its whole output here,
// and the bridge allocates the names it has to build. Released in one piece when
// the document's root is freed.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qb::dom {

class ParseArena {
public:
  ParseArena() = default;
  ParseArena(const ParseArena &) = delete;
  ParseArena &operator=(const ParseArena &) = delete;

  void *allocate(std::size_t size);
  // Gives back a large allocation, or a small one when it is the latest (gumbo's
  // growing buffers free their previous copy right after allocating the next).
  void release(void *ptr);
  char *copy_string(const char *data, std::size_t length);

private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kAlign = 16;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::unordered_map<void *, std::unique_ptr<std::byte[]>> large_;
  std::byte *cursor_ = nullptr;
  std::size_t left_ = 0;
  void *last_ = nullptr;
};

} // namespace qb::dom
