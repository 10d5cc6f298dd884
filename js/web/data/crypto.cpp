// The crypto object: random values and UUIDs from the system generator, and digests
// (SHA-1 and SHA-2) through crypto.subtle. The other subtle methods are not offered:
// their promises reject.
#include "web/page_state.h"
#include "qb_security.h"

#include <js/Promise.h>

namespace qb::js::web {

namespace {

// One call fills at most this many bytes.
constexpr size_t kMaxRandomBytes = 65536;

// Builds a version 4 UUID out of 16 random bytes, 122 bits of which stay random once the version
// and variant are set. If the generator fails, the script gets an exception and no UUID.
bool random_uuid(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  uint8_t b[16];
  if (!qb_security_csprng_fill(b, sizeof b))
    return throw_error(cx, JSEXN_INTERNALERR, "CSPRNG unavailable");
  // The high four bits are cleared before the version goes in, so 0xAB becomes 0x4B and the third
  // group of the text starts with 4.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
  // Two bits are fixed here: 0xFF becomes 0xBF and 0x00 becomes 0x80, so the fourth group starts
  // with 8, 9, a or b.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // variant 10
  // Room for 32 hex digits, 4 hyphens and the terminating null.
  char text[37];
  g_snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return set_string(cx, args.rval(), text);
}

// A DataView is a view of a buffer but not a typed array, so the first test refuses it. The
// clamped and BigInt arrays reach the default case and are accepted.
bool is_integer_array(JSObject *object)
{
  if (!JS_IsTypedArrayObject(object))
    return false;
  switch (JS_GetArrayBufferViewType(object)) {
  case JS::Scalar::Float32:
  case JS::Scalar::Float64:
    return false;
  default:
    return true;
  }
}

// Overwrites the caller's array in place and returns that same object, not a copy. Every check
// comes before the fill, so a refused array keeps its contents.
bool get_random_values(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() == 0)
    return throw_error(cx, JSEXN_TYPEERR, "getRandomValues: argument required");
  JSObject *array = args[0].isObject() ? &args[0].toObject() : nullptr;
  if (!array || !is_integer_array(array))
    return throw_error(cx, JSEXN_TYPEERR, "getRandomValues: integer typed array required");
  // The limit counts bytes, not elements: a Uint32Array of 16384 elements has 65536 bytes and
  // passes, one of 16385 has 65540 and is refused.
  size_t length = JS_GetArrayBufferViewByteLength(array);
  if (length > kMaxRandomBytes)
    return throw_error(cx, JSEXN_RANGEERR,
                       "getRandomValues: requested array length (" + std::to_string(length) + ") exceeds 65536");
  // Stays true for an empty array, which is returned as it came without a call to the generator.
  bool filled = true;
  {
    // A collection could move the memory behind `data`, so nothing may allocate on the JS heap
    // while the pointer is in use. The error is thrown after this scope because making it
    // allocates.
    JS::AutoCheckCannotGC nogc;
    bool shared = false;
    void *data = JS_GetArrayBufferViewData(array, &shared, nogc);
    if (data && length)
      filled = qb_security_csprng_fill(data, length) != 0;
  }
  if (!filled)
    return throw_error(cx, JSEXN_INTERNALERR, "CSPRNG unavailable");
  args.rval().setObject(*array);
  return true;
}

// Reports a failure through a rejected promise, as callers of an asynchronous method expect. The
// native itself then succeeds and returns true; false means that the error or the promise could
// not be made.
bool reject_with(JSContext *cx, const JS::CallArgs &args, std::string_view message)
{
  JS::RootedValue error(cx);
  if (!make_error(cx, JSEXN_ERR, message, &error))
    return false;
  JSObject *promise = rejected_promise(cx, error);
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  return true;
}

// The checksum type of a digest name (ASCII case ignored), or -1.
int checksum_type(const std::string &name)
{
  static const struct {
    const char *names[2];
    GChecksumType type;
  } kKnown[] = {{{"SHA-1", "SHA1"}, G_CHECKSUM_SHA1},
                {{"SHA-256", "SHA256"}, G_CHECKSUM_SHA256},
                {{"SHA-384", "SHA384"}, G_CHECKSUM_SHA384},
                {{"SHA-512", "SHA512"}, G_CHECKSUM_SHA512}};
  // Spellings with and without the hyphen match, so "sha-256" and "SHA256" both give
  // G_CHECKSUM_SHA256. The result is an int so that -1 can stand beside the enum values.
  for (const auto &known : kKnown)
    for (const char *candidate : known.names)
      if (g_ascii_strcasecmp(name.c_str(), candidate) == 0)
        return known.type;
  return -1;
}

// The algorithm argument: a name, or an object with a name.
bool algorithm_name(JSContext *cx, JS::HandleValue algorithm, std::string *name)
{
  // False has two meanings, which subtle_digest tells apart by the pending exception: reading
  // "name" or converting it threw, or the argument is neither a string nor an object and nothing
  // is pending.
  JS::RootedValue value(cx, algorithm);
  if (algorithm.isObject()) {
    JS::RootedObject object(cx, &algorithm.toObject());
    if (!JS_GetProperty(cx, object, "name", &value))
      return false;
  } else if (!algorithm.isString()) {
    return false;
  }
  return value_to_string(cx, value, name);
}

// The digest is computed before the call returns, so the promise handed back is already settled.
// Bad arguments and exceptions from the script's own objects become rejections, not throws.
bool subtle_digest(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() < 2)
    return reject_with(cx, args, "digest: 2 arguments required");
  std::string name;
  bool named = algorithm_name(cx, args[0], &name);
  // An exception from a "name" getter becomes the reason of the rejection. Without one, the code
  // goes on to reject with its own message.
  if (!named && JS_IsExceptionPending(cx)) {
    JSObject *promise = rejected_with_pending(cx);
    if (promise)
      args.rval().setObject(*promise);
    return promise != nullptr;
  }
  int type = named ? checksum_type(name) : -1;
  if (type < 0)
    return reject_with(cx, args, "NotSupportedError: unsupported digest algorithm");
  Bytes data;
  bool thrown = false;
  // False means that the value is no buffer source. True with `thrown` set means that it was one
  // but reading it raised an exception, which is passed on below.
  if (!buffer_source_bytes(cx, args[1], kMaxBlobBytes, &data, &thrown))
    return reject_with(cx, args, "digest: data must be ArrayBuffer or typed array");
  if (thrown) {
    JSObject *promise = rejected_with_pending(cx);
    if (promise)
      args.rval().setObject(*promise);
    return promise != nullptr;
  }
  GChecksum *checksum = g_checksum_new(static_cast<GChecksumType>(type));
  g_checksum_update(checksum, data.data(), data.size());
  // `size` goes in as the room available and comes back as the bytes written: 20 for SHA-1, 32, 48
  // or 64 for the SHA-2 types.
  gsize size = static_cast<gsize>(g_checksum_type_get_length(static_cast<GChecksumType>(type)));
  auto *digest = static_cast<guint8 *>(g_malloc(size));
  g_checksum_get_digest(checksum, digest, &size);
  g_checksum_free(checksum);
  // g_bytes_new_take takes over `digest`, so it must not be freed here.
  JS::RootedObject buffer(cx, new_array_buffer(cx, Bytes(g_bytes_new_take(digest, size))));
  if (!buffer)
    return false;
  JS::RootedValue result(cx, JS::ObjectValue(*buffer));
  JSObject *promise = resolved_promise(cx, result);
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  return true;
}

