// eval() and new Function() under the page's Content-Security-Policy: without
// 'unsafe-eval' the engine throws an EvalError instead of compiling the text
// (CSP Level 3 § 4.4, EnsureCSPDoesNotBlockStringCompilation).
#include "engine.h"
#include "engine_parts.h"
#include "host/host.h"
#include "scripts/script_policy.h"

#include <js/Principals.h>

namespace qb::js {

namespace {

bool page_allows_eval(JSContext *cx, JS::RuntimeCode, JS::HandleString)
{
  qb_js *page = current_page(cx);
  if (!page || csp_allows_eval(page->csp))
    return true;
  console_line(page, "CSP blocked: eval or new Function without 'unsafe-eval'");
  return false;
}

constexpr JSSecurityCallbacks kCallbacks = {page_allows_eval, nullptr};

} // namespace

void install_eval_policy(JSContext *cx)
{
  JS_SetSecurityCallbacks(cx, &kCallbacks);
}

} // namespace qb::js
