// The random source fills whole buffers and leaves empty requests alone.
#include "qb_security.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

TEST(SecurityRandom, EmptyRequestSucceedsWithoutTouchingTheBuffer)
{
  std::array<uint8_t, 4> buffer = {7, 7, 7, 7};
  EXPECT_EQ(qb_security_csprng_fill(buffer.data(), 0), 1);
  EXPECT_EQ(buffer, (std::array<uint8_t, 4>{7, 7, 7, 7}));
  EXPECT_EQ(qb_security_csprng_fill(nullptr, 16), 1);
}

TEST(SecurityRandom, FillsLargeBuffersWithDifferentBytesEachTime)
{
  // Larger than getrandom hands out in one call for the urandom pool (just under 32 MiB).
  std::vector<uint8_t> first((32u << 20) + 64), second(first.size());
  ASSERT_EQ(qb_security_csprng_fill(first.data(), first.size()), 1);
  ASSERT_EQ(qb_security_csprng_fill(second.data(), second.size()), 1);
  EXPECT_NE(first, second);
  // A short fill would leave the zero-initialised tail as it was.
  EXPECT_NE(std::count(first.end() - 4096, first.end(), 0), 4096);
}

}  // namespace
