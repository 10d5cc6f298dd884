// atob and btoa: base64 over "binary strings" (one character per byte). btoa refuses a
// character above U+00FF and atob text that is not base64, each with the error the
// HTML standard names.
#include "web/page_state.h"

#include <js/CharacterEncoding.h>

namespace qb::js::web {

namespace {

bool invalid_character(JSContext *cx, const char *text)
{
  JS::RootedValue error(cx);
  if (!make_error(cx, JSEXN_ERR, text, &error))
    return false;
  JS::RootedObject object(cx, &error.toObject());
  JS::RootedValue name(cx);
  if (!set_string(cx, &name, "InvalidCharacterError") || !JS_DefineProperty(cx, object, "name", name, 0) ||
      !JS_DefineProperty(cx, object, "code", 5, 0))
    return false;
  JS_SetPendingException(cx, error);
  return false;
}

// The string's characters as bytes; false (with *wide set) when one is above U+00FF.
bool latin1_bytes(JSContext *cx, JS::HandleString text, std::string *out, bool *wide)
{
  *wide = false;
  JSLinearString *linear = JS_EnsureLinearString(cx, text);
  if (!linear)
    return false;
  size_t length = JS::GetLinearStringLength(linear);
  out->resize(length);
  for (size_t i = 0; i < length; i++) {
    char16_t c = JS::GetLinearStringCharAt(linear, i);
    if (c > 0xFF) {
      *wide = true;
      return false;
    }
    (*out)[i] = static_cast<char>(c);
  }
  return true;
}

bool window_btoa(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() < 1)
    return throw_error(cx, JSEXN_TYPEERR, "btoa requires an argument");
  JS::RootedString text(cx, JS::ToString(cx, args[0]));
  std::string bytes;
  bool wide = false;
  if (!text || !latin1_bytes(cx, text, &bytes, &wide))
    return wide ? invalid_character(cx, "InvalidCharacterError: btoa argument contains a character above U+00FF")
                : false;
  char *encoded = g_base64_encode(reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
  bool ok = set_string(cx, args.rval(), encoded);
  g_free(encoded);
  return ok;
}

bool is_base64_character(char c)
{
  return g_ascii_isalnum(c) || c == '+' || c == '/';
}

// HTML § forgiving-base64 decode: ASCII whitespace removed, up to two trailing "="
// when the length is a multiple of four, no length of 1 modulo 4, only the alphabet.
bool forgiving_decode(const std::string &input, std::string *out)
{
  std::string text;
  for (char c : input)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
      text.push_back(c);
  if (text.size() % 4 == 0 && !text.empty() && text.back() == '=') {
    text.pop_back();
    if (text.back() == '=')
      text.pop_back();
  }
  if (text.size() % 4 == 1)
    return false;
  for (char c : text)
    if (!is_base64_character(c))
      return false;
  while (text.size() % 4)
    text.push_back('=');
  gsize length = 0;
  guchar *decoded = g_base64_decode(text.c_str(), &length);
  out->assign(reinterpret_cast<const char *>(decoded), length);
  g_free(decoded);
  return true;
}

bool window_atob(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() < 1)
    return throw_error(cx, JSEXN_TYPEERR, "atob requires an argument");
  JS::RootedString text(cx, JS::ToString(cx, args[0]));
  std::string input, bytes;
  bool wide = false;
  if (!text || (!latin1_bytes(cx, text, &input, &wide) && !wide))
    return false;
  if (wide || !forgiving_decode(input, &bytes))
    return invalid_character(cx, "InvalidCharacterError: atob input is not valid base64");
  JSString *result = JS_NewStringCopyN(cx, bytes.data(), bytes.size()); // Latin-1: one character per byte
  if (!result)
    return false;
  args.rval().setString(result);
  return true;
}

const JSFunctionSpec kFunctions[] = {
    JS_FN("atob", window_atob, 1, 0),
    JS_FN("btoa", window_btoa, 1, 0),
    JS_FS_END,
};

} // namespace

bool install_base64(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  return JS_DefineFunctions(cx, global, kFunctions);
}

} // namespace qb::js::web
