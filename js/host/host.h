// The page host record and the scopes every path into page script goes through.
// Internal to the script host and the bindings.
#pragma once

#include "engine/bytes.h"
#include "engine/engine.h"
#include "events/frames.h"
#include "events/listeners.h"
#include "qb_csp.h"
#include "qb_js.h"
#include "events/timers.h"

#include <gio/gio.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qb::js {

class ScriptRunner;
class ModuleMap;

struct CspFree {
  void operator()(qb_csp *policy) const { qb_csp_free(policy); }
};

// The link between a node and its script object. The node's js_wrapper points here and
// the object's reserved slot points back. A node connected to the page's document keeps
// its object alive (traced); a detached node's object is held weakly, so that script
// dropping it lets the node go.
struct NodeBinding {
  JS::Heap<JSObject *> wrapper;
  qb_js *page = nullptr;
  qb_node *node = nullptr; // NULL once the node was freed or the page ended
  bool kept = false;
  bool custom = false; // an upgraded custom element: its object keeps its class
};

// A subtree root that script took out of the document or made, and the page owns until
// it is inserted again or freed (see collect_detached_nodes).
struct DetachedRoot {
  uint64_t layout_generation = 0; // when it was detached or made
  size_t bytes = 0;               // what freeing it would give back, as counted then
};

// What an asynchronous completion (a script fetch) holds instead of the page: cleared
// when the page ends, so a late completion finds no page.
struct PageLink {
  qb_js *page = nullptr;
};

// Where a compiled script or module came from; its private value in the engine points
// here so that imports resolve against it and inherit its nonce.
struct ScriptOrigin {
  std::string url;
  std::string nonce;
  bool parser_inserted = true;
  uint64_t frame_realm = 0; // the frame realm whose modules its imports join; 0: the page's
};

// One entry of the page's blob: URL table: the bytes and their content type.
struct BlobEntry {
  Bytes bytes;
  std::string type;
};

// Work of another module that lives with the page (the web APIs' requests, readers and
// sockets): traced with the page, told when the page's document goes, and destroyed
// with the page before its global is forgotten.
class PageService {
public:
  virtual ~PageService() = default;
  virtual void trace(JSTracer *trc) = 0;
  // The document is replaced: what belonged to it ends without running script.
  virtual void document_ending() = 0;
};

enum class ServiceSlot { Web, Idb, Frames, Count };

// One slot of the page's query cache: a collection computed for (root, kind, name) at one
// DOM generation. The root is compared, never dereferenced.
struct QueryCacheSlot {
  const qb_node *root = nullptr;
  char kind = 0;
  std::string name;
  uint64_t generation = 0;
  JS::Heap<JS::Value> value;
  bool in_use = false;
};
constexpr size_t kQueryCacheSlots = 16;

struct MutationObserverRecord;
struct CustomElementRegistry;
struct LiveRange;
struct StorageState;
struct GeometryState;
struct SessionHistory;

template <typename Fn> struct HostCallback {
  Fn fn = nullptr;
  void *data = nullptr;
};

} // namespace qb::js

struct qb_js {
  qb::js::HostCallback<qb_js_console_cb> console;
  qb::js::HostCallback<qb_js_mutated_cb> mutated_cb;
  qb::js::HostCallback<qb_js_navigate_cb> navigate;
  qb::js::HostCallback<qb_js_scroll_to_cb> scroll_to;
  qb::js::HostCallback<qb_js_form_submit_cb> form_submit;
  qb::js::HostCallback<qb_js_soft_nav_cb> soft_nav;
  qb::js::HostCallback<qb_js_repaint_cb> repaint;
  qb::js::HostCallback<qb_js_layout_flush_cb> layout_flush;
  int layout_flush_guard = 0;
  qb::js::HostCallback<qb_js_clipboard_write_cb> clipboard_write;
  qb::js::HostCallback<qb_js_scroll_position_cb> scroll_position;
  qb::js::HostCallback<qb_js_frame_wanted_cb> frame_wanted;
  qb::js::HostCallback<qb_js_title_cb> title_cb;

