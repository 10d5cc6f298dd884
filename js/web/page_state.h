// What the web platform objects keep per page: the prototypes their natives make
// instances with, and the work in flight (fetches, requests, readers, sockets). Work in
// flight holds engine values only through its record here, traced with the page; it
// ends without running script when its document or page goes.
#pragma once

#include "web.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace qb::js::web {

// One piece of work in flight. Its destructor releases what it holds and stops what
// still runs (a transfer, a socket, an idle source); it never runs script.
class Pending {
public:
  enum class Kind { Fetch, Request, Reader, Socket, Timer, Message };
  explicit Pending(Kind kind) : kind_(kind) {}
  virtual ~Pending() = default;
  Pending(const Pending &) = delete;
  Pending &operator=(const Pending &) = delete;
  virtual void trace(JSTracer *trc) = 0;
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// The page's clock origin and its user marks and measures (performance.cpp).
struct PerfEntry {
  std::string name;
  std::string type; // "mark" or "measure"
  double start = 0; // milliseconds since the origin
  double duration = 0;
};
struct PerfObserver;
struct PerfTimeline {
  gint64 origin = g_get_monotonic_time();                               // microseconds
  double time_origin = static_cast<double>(g_get_real_time()) / 1000.0; // ms since the epoch
  std::vector<PerfEntry> entries;
  // The page's PerformanceObservers in construction order (performance_observer.cpp).
  std::vector<PerfObserver *> observers;
  bool delivery_queued = false;
};

// An entry as script sees it.
JSObject *perf_entry_object(JSContext *cx, const PerfEntry &entry);
// A new entry reaches the observers that watch its type (delivered in a script job).
void notify_performance_observers(JSContext *cx, qb_js *page, const PerfEntry &entry);
void trace_performance_observers(PerfTimeline &line, JSTracer *trc);
// The document goes: every observer is disconnected. The page goes: they forget it.
void disconnect_performance_observers(PerfTimeline &line);
void forget_performance_observers(PerfTimeline &line);
bool install_performance_observer(JSContext *cx, JS::HandleObject global);

class WebState final : public PageService {
public:
  PerfTimeline timeline;
  WebState() = default;
  ~WebState() override;
  void trace(JSTracer *trc) override;
  void document_ending() override;

  JS::Heap<JSObject *> protos[static_cast<size_t>(Proto::Count)];

  // Registers work under a new id (never 0).
  uint64_t add(std::unique_ptr<Pending> work);
  // The work of `kind` under `id`, nullptr when it ended (or is of another kind).
  Pending *find(uint64_t id, Pending::Kind kind) const;
  template <typename T> T *find(uint64_t id) const { return static_cast<T *>(find(id, T::kKind)); }
  // Ends the work: its record is destroyed.
  void remove(uint64_t id);

private:
  std::unordered_map<uint64_t, std::unique_ptr<Pending>> pending_;
  uint64_t next_id_ = 0;
};

// The page's state, made on first use.
WebState &web_state(qb_js *page);

// Runs `work` in the page's realm under a script budget once no script of the page is
// running (never when the page ends first), then the promise jobs it queued. Every
// completion of work in flight reaches script through here.
using PageWork = std::function<void(JSContext *cx, qb_js *page)>;
void deliver_to_page(qb_js *page, PageWork work);

} // namespace qb::js::web