bool subtle_not_supported(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return reject_with(cx, args, "not supported");
}

const JSFunctionSpec kCrypto[] = {
    JS_FN("getRandomValues", get_random_values, 1, JSPROP_ENUMERATE),
    JS_FN("randomUUID", random_uuid, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kSubtle[] = {
    JS_FN("digest", subtle_digest, 2, JSPROP_ENUMERATE),
    JS_FN("encrypt", subtle_not_supported, 3, JSPROP_ENUMERATE),
    JS_FN("decrypt", subtle_not_supported, 3, JSPROP_ENUMERATE),
    JS_FN("sign", subtle_not_supported, 3, JSPROP_ENUMERATE),
    JS_FN("verify", subtle_not_supported, 4, JSPROP_ENUMERATE),
    JS_FN("generateKey", subtle_not_supported, 3, JSPROP_ENUMERATE),
    JS_FN("importKey", subtle_not_supported, 5, JSPROP_ENUMERATE),
    JS_FN("exportKey", subtle_not_supported, 2, JSPROP_ENUMERATE),
    JS_FN("deriveBits", subtle_not_supported, 3, JSPROP_ENUMERATE),
    JS_FN("deriveKey", subtle_not_supported, 5, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

bool install_crypto(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  JS::RootedObject crypto(cx, JS_NewPlainObject(cx));
  JS::RootedObject subtle(cx, JS_NewPlainObject(cx));
  // The steps run from left to right and stop at the first failure. The global gets `crypto` last,
  // so page script cannot find a half-built object there.
  return crypto && subtle && JS_DefineFunctions(cx, crypto, kCrypto) && JS_DefineFunctions(cx, subtle, kSubtle) &&
         JS_DefineProperty(cx, crypto, "subtle", subtle, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, global, "crypto", crypto, JSPROP_ENUMERATE);
}

} // namespace qb::js::web
