// SHA3-512 over the Keccak-f[1600] permutation, FIPS 202.
#include "qb_security.h"

#include <array>
#include <cstring>

namespace {

constexpr int kRounds = 24;
constexpr size_t kRateBytes = 72; // 1600 bits minus twice the 512-bit capacity

// FIPS 202 § 3.2.5: the round constants of iota.
constexpr std::array<uint64_t, kRounds> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL, 0x000000000000808BULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008AULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000AULL, 0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// rho and pi walked together: lane kPiLane[i] receives the previous lane of the walk
// rotated by kRhoOffset[i] (FIPS 202 § 3.2.2 and § 3.2.3, starting from lane (1, 0)).
constexpr std::array<int, 24> kRhoOffset = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                            27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
constexpr std::array<int, 24> kPiLane = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                         15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

constexpr uint64_t rotate_left(uint64_t value, int bits)
{
  return (value << bits) | (value >> (64 - bits));
}

// The loops below are unrolled so that every lane index and rotation is a constant
// and the state stays in registers; rolled, the permutation runs ten times slower.
inline void theta(uint64_t a[25])
{
  uint64_t column[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x)
    column[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) {
    uint64_t d = column[(x + 4) % 5] ^ rotate_left(column[(x + 1) % 5], 1);
#pragma GCC unroll 5
    for (int y = 0; y < 25; y += 5)
      a[y + x] ^= d;
  }
}

inline void rho_pi(uint64_t a[25])
{
  uint64_t carried = a[1];
#pragma GCC unroll 24
  for (int i = 0; i < 24; ++i) {
    uint64_t next = a[kPiLane[i]];
    a[kPiLane[i]] = rotate_left(carried, kRhoOffset[i]);
    carried = next;
  }
}

inline void chi(uint64_t a[25])
{
#pragma GCC unroll 5
  for (int y = 0; y < 25; y += 5) {
    uint64_t row[5] = {a[y], a[y + 1], a[y + 2], a[y + 3], a[y + 4]};
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x)
      a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
  }
}

uint64_t load_le64(const uint8_t *bytes)
{
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | bytes[i];
  return value;
}

void absorb_block(uint64_t state[25], const uint8_t *block)
{
  for (size_t lane = 0; lane < kRateBytes / 8; ++lane)
    state[lane] ^= load_le64(block + lane * 8);
  qb_keccak_f1600(state);
}

} // namespace

void qb_keccak_f1600(uint64_t state[25])
{
  uint64_t lanes[25]; // a local copy, which the compiler may keep in registers
  std::memcpy(lanes, state, sizeof lanes);
  for (int round = 0; round < kRounds; ++round) {
    theta(lanes);
    rho_pi(lanes);
    chi(lanes);
    lanes[0] ^= kRoundConstants[round];
  }
  std::memcpy(state, lanes, sizeof lanes);
}

void qb_sha3_512(const void *data, size_t length, uint8_t out[QB_SHA3_512_DIGEST_LENGTH])
{
  uint64_t state[25] = {};
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (!bytes)
    length = 0;
  for (; length >= kRateBytes; bytes += kRateBytes, length -= kRateBytes)
    absorb_block(state, bytes);

  // FIPS 202 § 6.1 and B.2: the domain bits 01, then pad10*1, within one last block.
  uint8_t last[kRateBytes] = {};
  if (length)
    std::memcpy(last, bytes, length);
  last[length] ^= 0x06;
  last[kRateBytes - 1] ^= 0x80;
  absorb_block(state, last);

  for (size_t i = 0; i < QB_SHA3_512_DIGEST_LENGTH; ++i)
    out[i] = static_cast<uint8_t>(state[i / 8] >> (8 * (i % 8)));
}