  JS::Heap<JSObject *> global;
  JS::Heap<JSObject *> element_proto;   // prototype of every node wrapper
  JS::Heap<JSObject *> svg_proto;       // SVGElement.prototype, in front of element_proto
  JS::Heap<JSObject *> svg_root_proto;  // SVGSVGElement.prototype
  JS::Heap<JSObject *> document_proto;  // Document.prototype
  JS::Heap<JSObject *> document_object; // the global `document`
  JS::Heap<JSObject *> location_object;
  JS::Heap<JS::Value> history_state;
  int history_length = 1;
  std::unique_ptr<qb::js::SessionHistory> session_history; // the current document's entries

  std::string document_url;
  bool has_document = false;
  qb_node *document = nullptr;       // borrowed: the tab owns the tree
  qb_node *current_script = nullptr; // the script element being run
  int mutated = 0;
  uint64_t dom_generation = 0;
  // Since the host last took them (qb_js_take_restyle): the elements whose attributes
  // changed, when nothing else that shows changed (else restyle_all).
  std::vector<qb_node *> restyle_elements;
  bool restyle_all = true;
  qb_js_ready_state ready_state = QB_JS_READY_LOADING;
  std::string partition_key;
  bool has_partition = false;
  uint64_t opaque_origin_counter = 0;
  std::unique_ptr<qb::js::StorageState> storage; // localStorage and sessionStorage tables

  // Borrowed from the tab.
  GHashTable *style_table = nullptr;
  qb_box *layout_root = nullptr;
  qb_image_cache *images = nullptr;
  const qb_csp *header_csp = nullptr;
  qb_subresource_loader *loader = nullptr;
  // The document's policy in force: header_csp and, on top of it, the policies of the
  // head's meta elements met so far (js/scripts/meta_policy.h), which the page owns.
  const qb_csp *csp = nullptr;
  std::vector<std::unique_ptr<qb_csp, qb::js::CspFree>> meta_policies;
  // Raised at every hand-over of a new box tree: a node detached at generation g may be
  // freed once the generation is above g (no box points at it any more).
  uint64_t layout_generation = 0;
  // The node-to-box index, element scroll offsets and geometry observers (js/dom/geometry/geometry.h).
  std::unique_ptr<qb::js::GeometryState> geometry;

  // Node wrappers and the detached nodes that script owns, with the sum of their bytes.
  std::unordered_set<qb::js::NodeBinding *> bindings;
  std::unordered_map<qb_node *, qb::js::DetachedRoot> script_owned;
  size_t detached_bytes = 0;
  // What was detached already when the current task first detached (the bound is per
  // task: earlier tasks' nodes go with the next collection, whatever this task does).
  uint64_t detached_task = 0;
  size_t detached_before_task = 0;
  int64_t last_detached_collection = 0;

  // Events (event_*.cpp, input_events.cpp).
  qb::js::ListenerStore listeners;
  int dispatch_depth = 0;
  // Detached trees whose listeners the current marking pass has traced already.
  std::unordered_set<const qb_node *> traced_trees;
  uint32_t traced_trees_gc = 0;
  JS::Heap<JSObject *> event_methods[4]; // shared by every event of the page
  JS::Heap<JSObject *> passive_event;    // the event whose passive listener runs now
  qb_node *focused = nullptr;
  qb_node *focus_restore = nullptr; // focused before the first modal dialog opened
  int64_t last_activation = 0; // monotonic µs of the last trusted user gesture
  double scroll_x = 0, scroll_y = 0;
  bool scroll_pending = false; // the window scrolled: "scroll" goes with the next frame
  std::unordered_set<qb_js_drag_session *> drag_sessions;

