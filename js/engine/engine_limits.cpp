// The time and memory limits of page scripts, from the configuration.
#include "engine_parts.h"
#include "host/host.h"
#include "qb_config.h"

#include <algorithm>

namespace qb::js {

namespace {

constexpr int64_t kMaxBudgetMs = 60000;
constexpr int64_t kDefaultBudgetMs = 5000;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kDefaultMemoryCap = 2048 * kMiB;
// The engine counts its heap limit in a 32-bit number of bytes.
constexpr uint64_t kEngineHeapCeiling = 4095 * kMiB;

} // namespace

int64_t script_budget_us()
{
  const qb_config *config = qb_config_get();
  int64_t ms = config ? config->js_eval_budget_ms : 0;
  if (ms < 1)
    ms = kDefaultBudgetMs;
  return std::min(ms, kMaxBudgetMs) * 1000;
}

uint64_t page_memory_cap_bytes()
{
  const qb_config *config = qb_config_get();
  if (!config || config->js_memory_cap_mb < 1)
    return kDefaultMemoryCap;
  return static_cast<uint64_t>(config->js_memory_cap_mb) * kMiB;
}

// One context serves every page, and the engine caps only the whole context: twice the
// per-page cap leaves room for a second page while one page is at its own cap, which the
// interrupt handler enforces per page (engine_interrupt.cpp).
uint32_t context_heap_limit_bytes()
{
  return static_cast<uint32_t>(std::min(2 * page_memory_cap_bytes(), kEngineHeapCeiling));
}

} // namespace qb::js
