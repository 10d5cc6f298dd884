// Keeping page scripts within their budget. The engine does not look at the clock by
// itself: a watchdog thread asks it every 10 ms, while any script runs, to call the
// interrupt handler, which stops a script past its deadline (uncatchably; the context
// stays usable), halts a page past its hard deadline or its memory cap, and now and then
// runs a few main-loop iterations so that the window stays responsive.
#include "engine_parts.h"
#include "host/host.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator replaces malloc and keeps its own count (GCC ships no header
// for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace qb::js {

namespace {

constexpr auto kWatchdogPeriod = std::chrono::milliseconds(10);
constexpr int64_t kPumpIntervalUs = 100000;
constexpr int kPumpIterations = 8;
constexpr int64_t kMemoryCheckIntervalUs = 50000;

struct Watchdog {
  std::mutex lock;
  std::condition_variable wake;
  std::thread thread;
  int running = 0;
  bool stop = false;
  JSContext *cx = nullptr;
};

Watchdog &watchdog()
{
  static Watchdog dog;
  return dog;
}

void watchdog_loop(Watchdog *dog)
{
  std::unique_lock guard(dog->lock);
  while (!dog->stop) {
    dog->wake.wait(guard, [dog] { return dog->stop || dog->running > 0; });
    if (dog->stop)
      break;
    dog->wake.wait_for(guard, kWatchdogPeriod, [dog] { return dog->stop; });
    if (!dog->stop && dog->running > 0)
      JS_RequestInterruptCallback(dog->cx); // thread-safe by the engine's contract
  }
}

// Bytes the process holds from malloc: the engine keeps the elements of arrays, the
// contents of array buffers and long strings there, outside the heap it counts per zone.
uint64_t process_malloc_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// NB: pumps of different pages may nest (another tab's script that runs inside this
// pump keeps the window alive in turn); a page never pumps inside its own pump, and no
// script of a pumping page starts, so the nesting is at most one level per page.
//
// What the pump's iterations allocate or free (other tabs, layout, decoding) is not
// the running script's: the page's memory baseline moves by as much.
void pump_main_loop(qb_js *page, int64_t now)
{
  page->last_pump = now;
  page->in_pump = 1;
  uint64_t before = page->run_malloc_baseline ? process_malloc_bytes() : 0;
  for (int i = 0; i < kPumpIterations && g_main_context_pending(nullptr); i++)
    g_main_context_iteration(nullptr, FALSE);
  if (before && page->run_malloc_baseline) {
    int64_t moved = static_cast<int64_t>(process_malloc_bytes() - before);
    page->run_malloc_baseline = std::max<int64_t>(1, static_cast<int64_t>(page->run_malloc_baseline) + moved);
  }
  page->in_pump = 0;
}

void halt_page(qb_js *page, const char *reason)
{
  page->halted = 1;
  g_warning("[js] monitor: %s", reason);
}

// True when the page's zone, or what the process allocated while this run of the
// page's script went on, is over the cap after a collection of the zone.
bool over_cap_now(JSObject *global, uint64_t baseline, uint64_t cap)
{
  if (::js::GetGCHeapUsageForObjectZone(global) > cap)
    return true;
  uint64_t held = process_malloc_bytes();
  return held > baseline && held - baseline > cap;
}

// The engine caps only the shared context; each page's own zone is measured here, and
// the memory the running script took from malloc (only this page's script runs until
// it returns). The counts include garbage, so a page over the cap is collected once
// before it is halted.
bool over_memory_cap(JSContext *cx, qb_js *page, int64_t now)
{
  if (now - page->last_memory_check < kMemoryCheckIntervalUs)
    return false;
  page->last_memory_check = now;
  JSObject *global = page->global.get();
  if (!global)
    return false;
  if (!page->run_malloc_baseline)
    page->run_malloc_baseline = std::max<uint64_t>(1, process_malloc_bytes());
  uint64_t cap = page_memory_cap_bytes();
  if (!over_cap_now(global, page->run_malloc_baseline, cap))
    return false;
  JS::PrepareZoneForGC(cx, JS::GetObjectZone(global));
  JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
  return over_cap_now(page->global.get(), page->run_malloc_baseline, cap);
}

bool on_interrupt(JSContext *cx)
{
  qb_js *page = current_page(cx);
  if (!page)
    return true;
  if (page->halted)
    return false;
  int64_t now = g_get_monotonic_time();
  if (page->hard_deadline && page->hard_deadline < now) {
    halt_page(page, "page JavaScript ran longer than 60 s — halting it");
    return false;
  }
  if (over_memory_cap(cx, page, now)) {
    console_printf(page, "[error] page scripts used more than %llu MiB of memory — halting them",
                   static_cast<unsigned long long>(page_memory_cap_bytes() >> 20));
    halt_page(page, "page JavaScript exceeded its memory cap — halting it");
    return false;
  }
  if (!page->in_pump && now - page->last_pump > kPumpIntervalUs) {
    pump_main_loop(page, now);
    // The tab may have stopped, navigated or closed the page meanwhile.
    if (page->halted || page->free_pending)
      return false;
  }
  return !(page->soft_deadline && page->soft_deadline < g_get_monotonic_time());
}

// Counts main-loop iterations: GLib prepares every source before each poll. The
// iterations that a running script pumps belong to that script's task.
uint64_t g_task_number = 0;

gboolean count_task(GSource *, gint *timeout)
{
  Watchdog &dog = watchdog();
  std::lock_guard guard(dog.lock);
  if (dog.running == 0)
    g_task_number++;
  *timeout = -1;
  return FALSE;
}

gboolean never_dispatched(GSource *, GSourceFunc, gpointer)
{
  return G_SOURCE_CONTINUE;
}

void install_task_counter()
{
  static GSourceFuncs funcs = {count_task, nullptr, never_dispatched, nullptr, nullptr, nullptr};
  static GSource *source = nullptr;
  if (source)
    return;
  source = g_source_new(&funcs, sizeof(GSource));
  g_source_attach(source, nullptr);
}

} // namespace

uint64_t task_number()
{
  return g_task_number;
}

void install_interrupt(JSContext *cx)
{
  install_task_counter();
  JS_AddInterruptCallback(cx, on_interrupt);
  Watchdog &dog = watchdog();
  dog.cx = cx;
  dog.stop = false;
  dog.thread = std::thread(watchdog_loop, &dog);
}

void stop_watchdog()
{
  Watchdog &dog = watchdog();
  if (!dog.thread.joinable())
    return;
  {
    std::lock_guard guard(dog.lock);
    dog.stop = true;
  }
  dog.wake.notify_all();
  dog.thread.join();
}

void watchdog_script_started()
{
  Watchdog &dog = watchdog();
  std::lock_guard guard(dog.lock);
  if (dog.running++ == 0)
    dog.wake.notify_all();
}

void watchdog_script_ended()
{
  Watchdog &dog = watchdog();
  std::lock_guard guard(dog.lock);
  dog.running--;
}

} // namespace qb::js
