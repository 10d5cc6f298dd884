// Evaluation of classic and module scripts in a page's realm. The caller holds a PageUse
// of the page and has checked may_run_script.
#pragma once

#include "host/host.h"

#include <string_view>

namespace qb::js {

// Classic scripts: sources of this many bytes or more go through the bytecode cache.
constexpr size_t kBytecodeCacheThreshold = 1024;

// Evaluates a classic script under `name` (NULL: "inline") and reports what it throws as
// "JS error in <name>: ..."; afterwards runs the inserted scripts queued meanwhile (when
// this was the outermost evaluation) and drains the promise jobs. A frame's scripts run
// in the frame's realm (`frame_global`), the page's own in the page's.
void eval_classic(qb_js *page, std::string_view source, const char *name, ScriptOrigin *origin,
                  JSObject *frame_global = nullptr);

// Links and evaluates a module whose graph is complete; reports a failure as
// "JS module error in <name>: ..." and a later rejection of its top-level await as
// "JS module rejected in <name>: ...".
void eval_module(qb_js *page, JS::HandleObject record, const char *name);

// A classic script compiled (through the bytecode cache from kBytecodeCacheThreshold
// bytes on): NULL with the exception pending on a syntax error.
JSScript *compile_classic(JSContext *cx, const JS::ReadOnlyCompileOptions &options, std::string_view source,
                          bool *from_cache);

// Takes the promise off the page's list of unhandled rejections and marks it handled.
void forget_unhandled_rejection(qb_js *page, JSContext *cx, JS::HandleObject promise);

// Whether QB_PROFILE is set (read once).
bool profiling();

} // namespace qb::js
