// The adapter over the script engine (SpiderMonkey): one context for the main thread,
// started on first use; one realm (global object, own compartment and zone) per page;
// text conversions and exception reports; garbage collection. Only the files of the
// host and of the bindings include this header; the rest of the program sees qb_js.h.
//
// GC rules for everything that keeps engine objects: a value on the C++ stack is a
// JS::Rooted; a value kept in a record is a JS::Heap that the page traces (see
// host_trace.cpp) or holds weakly (the node wrappers of detached nodes).
#pragma once

#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/String.h>

#include <string>
#include <string_view>

struct qb_js;

namespace qb::js {

// The engine's one context; started on the first call (main thread only). NULL when the
// engine cannot start.
JSContext *context();
// The context when the engine runs, else NULL; never starts it.
JSContext *context_if_started();

// Every live page host is registered, so that the engine's tracer and weak-pointer
// callback reach the values each page keeps.
void register_page(qb_js *page);
void unregister_page(qb_js *page);

// A new page global in a compartment and zone of its own; `page` is stored in it.
JSObject *new_page_global(JSContext *cx, qb_js *page);
// A global for one of the page's frames, in the compartment of the page's global
// `page_global` (objects pass between the two without wrappers); it belongs to the page
// as the page's own does.
JSObject *new_frame_global(JSContext *cx, qb_js *page, JS::HandleObject page_global);
// The page of a global made by new_page_global, NULL for any other object or after
// forget_page_global.
qb_js *page_of_global(JSObject *global);
void forget_page_global(JSObject *global);
// The page whose realm the context is in, NULL outside any page.
qb_js *current_page(JSContext *cx);

// Text conversions, whole: a NUL character is text like any other. to_utf8 gives false
// when the value does not convert, with the exception left pending so that a native can
// hand it on (return false); to_utf8_or clears it and gives the fallback, for reports.
// encode_utf8 writes a string's UTF-8 form into `out`.
//
// A text taken from a script in one piece is refused with a RangeError past
// kMaxHostText bytes, before anything is copied: the host copies such a text again on
// its way into the document or the style engine, and a page that asks for more memory
// than the process can have must get an exception, not end the program.
constexpr size_t kMaxHostText = size_t{256} << 20;
// True when `size` is at most `limit` bytes; otherwise a RangeError (false). For texts
// the host builds from script values, such as the data of a text node grown by an edit.
bool text_size_within(JSContext *cx, size_t size, size_t limit = kMaxHostText);
// The UTF-8 size of `text` when it is at most `limit` bytes; otherwise a RangeError.
bool utf8_size_within(JSContext *cx, JSLinearString *text, size_t limit, size_t *size);
bool encode_utf8_within(JSContext *cx, JSString *text, size_t limit, std::string *out);
bool encode_utf8(JSContext *cx, JSString *text, std::string *out);
bool to_utf8(JSContext *cx, JS::HandleValue value, std::string *out);
std::string to_utf8_or(JSContext *cx, JS::HandleValue value, std::string_view fallback);
JSString *new_string(JSContext *cx, std::string_view text);
bool set_string(JSContext *cx, JS::MutableHandleValue out, std::string_view text);

// The pending exception taken off the context: its text (false when there is none,
// which is the case for a script stopped by the interrupt handler) and the text of its
// `stack` property (`*has_stack` false when the property is undefined or unreadable).
struct ExceptionText {
  bool present = false;
  bool readable = false; // the exception's own text converted
  std::string message;
  bool has_stack = false;
  std::string stack;
};
ExceptionText take_exception(JSContext *cx);
// "message" followed by a line feed and the stack when the stack is non-empty.
std::string exception_with_stack(const ExceptionText &error);

// Throws an error of `type` (JSEXN_TYPEERR, JSEXN_ERR, ...) with the script's current
// stack; always returns false, for `return throw_error(...)` in natives.
bool throw_error(JSContext *cx, JSExnType type, std::string_view text);

// Full collections. A shrinking one compacts the heap, moving objects.
void collect_garbage(bool shrink);

// Collects one zone only: the zone of a page that was just freed, whose objects nothing
// else can reach any more (its frames share it).
void collect_zone_garbage(JS::Zone *zone);

// Called by native functions: every N calls (QB_JS_GC_STRESS=N, or set_gc_stress) a
// shrinking collection runs, so that a value kept unrooted across an allocation fails in
// tests at once instead of rarely.
void gc_stress_point(JSContext *cx);
void set_gc_stress(long every);

} // namespace qb::js
