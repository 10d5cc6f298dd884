// The window's CSS object (escape, supports), getComputedStyle, and the Element method
// animate, whose animation object is inert: the engine animates only what style sheets
// declare.
#include "style_objects.h"

#include "dom/nodes/natives.h"

#include "qb_css_sheet.h"
#include "qb_style.h"

#include <js/Promise.h>

#include <cstring>

namespace qb::js {

namespace {

// The space that ends the escape closes the hex digits. "1a" becomes "\31 a"; without the space a
// CSS parser would go on reading and take "\31a" as one code point.
void append_code_point_escape(std::string &out, unsigned char c)
{
  // The longest text for one byte is a backslash, two hex digits, the space and the terminating
  // NUL, five bytes in all.
  char hex[8];
  g_snprintf(hex, sizeof hex, "\\%x ", c);
  out += hex;
}

// An identifier that selects exactly the given text: digits at the start, a lone
// hyphen and every character outside [A-Za-z0-9_-] (below U+0080) are escaped; a NUL
// becomes U+FFFD.
std::string escape_identifier(std::string_view text)
{
  std::string out;
  out.reserve(text.size() + 8);
  // The result is built byte by byte, and the order of the tests matters: the hex branch has to
  // see a leading digit before the branch that copies digits does. "1a" gives "\31 a" and "-1a"
  // gives "-\31 a", while "a1" is copied as it is. Bytes from 0x80 up are copied, so a multi-byte
  // UTF-8 character stays whole.
  for (size_t i = 0; i < text.size(); i++) {
    auto c = static_cast<unsigned char>(text[i]);
    bool digit = c >= '0' && c <= '9';
    if (c == 0)
      out += "\xEF\xBF\xBD";
    else if ((c >= 0x01 && c <= 0x1F) || c == 0x7F || (digit && (i == 0 || (i == 1 && text[0] == '-'))))
      append_code_point_escape(out, c);
    else if (i == 0 && c == '-' && text.size() == 1)
      out += "\\-";
    else if (c >= 0x80 || c == '-' || c == '_' || digit || g_ascii_isalpha(c))
      out += static_cast<char>(c);
    else {
      // What is left is printable ASCII punctuation and the space, for which a backslash is
      // enough: "a.b" becomes "a\.b".
      out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool css_escape(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Utf8Text text;
  if (args.length() == 0 || !text.convert(cx, args[0]))
    return return_string(cx, args, "");
  return return_string(cx, args, escape_identifier(text.view()));
}

// A condition as @supports reads it; a text that is no condition is tried again as one
// declaration in parentheses.
bool condition_supported(std::string_view text)
{
  // The evaluator gets the end of the text as a pointer, so the condition is copied into a string
  // that outlives the call.
  std::string condition(text);
  const char *cursor = condition.c_str();
  if (qb_css_supports_evaluate(&cursor, condition.c_str() + condition.size()))
    return true;
  // Any zero result leads here, so "display: block" gets its second chance as "(display: block)".
  // The cursor has to be set anew, because it still points into the first string.
  std::string wrapped = "(" + condition + ")";
  cursor = wrapped.c_str();
  return qb_css_supports_evaluate(&cursor, wrapped.c_str() + wrapped.size()) != 0;
}

bool css_supports(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Utf8Text first, second;
  // The answer is false until a test below says otherwise, so a call without arguments that raised
  // no error answers false.
  args.rval().setBoolean(false);
  if (args.length() == 0 || !first.convert(cx, args[0]) || (args.length() > 1 && !second.convert(cx, args[1])))
    return unless_thrown(cx);
  if (args.length() == 1) {
    args.rval().setBoolean(condition_supported(first.view()));
    return true;
  }
  // Property names are ASCII case-insensitive, custom properties excepted.
  std::string name(first.view());
  // "COLOR" is looked up as "color", but "--Foo" and "--foo" are two different custom properties
  // and keep their case.
  if (!name.starts_with("--"))
    for (char &c : name)
      c = g_ascii_tolower(c);
  args.rval().setBoolean(qb_css_declaration_valid(name.c_str(), second.c_str()) != 0);
  return true;
}

const JSFunctionSpec kCssFunctions[] = {
    JS_FN("escape", css_escape, 1, JSPROP_ENUMERATE),
    JS_FN("supports", css_supports, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

bool get_computed_style(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  // A missing page, a missing argument and a value that is no node all end as NULL here, so the
  // one test below turns each of them into the TypeError.
  qb_node *element = page && args.length() > 0 ? node_of_value(page, args[0]) : nullptr;
  if (!element || element->kind != QB_NODE_ELEMENT)
    return throw_error(cx, JSEXN_TYPEERR, "getComputedStyle: the argument is not an Element");
  // No value is computed yet. The object holds on to the element, and each property read asks
  // computed_property_value afresh, so it follows later style changes.
  JSObject *style = new_style_object(cx, page, element, true);
  if (!style)
    return false;
  args.rval().setObject(*style);
  return true;
}

// Shared by all the methods below. It ignores its receiver, so playState reads the same after
// play() or cancel().
bool animation_nothing(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

const JSFunctionSpec kAnimationMethods[] = {
    JS_FN("play", animation_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("pause", animation_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("cancel", animation_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("finish", animation_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("reverse", animation_nothing, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

// element.animate(keyframes, options): an animation that has already finished.
bool element_animate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject animation(cx, JS_NewPlainObject(cx));
  if (!animation || !JS_DefineFunctions(cx, animation, kAnimationMethods))
    return false;
  JS::RootedValue state(cx);
  JS::RootedValue self(cx, JS::ObjectValue(*animation));
  // The promise is already resolved with the animation object and serves as both `finished` and
  // `ready`. Callbacks added with then() still run asynchronously, as for any promise.
  JS::RootedObject finished(cx, JS::CallOriginalPromiseResolve(cx, self));
  if (!finished || !set_string(cx, &state, "finished") || !JS_DefineProperty(cx, animation, "playState", state, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, animation, "finished", finished, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, animation, "ready", finished, JSPROP_ENUMERATE))
    return false;
  args.rval().setObject(*animation);
  return true;
}

bool install_css_globals(JSContext *cx, JS::HandleObject global)
{
  JS::RootedObject css(cx, JS_NewPlainObject(cx));
  // The chain stops at the first definition that fails and returns false, which leaves the later
  // globals undefined.
  return css && JS_DefineFunctions(cx, css, kCssFunctions) &&
         JS_DefineProperty(cx, global, "CSS", css, JSPROP_ENUMERATE) &&
         JS_DefineFunction(cx, global, "getComputedStyle", get_computed_style, 1, JSPROP_ENUMERATE) &&
         JS_DefineFunction(cx, global, "matchMedia", match_media, 1, JSPROP_ENUMERATE);
}

} // namespace qb::js
