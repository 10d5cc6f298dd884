// The native method tables of the WebGL context object, one pair per file (methods of
// every context, methods of version-2 contexts), and what the natives share beyond
// webgl.h.
#pragma once

#include "webgl.h"

#include <tuple>
#include <utility>
#include <type_traits>

namespace qb::webgl {

extern const JSFunctionSpec kObjectMethods1[], kObjectMethods2[];
extern const JSFunctionSpec kStateMethods1[], kStateMethods2[];
extern const JSFunctionSpec kDrawMethods1[], kDrawMethods2[];
extern const JSFunctionSpec kShaderMethods1[], kShaderMethods2[];
extern const JSFunctionSpec kUniformMethods1[], kUniformMethods2[];
extern const JSFunctionSpec kPixelMethods1[], kPixelMethods2[];
extern const JSFunctionSpec kQueryMethods2[];

// The key of a sync argument (its `_sync`), nothing for a non-object.
std::optional<int32_t> sync_key(Call &call, unsigned index);
GLsync find_sync(Context *gl, int32_t key);
// The registry entry of the buffer bound to a target (NULL for none or an unknown
// target).
Object *bound_buffer(Context *gl, GLenum target);

} // namespace qb::webgl

namespace qb::webgl {

// A native that converts its arguments by the parameter types of a GL entry point
// (integers through ToInt32, floats, booleans) and calls it; a GLboolean or GLenum
// result becomes a boolean or an integer. `entry` is the address of libepoxy's
// function pointer.
template <typename F> struct Signature;
template <typename R, typename... A> struct Signature<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};

template <typename T> T convert_arg(Call &call, unsigned index)
{
  if constexpr (std::is_same_v<T, GLfloat>)
    return call.f(index);
  else if constexpr (std::is_same_v<T, GLboolean>)
    return call.b(index) ? GL_TRUE : GL_FALSE;
  else
    return T(call.i(index)); // sign-extended for offsets and sizes
}

template <auto entry, typename... A, size_t... I>
bool run_simple(JSContext *cx, unsigned argc, JS::Value *vp, std::tuple<A...> *, std::index_sequence<I...>)
{
  Call call(cx, argc, vp);
  // Braced initialisation converts the arguments in order.
  std::tuple<A...> values{convert_arg<A>(call, unsigned(I))...};
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  using R = typename Signature<std::remove_reference_t<decltype(*entry)>>::Result;
  if constexpr (std::is_same_v<R, void>) {
    std::apply(*entry, values);
  } else if constexpr (std::is_same_v<R, GLboolean>) {
    call.args.rval().setBoolean(std::apply(*entry, values));
  } else {
    call.args.rval().setInt32(int32_t(std::apply(*entry, values)));
  }
  return true;
}

template <auto entry> bool simple(JSContext *cx, unsigned argc, JS::Value *vp)
{
  using Args = typename Signature<std::remove_reference_t<decltype(*entry)>>::Args;
  return run_simple<entry>(cx, argc, vp, static_cast<Args *>(nullptr),
                           std::make_index_sequence<std::tuple_size_v<Args>>());
}

} // namespace qb::webgl

#define QB_WEBGL_SIMPLE(name, entry, length) JS_FN(name, simple<&entry>, length, JSPROP_ENUMERATE)