  // Timers, idle callbacks and animation frames (timers.cpp, frame_tick.cpp).
  std::unique_ptr<qb::js::TimerQueue> timers;
  std::vector<qb::js::FrameRequest> frame_requests; // for the next frame
  std::vector<qb::js::FrameRequest> running_frame;  // the frame whose callbacks run now
  int32_t last_frame_id = 0;
  std::vector<qb::js::PendingImage> pending_images;
  // Loads that script started by setting an img's src (or that decode() waits for);
  // unlike pending_images they outlive relayouts.
  std::vector<qb::js::ScriptImage> script_images;
  double time_origin_ms = 0;    // wall clock at the page's creation (performance.timeOrigin)
  int64_t time_origin_mono = 0; // the same moment on the monotonic clock

  // Time budget (monotonic µs, 0 = none) and the states that keep scripts from running.
  int64_t soft_deadline = 0;
  int64_t hard_deadline = 0;
  int halted = 0;
  int in_pump = 0;
  int64_t last_pump = 0;
  int64_t last_memory_check = 0;
  // The task this page's scripts last ran in and the end of that task's budget.
  uint64_t budget_task = 0;
  int64_t budget_task_end = 0;
  // The process's allocated bytes when the current run of this page's script was first
  // measured; 0 until then (each outermost entry starts a new run).
  uint64_t run_malloc_baseline = 0;
  int eval_depth = 0;
  int entry_depth = 0; // script of this page on the stack (or a host call into it)
  bool free_pending = false;

  // Collections handed to script, reused while the DOM generation stays the same.
  std::array<qb::js::QueryCacheSlot, qb::js::kQueryCacheSlots> query_cache;
  size_t query_cache_next = 0;
  JS::Heap<JSObject *> node_list_proto;   // prototype of the NodeList arrays
  JS::Heap<JSObject *> token_list_proto;  // prototype of DOMTokenList objects
  JS::Heap<JSObject *> attribute_list_proto; // prototype of the `attributes` arrays
  JS::Heap<JSObject *> style_proto;          // prototype of CSSStyleDeclaration objects

  // The page's MutationObservers in construction order, and whether a delivery job is
  // queued.
  std::vector<qb::js::MutationObserverRecord *> mutation_observers;
  bool mutation_delivery_queued = false;
  // Custom-element definitions and upgrade state; made by the first define or whenDefined.
  std::unique_ptr<qb::js::CustomElementRegistry> custom_elements;
  // The boundary points of the page's script ranges, moved by every tree and text change.
  std::unordered_set<qb::js::LiveRange *> live_ranges;
  // The selection: the boundaries of its range (null for none), whether its focus is
  // the range's start, the library's function that takes a selection the user made,
  // and who hears of changes script makes.
  JS::Heap<JSObject *> selection;
  bool selection_backward = false;
  JS::Heap<JSObject *> selection_listener;
  qb::js::HostCallback<qb_js_selection_cb> selection_cb;

  std::deque<qb_node *> inserted_queue;
  std::unique_ptr<qb::js::ScriptRunner> runner;
  std::unique_ptr<qb::js::ModuleMap> modules;
  std::vector<std::unique_ptr<qb::js::ScriptOrigin>> origins;

  std::deque<JS::Heap<JSObject *>> jobs;
  std::vector<JS::Heap<JSObject *>> unhandled_rejections;

  std::unordered_map<std::string, qb::js::BlobEntry> blobs; // full blob: URL -> entry
  std::unique_ptr<qb::js::PageService> services[static_cast<size_t>(qb::js::ServiceSlot::Count)];

  std::unordered_map<std::string, int> console_counts;
  std::unordered_map<std::string, int64_t> console_timers;

  // Work that must wait until scripts of the page may run (see defer_script_work).
  std::deque<std::function<void(qb_js *)>> deferred_work;
  guint deferred_source = 0;

  std::shared_ptr<qb::js::PageLink> link;
  GCancellable *cancellable = nullptr; // cancels the page's fetches when it ends

  qb_js();
  ~qb_js();
  qb_js(const qb_js &) = delete;
  qb_js &operator=(const qb_js &) = delete;
};

