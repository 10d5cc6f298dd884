// The console of a page and the window's alert, confirm, prompt and reportError: every
// line is formatted into one text for the page's console callback; nothing is shown
// and nothing waits.
#include "console.h"

#include "host.h"

#include <js/JSON.h>

namespace qb::js {

namespace {

// Implements the console methods and simple dialogs as native functions that turn their arguments
// into one line of text. Most printing goes through print_line, which calls format_console_line,
// which in turn converts each value with value_text. Counters and timers are kept on the page
// under their label, so they last between calls. install_console puts the functions on the global
// from the two tables. The natives return true even when a conversion fails, so logging does not
// throw into the calling script.
bool is_error_object(JSContext *cx, JS::HandleObject object)
{
  ::js::ESClass kind;
  return JS::GetBuiltinClass(cx, object, &kind) && kind == ::js::ESClass::Error;
}

// The text of a property when it is defined and converts to a non-empty text.
bool property_text(JSContext *cx, JS::HandleObject object, const char *name, std::string *out, bool *defined)
{
  JS::RootedValue value(cx);
  // A getter may throw. The exception is dropped and defined keeps the false its caller gave it,
  // so the property counts as missing.
  if (!JS_GetProperty(cx, object, name, &value)) {
    JS_ClearPendingException(cx);
    return false;
  }
  *defined = !value.isUndefined();
  if (*defined)
    *out = to_utf8_or(cx, value, "");
  return !out->empty();
}

// Joins name, message and stack, as in "TypeError: bad value" followed by the stack on the next
// lines. An absent or empty name is replaced by "Error", and an empty message leaves out the colon
// too.
std::string error_text(JSContext *cx, JS::HandleObject error)
{
  std::string name, message, stack;
  bool name_defined = false, message_defined = false, stack_defined = false;
  bool has_name = property_text(cx, error, "name", &name, &name_defined);
  bool has_message = property_text(cx, error, "message", &message, &message_defined);
  bool has_stack = property_text(cx, error, "stack", &stack, &stack_defined);
  // Empty but defined properties do not end up here: this is for an object with none of the three.
  if (!name_defined && !message_defined && !stack_defined)
    return "Error";
  std::string text = has_name ? name : "Error";
  if (has_message)
    text += ": " + message;
  // The engine ends every stack with a line feed.
  while (!stack.empty() && stack.back() == '\n')
    stack.pop_back();
  if (has_stack && !stack.empty())
    text += "\n" + stack;
  return text;
}

// Receives the output of JS_Stringify, with data pointing at the string that collects it. It
// appends, so the text may arrive in several pieces.
bool append_json(const char16_t *chars, uint32_t length, void *data)
{
  static_cast<std::u16string *>(data)->append(chars, length);
  return true;
}

// Primitives and functions are converted directly, since JSON would put quotes around strings and
// has no form for functions. Errors are handled before JSON because their name, message and stack
// are normally not enumerable and would be lost.
std::string value_text(JSContext *cx, JS::HandleValue value)
{
  if (!value.isObject() || JS::IsCallable(&value.toObject())) {
    return to_utf8_or(cx, value, "");
  }
  JS::RootedObject object(cx, &value.toObject());
  if (is_error_object(cx, object))
    return error_text(cx, object);
  std::u16string json;
  JS::RootedValue subject(cx, value);
  // Stringifying throws for a cyclic object, for example. The exception is then cleared below and
  // the value's ordinary text is used instead.
  if (JS_Stringify(cx, &subject, nullptr, JS::NullHandleValue, append_json, &json) && !json.empty()) {
    // The UTF-16 text goes back into an engine string so that the same UTF-8 conversion serves
    // every path.
    JS::RootedValue json_value(cx);
    if (JSString *string = JS_NewUCStringCopyN(cx, json.data(), json.size()))
      json_value.setString(string);
    return to_utf8_or(cx, json_value, "");
  }
  JS_ClearPendingException(cx);
  return to_utf8_or(cx, value, "");
}

// Gives null when the page has no console callback. Callers then skip formatting altogether, so no
// toString or getter of the script runs for a line nobody receives.
qb_js *console_page(JSContext *cx)
{
  qb_js *page = current_page(cx);
  return page && page->console.fn ? page : nullptr;
}

// A formatted line of all arguments (from `first` on) with a prefix.
bool print_line(JSContext *cx, unsigned argc, JS::Value *vp, const char *prefix, unsigned first = 0)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (qb_js *page = console_page(cx)) {
    // The comparison keeps the unsigned subtraction from wrapping when there are fewer arguments
    // than first.
    unsigned count = args.length() > first ? args.length() - first : 0;
    console_line(page, format_console_line(cx, prefix, JS::HandleValueArray::subarray(args, first, count)));
  }
  return true;
}

// Only a missing or undefined label becomes "default" by rule; null is converted to text like
// other values.
std::string label_of(JSContext *cx, const JS::CallArgs &args)
{
  if (args.length() == 0 || args[0].isUndefined())
    return "default";
  return to_utf8_or(cx, args[0], "default");
}

bool console_log(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return print_line(cx, argc, vp, "");
}

bool console_warn(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return print_line(cx, argc, vp, "[warn]");
}

bool console_error(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return print_line(cx, argc, vp, "[error]");
}

bool console_assert(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() == 0 || JS::ToBoolean(args[0])) {
    args.rval().setUndefined();
    return true;
  }
  // The condition is argument 0, so printing starts at 1: assert(false, "x") gives "[assert] x".
  return print_line(cx, argc, vp, "[assert]", 1);
}

