// Text in and out of the engine, and the reports of exceptions.
#include "engine.h"
#include "qb_dom_text.h"

#include <cstring>

#include <js/CharacterEncoding.h>
#include <js/SavedFrameAPI.h>

namespace qb::js {

bool text_size_within(JSContext *cx, size_t size, size_t limit)
{
  if (size <= limit)
    return true;
  return throw_error(cx, JSEXN_RANGEERR, "the text is larger than " + std::to_string(limit >> 20) + " MiB");
}

bool utf8_size_within(JSContext *cx, JSLinearString *text, size_t limit, size_t *size)
{
  *size = JS::GetDeflatedUTF8StringLength(text);
  return text_size_within(cx, *size, limit);
}

bool encode_utf8_within(JSContext *cx, JSString *text, size_t limit, std::string *out)
{
  JSLinearString *linear = JS_EnsureLinearString(cx, text);
  size_t size = 0;
  if (!linear || !utf8_size_within(cx, linear, limit, &size))
    return false;
  out->resize(size);
  JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(out->data(), size));
  return true;
}

bool encode_utf8(JSContext *cx, JSString *text, std::string *out)
{
  return encode_utf8_within(cx, text, kMaxHostText, out);
}

bool to_utf8(JSContext *cx, JS::HandleValue value, std::string *out)
{
  JS::RootedString text(cx, value.isString() ? value.toString() : JS::ToString(cx, value));
  return text && encode_utf8(cx, text, out);
}

std::string to_utf8_or(JSContext *cx, JS::HandleValue value, std::string_view fallback)
{
  std::string text;
  if (!to_utf8(cx, value, &text)) {
    JS_ClearPendingException(cx);
    return std::string(fallback);
  }
  return text;
}

// Text from the document tree may hold its stored form of U+0000 (qb_dom.h), which
// valid UTF-8 never holds: it becomes the character again.
JSString *new_string(JSContext *cx, std::string_view text)
{
  if (!text.empty() && std::memchr(text.data(), QB_DOM_STORED_NUL[0], text.size())) {
    std::string copy(text);
    copy.resize(qb_dom_text_unstore(copy.data(), copy.size()));
    return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(copy.data(), copy.size()));
  }
  return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
}

bool set_string(JSContext *cx, JS::MutableHandleValue out, std::string_view text)
{
  JSString *string = new_string(cx, text);
  if (!string)
    return false;
  out.setString(string);
  return true;
}

ExceptionText take_exception(JSContext *cx)
{
  ExceptionText result;
  JS::RootedValue exception(cx);
  if (!JS_IsExceptionPending(cx) || !JS_GetPendingException(cx, &exception)) {
    JS_ClearPendingException(cx);
    return result;
  }
  JS_ClearPendingException(cx);
  result.present = true;
  result.readable = to_utf8(cx, exception, &result.message);
  JS_ClearPendingException(cx);
  if (exception.isObject()) {
    JS::RootedObject object(cx, &exception.toObject());
    JS::RootedValue stack(cx);
    if (JS_GetProperty(cx, object, "stack", &stack) && !stack.isUndefined())
      result.has_stack = to_utf8(cx, stack, &result.stack);
    // The engine ends every stack with a line feed.
    while (!result.stack.empty() && result.stack.back() == '\n')
      result.stack.pop_back();
    JS_ClearPendingException(cx);
  }
  return result;
}

std::string exception_with_stack(const ExceptionText &error)
{
  std::string text = error.readable ? error.message : "(no message)";
  if (error.has_stack && !error.stack.empty())
    text += "\n" + error.stack;
  return text;
}

bool throw_error(JSContext *cx, JSExnType type, std::string_view text)
{
  JS::RootedString message(cx, new_string(cx, text));
  JS::RootedString file(cx, JS_GetEmptyString(cx));
  JS::RootedObject stack(cx);
  JS::RootedValue error(cx);
  JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
  if (message && JS::CaptureCurrentStack(cx, &stack) &&
      JS::CreateError(cx, type, stack, file, 0, 0, nullptr, message, cause, &error))
    JS_SetPendingException(cx, error);
  return false;
}

} // namespace qb::js
