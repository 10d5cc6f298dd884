// Classic script evaluation: compile (through the bytecode cache for long sources), run
// under the page's time budget, report what was thrown, then run the scripts inserted
// meanwhile and the promise jobs.
#include "eval.h"
#include "engine/jobs.h"
#include "scripts.h"

#include <js/ScriptPrivate.h>

#include <cstdio>

#include <optional>

namespace qb::js {

bool profiling()
{
  static const bool on = g_getenv("QB_PROFILE") != nullptr;
  return on;
}

namespace {

void report_classic_error(qb_js *page, const char *name, const ExceptionText &error)
{
  if (!error.present) {
    console_printf(page, "JS error in %s: %s", name, stop_reason(page));
    return;
  }
  if (!error.readable)
    return;
  std::string line = "JS error in " + std::string(name) + ": " + error.message;
  if (error.has_stack && !error.stack.empty())
    line += "\n" + error.stack;
  console_line(page, line);
}

} // namespace

void eval_classic(qb_js *page, std::string_view source, const char *name, ScriptOrigin *origin,
                  JSObject *frame_global)
{
  JSContext *cx = context();
  const char *shown = name ? name : "inline";
  int64_t start = profiling() ? g_get_monotonic_time() : 0;
  bool cached = false;
  bool ok = false;
  ExceptionText error;
  page->eval_depth++;
  {
    BudgetScope budget(page);
    std::optional<JSAutoRealm> frame_realm;
    if (frame_global)
      frame_realm.emplace(cx, frame_global);
    JS::CompileOptions options(cx);
    options.setFileAndLine(shown, 1);
    JS::RootedScript script(cx, compile_classic(cx, options, source, &cached));
    if (script) {
      JS::SetScriptPrivate(script, JS::PrivateValue(origin));
      JS::RootedValue ignored(cx);
      ok = JS_ExecuteScript(cx, script, &ignored);
    }
    if (!ok)
      error = take_exception(cx);
  }
  page->eval_depth--;
  if (page->eval_depth == 0 && !page->inserted_queue.empty())
    run_pending_scripts(page);
  if (start)
    fprintf(stderr, "[profile] js eval     %6.1fms  %zub  %s%s\n", (g_get_monotonic_time() - start) / 1000.0,
            source.size(), cached ? "[bc] " : "", name ? name : "<inline>");
  if (!ok)
    report_classic_error(page, shown, error);
  drain_jobs(page);
}

} // namespace qb::js
