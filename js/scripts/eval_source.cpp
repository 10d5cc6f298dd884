// Source text evaluated for the developer console and the headless driver's --eval=:
// its value as text.
#include "eval.h"
#include "engine/jobs.h"

#include <js/ScriptPrivate.h>

char *qb_js_eval_source(qb_js *js, const char *source, const char *name)
{
  using namespace qb::js;
  if (!source || !may_run_script(js))
    return nullptr;
  PageUse use(js);
  JSContext *cx = context();
  const char *shown = name ? name : "console";
  std::string result;
  {
    BudgetScope budget(js);
    JS::CompileOptions options(cx);
    options.setFileAndLine(shown, 1);
    JS::SourceText<mozilla::Utf8Unit> text;
    JS::RootedValue value(cx);
    bool ok = text.init(cx, source, strlen(source), JS::SourceOwnership::Borrowed);
    JS::RootedScript script(cx, ok ? JS::Compile(cx, options, text) : nullptr);
    if (script) {
      JS::SetScriptPrivate(script, JS::PrivateValue(new_script_origin(js, js->document_url, "", false)));
      ok = JS_ExecuteScript(cx, script, &value);
    } else {
      ok = false;
    }
    if (ok) {
      result = to_utf8_or(cx, value, "undefined");
    } else {
      ExceptionText error = take_exception(cx);
      result = "error: ";
      if (!error.present)
        result += stop_reason(js);
      else
        result += error.readable ? error.message : "(no message)";
    }
  }
  drain_jobs(js);
  return g_strdup(result.c_str());
}
