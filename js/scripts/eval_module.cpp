// Module script evaluation: the graph is loaded already; link it, evaluate it, and
// report a failure at once or a rejection of its top-level await later.
#include "eval.h"
#include "engine/jobs.h"
#include "scripts.h"

#include <js/Modules.h>

#include <cstdio>

namespace qb::js {

namespace {

constexpr size_t kNameSlot = 0;

std::string reason_text(JSContext *cx, JS::HandleValue reason)
{
  return to_utf8_or(cx, reason, "(no message)");
}

// The rejection handler of a module's evaluation promise; its reserved slot holds the
// module's name.
bool on_module_rejected(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue name(cx, ::js::GetFunctionNativeReserved(&args.callee(), kNameSlot));
  if (qb_js *page = current_page(cx))
    console_line(page, "JS module rejected in " + to_utf8_or(cx, name, "module") + ": " +
                           reason_text(cx, args.get(0)));
  args.rval().setUndefined();
  return true;
}

bool ignore_settlement(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

void watch_evaluation(JSContext *cx, JS::HandleObject promise, const char *name)
{
  JS::RootedObject on_reject(cx, JS_GetFunctionObject(::js::NewFunctionWithReserved(cx, on_module_rejected, 1, 0,
                                                                                   "moduleRejected")));
  JS::RootedObject on_fulfil(cx, JS_GetFunctionObject(JS_NewFunction(cx, ignore_settlement, 1, 0, "moduleDone")));
  JS::RootedValue name_value(cx);
  if (!on_reject || !on_fulfil || !set_string(cx, &name_value, name)) {
    JS_ClearPendingException(cx);
    return;
  }
  ::js::SetFunctionNativeReserved(on_reject, kNameSlot, name_value);
  if (!JS::AddPromiseReactions(cx, promise, on_fulfil, on_reject))
    JS_ClearPendingException(cx);
}

} // namespace

void forget_unhandled_rejection(qb_js *page, JSContext *cx, JS::HandleObject promise)
{
  auto &list = page->unhandled_rejections;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == promise) {
      list.erase(it);
      break;
    }
  }
  if (!JS::SetSettledPromiseIsHandled(cx, promise))
    JS_ClearPendingException(cx);
}

void eval_module(qb_js *page, JS::HandleObject record, const char *name)
{
  JSContext *cx = context();
  int64_t start = profiling() ? g_get_monotonic_time() : 0;
  page->eval_depth++;
  {
    BudgetScope budget(page);
    // A frame's module runs in the frame's realm.
    JSAutoRealm module_realm(cx, record);
    JS::RootedValue result(cx);
    bool ok = JS::ModuleInstantiate(cx, record) && JS::ModuleEvaluate(cx, record, &result);
    JS::RootedObject promise(cx, ok && result.isObject() ? &result.toObject() : nullptr);
    if (!ok) {
      ExceptionText error = take_exception(cx);
      console_line(page, std::string("JS module error in ") + name + ": " +
                             (error.present ? exception_with_stack(error)
                                            : stop_reason(page)));
    } else if (promise && JS::IsPromiseObject(promise)) {
      if (JS::GetPromiseState(promise) == JS::PromiseState::Rejected) {
        JS::RootedValue reason(cx, JS::GetPromiseResult(promise));
        console_line(page, std::string("JS module error in ") + name + ": " + reason_text(cx, reason));
        forget_unhandled_rejection(page, cx, promise);
      } else if (JS::GetPromiseState(promise) == JS::PromiseState::Pending) {
        watch_evaluation(cx, promise, name);
      }
    }
  }
  page->eval_depth--;
  if (page->eval_depth == 0 && !page->inserted_queue.empty())
    run_pending_scripts(page);
  if (start)
    fprintf(stderr, "[profile] js module   %6.1fms  %s\n", (g_get_monotonic_time() - start) / 1000.0, name);
  drain_jobs(page);
}

} // namespace qb::js
