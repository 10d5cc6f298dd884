// Classic scripts compiled through the bytecode cache: the engine's stencils are the
// bytecode. A hit is decoded and instantiated without parsing; a miss is compiled to a
// stencil, which is encoded into the cache and then instantiated.
#include "scripts/eval.h"

#include <js/Transcoding.h>
#include <js/experimental/JSStencil.h>

namespace qb::js {

namespace {

JSScript *from_cached_bytes(JSContext *cx, const JS::ReadOnlyCompileOptions &options, const guint8 *bytes,
                            size_t length)
{
  // The decoder wants its input aligned as a TranscodeBuffer keeps it.
  JS::TranscodeBuffer buffer;
  if (!buffer.append(bytes, length))
    return nullptr;
  JS::DecodeOptions decode(options);
  JS::Stencil *raw = nullptr;
  JS::TranscodeRange range(buffer.begin(), buffer.length());
  if (JS::DecodeStencil(cx, decode, range, &raw) != JS::TranscodeResult::Ok) {
    if (raw)
      JS::StencilRelease(raw);
    JS_ClearPendingException(cx);
    return nullptr;
  }
  RefPtr<JS::Stencil> stencil = already_AddRefed<JS::Stencil>(raw);
  JS::InstantiateOptions instantiate(options);
  JSScript *script = JS::InstantiateGlobalStencil(cx, instantiate, stencil);
  if (!script)
    JS_ClearPendingException(cx);
  return script;
}

JSScript *compile_and_store(JSContext *cx, const JS::ReadOnlyCompileOptions &options, std::string_view source)
{
  JS::SourceText<mozilla::Utf8Unit> text;
  if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed))
    return nullptr;
  RefPtr<JS::Stencil> stencil = JS::CompileGlobalScriptToStencil(cx, options, text);
  if (!stencil)
    return nullptr;
  JS::TranscodeBuffer buffer;
  if (JS::EncodeStencil(cx, stencil, buffer) == JS::TranscodeResult::Ok && buffer.length() > 0)
    qb_bcache_put(source.data(), source.size(), options.filename(), buffer.begin(), buffer.length());
  else
    JS_ClearPendingException(cx);
  JS::InstantiateOptions instantiate(options);
  return JS::InstantiateGlobalStencil(cx, instantiate, stencil);
}

} // namespace

JSScript *compile_classic(JSContext *cx, const JS::ReadOnlyCompileOptions &options, std::string_view source,
                          bool *from_cache)
{
  *from_cache = false;
  if (source.size() < kBytecodeCacheThreshold) {
    JS::SourceText<mozilla::Utf8Unit> text;
    if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed))
      return nullptr;
    return JS::Compile(cx, options, text);
  }
  size_t length = 0;
  if (guint8 *bytes = qb_bcache_get(source.data(), source.size(), options.filename(), &length)) {
    JSScript *script = from_cached_bytes(cx, options, bytes, length);
    g_free(bytes);
    if (script) {
      *from_cache = true;
      return script;
    }
  }
  return compile_and_store(cx, options, source);
}

} // namespace qb::js