bool console_count(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (!page)
    return true;
  std::string label = label_of(cx, args);
  // A new label starts at zero in the map, so its first line reads "label: 1".
  int count = ++page->console_counts[label];
  console_line(page, label + ": " + std::to_string(count));
  return true;
}

bool console_count_reset(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (qb_js *page = current_page(cx))
    page->console_counts.erase(label_of(cx, args));
  return true;
}

bool console_time(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  // Starting a label that is already running replaces its start time.
  if (qb_js *page = current_page(cx))
    page->console_timers[label_of(cx, args)] = g_get_monotonic_time();
  return true;
}

// Prints the time since the label was started and leaves the timer in place; removing it is up to
// the caller. Arguments from first on follow the time on the same line.
void time_report(JSContext *cx, qb_js *page, const std::string &label, const JS::CallArgs &args, unsigned first)
{
  auto found = page->console_timers.find(label);
  if (found == page->console_timers.end()) {
    console_line(page, "Timer '" + label + "' does not exist");
    return;
  }
  // The monotonic clock counts microseconds, so 1500 of them print as "1.500ms", and changes to
  // the system clock do not affect the result.
  char *head = g_strdup_printf("%s: %.3fms", label.c_str(), (g_get_monotonic_time() - found->second) / 1000.0);
  unsigned count = args.length() > first ? args.length() - first : 0;
  console_line(page, count ? format_console_line(cx, head, JS::HandleValueArray::subarray(args, first, count)) : head);
  g_free(head);
}

bool console_time_log(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (qb_js *page = console_page(cx))
    time_report(cx, page, label_of(cx, args), args, 1);
  return true;
}

bool console_time_end(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (!page)
    return true;
  std::string label = label_of(cx, args);
  // Passing args.length() as first leaves no extra values to print. Without a callback the report
  // is skipped, but the timer is still erased below.
  if (page->console.fn)
    time_report(cx, page, label, args, args.length());
  page->console_timers.erase(label);
  return true;
}

bool console_noop(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

bool window_alert(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return print_line(cx, argc, vp, "[alert]");
}

// Answers at once with the default the script passed, unconverted, or with an empty string when
// there is none.
bool window_prompt(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() >= 2)
    args.rval().set(args[1]);
  else
    args.rval().setString(JS_GetEmptyString(cx));
  return true;
}

bool window_confirm(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
  return true;
}

const JSFunctionSpec kConsoleMethods[] = {
    JS_FN("log", console_log, 1, JSPROP_ENUMERATE),
    JS_FN("info", console_log, 1, JSPROP_ENUMERATE),
    JS_FN("debug", console_log, 1, JSPROP_ENUMERATE),
    JS_FN("trace", console_log, 1, JSPROP_ENUMERATE),
    JS_FN("table", console_log, 1, JSPROP_ENUMERATE),
    JS_FN("group", console_log, 1, JSPROP_ENUMERATE),
    JS_FN("groupCollapsed", console_log, 1, JSPROP_ENUMERATE),
    JS_FN("dir", console_log, 1, JSPROP_ENUMERATE),
    JS_FN("dirxml", console_log, 1, JSPROP_ENUMERATE),
    JS_FN("warn", console_warn, 1, JSPROP_ENUMERATE),
    JS_FN("error", console_error, 1, JSPROP_ENUMERATE),
    JS_FN("assert", console_assert, 2, JSPROP_ENUMERATE),
    JS_FN("count", console_count, 1, JSPROP_ENUMERATE),
    JS_FN("countReset", console_count_reset, 1, JSPROP_ENUMERATE),
    JS_FN("time", console_time, 1, JSPROP_ENUMERATE),
    JS_FN("timeEnd", console_time_end, 1, JSPROP_ENUMERATE),
    JS_FN("timeLog", console_time_log, 1, JSPROP_ENUMERATE),
    JS_FN("groupEnd", console_noop, 0, JSPROP_ENUMERATE),
    JS_FN("profile", console_noop, 1, JSPROP_ENUMERATE),
    JS_FN("profileEnd", console_noop, 1, JSPROP_ENUMERATE),
    JS_FN("timeStamp", console_noop, 1, JSPROP_ENUMERATE),
    JS_FN("context", console_noop, 1, JSPROP_ENUMERATE),
    JS_FN("clear", console_noop, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

// reportError shares the native of console.error, so its lines carry the same "[error]" prefix.
const JSFunctionSpec kWindowMethods[] = {
    JS_FN("alert", window_alert, 1, JSPROP_ENUMERATE),
    JS_FN("reportError", console_error, 1, JSPROP_ENUMERATE),
    JS_FN("prompt", window_prompt, 2, JSPROP_ENUMERATE),
    JS_FN("confirm", window_confirm, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

std::string format_console_line(JSContext *cx, std::string_view prefix, const JS::HandleValueArray &values)
{
  std::string line(prefix);
  for (size_t i = 0; i < values.length(); i++) {
    // An empty prefix must not leave a leading space, so the first value gets a separator only
    // after a prefix.
    if (i > 0 || !prefix.empty())
      line += ' ';
    line += value_text(cx, values[i]);
  }
  return line;
}

bool install_console(JSContext *cx, JS::HandleObject global)
{
  JS::RootedObject console(cx, JS_NewPlainObject(cx));
  JS::RootedObject memory(cx, JS_NewPlainObject(cx));
  // The chain stops at the first step that fails and returns false; what was already defined stays
  // on the global.
  return console && memory && JS_DefineFunctions(cx, console, kConsoleMethods) &&
         JS_DefineProperty(cx, console, "memory", memory, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, global, "console", console, JSPROP_ENUMERATE) &&
         JS_DefineFunctions(cx, global, kWindowMethods);
}

} // namespace qb::js
