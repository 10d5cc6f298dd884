// SHA3-512 over script-sized inputs (the bytecode cache keys every script by it)
// and Content-Security-Policy checks over a policy of realistic size.
#include "qb_csp.h"
#include "qb_security.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Each size is given by an Arg below, from 64 bytes to 1 << 20, which is 1,048,576 bytes or 1 MiB.
// The input is built before the loop, so only the hashing is timed.
void BM_Sha3_512(benchmark::State &state)
{
  std::string input(static_cast<size_t>(state.range(0)), 'x');
  uint8_t digest[QB_SHA3_512_DIGEST_LENGTH];
  for (auto _ : state) {
    qb_sha3_512(input.data(), input.size(), digest);
    // Marks the digest as used, so that the compiler cannot drop the hashing as dead work.
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha3_512)->Arg(64)->Arg(4096)->Arg(1 << 20);

constexpr const char *kPolicy =
    "default-src 'self'; script-src 'self' 'nonce-abc123' https://cdn.jsdelivr.net https://*.googleapis.com "
    "https://www.google-analytics.com; img-src 'self' data: blob: https://*.cdn.example.net https://i.imgur.com; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; font-src https://fonts.gstatic.com; "
    "connect-src 'self' wss://live.example.com https://api.example.com/v2/; frame-ancestors 'none'";

// The policy is parsed once, outside the loop, so only the check is timed. The image's host is the
// last source of img-src, behind four that do not match it.
void BM_CspAllowsImage(benchmark::State &state)
{
  qb_csp *policy = qb_csp_parse(kPolicy);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        qb_csp_allows(policy, QB_CSP_IMG_SRC, "https://i.imgur.com/abc.png", "https://example.com/index.html"));
  qb_csp_free(policy);
}
BENCHMARK(BM_CspAllowsImage);

// Parsing and freeing are timed together, which also keeps memory from growing with the
// iterations.
void BM_CspParse(benchmark::State &state)
{
  for (auto _ : state)
    qb_csp_free(qb_csp_parse(kPolicy));
}
BENCHMARK(BM_CspParse);

} // namespace
