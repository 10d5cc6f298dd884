// Small security primitives: the system's random source, Subresource Integrity and
// SHA3-512. Every function here is thread-safe and keeps no state.
#pragma once

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

G_BEGIN_DECLS

#define QB_SHA3_512_DIGEST_LENGTH 64

// Fills `length` bytes of `buffer` from getrandom, else from /dev/urandom. Returns 1
// only when every byte was filled (and at once for a NULL buffer or a length of 0).
int qb_security_csprng_fill(void *buffer, size_t length);

// Subresource Integrity (W3C SRI § 3.3.5): 1 when `body` matches the strongest of
// the sha256/sha384/sha512 digests named by `integrity`. A NULL or empty value, or
// one that names none of those algorithms, passes; a non-empty value with an empty
// body fails.
int qb_security_sri_check(const char *integrity, const uint8_t *body, size_t length);

// The Keccak-f[1600] permutation (FIPS 202 § 3.3) over 25 lanes, lane (x, y) at
// index x + 5 * y, each lane read as a little-endian 64-bit word.
void qb_keccak_f1600(uint64_t state[25]);

// SHA3-512 (FIPS 202 § 6.1) of `length` bytes at `data`; writes 64 bytes to `out`.
void qb_sha3_512(const void *data, size_t length, uint8_t out[QB_SHA3_512_DIGEST_LENGTH]);

G_END_DECLS
