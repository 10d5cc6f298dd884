// Decompression bombs for the body-cap tests: a body of many zero bytes in a content
// coding, built in milliseconds from one compressed block repeated.
#pragma once

#include <cstddef>
#include <string>

namespace qb::test {

// "gzip", "deflate" (zlib format) or "zstd"; `size` is the decoded size, a multiple
// of 1 MiB.
std::string compressed_zeros(const std::string &coding, size_t size);

} // namespace qb::test