namespace qb::js {

// Marks a page in use by the caller. A page whose free was requested while in use is
// freed when the last PageUse ends; after that the caller must not touch it.
class PageUse {
public:
  explicit PageUse(qb_js *page);
  ~PageUse();
  PageUse(const PageUse &) = delete;
  PageUse &operator=(const PageUse &) = delete;

private:
  qb_js *page_;
};

// The time budget of one entry into page script: the soft deadline becomes the earlier of
// the current one and now + budget; an outermost entry also sets the hard deadline (60 s).
// Both are restored at the end. Also enters the page's realm.
class BudgetScope {
public:
  explicit BudgetScope(qb_js *page);
  ~BudgetScope();
  BudgetScope(const BudgetScope &) = delete;
  BudgetScope &operator=(const BudgetScope &) = delete;

private:
  qb_js *page_;
  int64_t saved_soft_;
  bool outermost_;
  JSAutoRealm realm_;
};

// True when a script of the page may start now: the page exists, is not halted, is not
// pumping the main loop from inside its own script and is not being freed.
bool may_run_script(const qb_js *page);

// The script budget in µs from js_eval_budget_ms (1..60,000 ms; 5 s when not positive).
int64_t script_budget_us();
constexpr int64_t kHardDeadlineUs = 60 * G_USEC_PER_SEC;

// Runs `work` from the main loop as soon as scripts of the page may run (not while the
// page's own script pumps the main loop); dropped when the page ends first. Completions
// of fetches go through here, so none of them starts a script inside another.
void defer_script_work(qb_js *page, std::function<void(qb_js *)> work);

// Why a script ended without an exception: the interrupt handler stopped it.
const char *stop_reason(const qb_js *page);

// A URL as the host shows it in console lines, script names and stacks: without its
// user-info (the console reaches the debug log, which never records credentials).
std::string shown_url(const std::string &url);

// Sends a line to the page's console callback when one is set.
void console_line(qb_js *page, const std::string &text);
// printf-style.
void console_printf(qb_js *page, const char *format, ...) G_GNUC_PRINTF(2, 3);
// Sets the DOM-mutated flag (telling the host's callback when it was clear) and, for a
// change that can alter a query's result, advances the DOM generation. A change at a
// node `at` of a tree that no document holds (a detached element or fragment, a
// template's content) alters no layout: it advances the generation only.
void note_dom_changed(qb_js *page, bool structure, const qb_node *at = nullptr);
// An attribute of the element changed (or was added or removed).
void note_attribute_changed(qb_js *page, qb_node *element, const char *name);
// Nodes that were in no shown tree joined the parent's children.
void note_children_added(qb_js *page, qb_node *parent);
// The data of a text node changed.
void note_text_changed(qb_js *page, qb_node *text);
// Whether a change at the node can show: its tree's root is a document, not an element
// or a document fragment.
bool in_rendered_tree(const qb_node *node);

// The page's origin record for a script (owned by the page, lives as long as it).
ScriptOrigin *new_script_origin(qb_js *page, std::string url, std::string nonce, bool parser_inserted);

// Page tear-down pieces, each in its own file.
void trace_page(qb_js *page, JSTracer *trc);
void sweep_page_weak(qb_js *page, JSTracer *trc);
void unlink_all_bindings(qb_js *page);
void free_script_owned_nodes(qb_js *page);
void destroy_page(qb_js *page);
// Collects the page's own zone (its frames share it), not every page's heap.
void collect_page_garbage(qb_js *page);
// Frees the detached nodes that nothing can reach any more (see script_owned).
void collect_detached_nodes(qb_js *page);
// The page takes a detached subtree root (again: with its new size), or gives it up
// when it is inserted or freed.
void own_detached_root(qb_js *page, qb_node *root, size_t bytes);
void disown_detached_root(qb_js *page, qb_node *root);
// Whether the page may detach `adding` more bytes of nodes while its detached nodes
// wait to be freed; else a RangeError is thrown and false returned (see
// detached_nodes.cpp).
bool detached_memory_allows(JSContext *cx, qb_js *page, size_t adding);
// The same for all children of `parent` leaving it.
bool children_may_leave(JSContext *cx, qb_js *page, const qb_node *parent);

} // namespace qb::js
