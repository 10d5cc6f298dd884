// The pieces of the engine adapter that engine_start.cpp wires into the one context.
#pragma once

#include "engine.h"

#include <string>
#include <vector>

namespace qb::js {

// The interrupt handler and the watchdog thread that asks the engine to call it.
void install_interrupt(JSContext *cx);
void stop_watchdog();
// Counts scripts on the stack across all pages; the watchdog asks for interrupts only
// while the count is above 0.
void watchdog_script_started();
void watchdog_script_ended();
// The number of main-loop iterations begun so far: scripts that start under the same
// number run in one task and share one budget.
uint64_t task_number();

// The per-page promise job queue.
void install_job_queue(JSContext *cx);
void uninstall_job_queue();

void install_rejection_tracker(JSContext *cx);
void install_module_hooks(JSContext *cx);
// eval() and new Function() obey the current page's policy (eval_policy.cpp).
void install_eval_policy(JSContext *cx);

// The pages registered with register_page, oldest first.
const std::vector<qb_js *> &live_pages();

// Tracing of every live page, and the weak node wrappers.
void install_page_tracing(JSContext *cx);
void uninstall_page_tracing(JSContext *cx);

// The engine's build id as the bytecode cache records it: this program's version and
// the engine library's own version, so that a cache written by another build is refused.
const std::string &engine_build_id();

// Limits from the configuration.
uint32_t context_heap_limit_bytes();
uint64_t page_memory_cap_bytes();

} // namespace qb::js
