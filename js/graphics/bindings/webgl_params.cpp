// The context object's constants and method tables, and its queries: getParameter,
// getError, getContextAttributes and the (empty) extension list.
#include "webgl_natives.h"

namespace qb::webgl {

namespace {

struct Constant {
  const char *name;
  int32_t value;
};
#include "webgl_constants.inc"

bool define_table(JSContext *cx, JS::HandleObject object, const Constant *table, size_t count)
{
  JS::RootedValue value(cx);
  for (size_t index = 0; index < count; index++) {
    value.setInt32(table[index].value);
    if (!JS_DefineProperty(cx, object, table[index].name, value, JSPROP_ENUMERATE))
      return false;
  }
  return true;
}

bool get_parameter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum pname = GLenum(call.i(0));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  JS::MutableHandleValue out = call.args.rval();
  switch (pname) {
  case GL_VERSION:
    return qb::js::set_string(cx, out, gl->version >= 2 ? "WebGL 2.0" : "WebGL 1.0");
  case GL_VENDOR:
    return qb::js::set_string(cx, out, "Quillembrook");
  case GL_RENDERER:
    return qb::js::set_string(cx, out, "Quillembrook WebGL");
  case GL_SHADING_LANGUAGE_VERSION:
    return qb::js::set_string(cx, out, gl->version >= 2 ? "WebGL GLSL ES 3.00" : "WebGL GLSL ES 1.0");
  case GL_CULL_FACE:
  case GL_DEPTH_TEST:
  case GL_STENCIL_TEST:
  case GL_DITHER:
  case GL_BLEND:
  case GL_SCISSOR_TEST:
    out.setBoolean(glIsEnabled(pname));
    return true;
  case kUnpackFlipY:
    out.setBoolean(gl->flip_y);
    return true;
  case kUnpackPremultiply:
    out.setBoolean(gl->premultiply);
    return true;
  case kMaxClientWaitTimeout:
    out.setInt32(0); // clientWaitSync never blocks the main thread
    return true;
  default:
    break;
  }
  struct Shape {
    GLenum pname;
    int count;
    bool floats;
  };
  static constexpr Shape kArrays[] = {
      {GL_DEPTH_RANGE, 2, true},     {GL_ALIASED_POINT_SIZE_RANGE, 2, true}, {GL_ALIASED_LINE_WIDTH_RANGE, 2, true},
      {GL_COLOR_CLEAR_VALUE, 4, true}, {GL_BLEND_COLOR, 4, true},            {GL_DEPTH_CLEAR_VALUE, 1, true},
      {GL_VIEWPORT, 4, false},       {GL_SCISSOR_BOX, 4, false},             {GL_MAX_VIEWPORT_DIMS, 2, false},
  };
  for (const Shape &shape : kArrays) {
    if (shape.pname != pname)
      continue;
    if (shape.floats) {
      GLfloat values[4] = {};
      glGetFloatv(pname, values);
      return new_typed_array(cx, values, size_t(shape.count), true, false, out);
    }
    GLint values[4] = {};
    glGetIntegerv(pname, values);
    return new_typed_array(cx, values, size_t(shape.count), false, false, out);
  }
  if (pname == GL_COMPRESSED_TEXTURE_FORMATS) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    std::vector<GLint> formats(size_t(std::clamp(count, 1, 256)), 0);
    if (count > 256)
      count = 0;
    else if (count > 0)
      glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    return new_typed_array(cx, formats.data(), size_t(std::max(count, 0)), false, true, out);
  }
  GLint values[16] = {};
  glGetIntegerv(pname, values);
  out.setInt32(values[0]);
  return true;
}

bool get_error(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  GLenum error = gl->pending_error;
  gl->pending_error = GL_NO_ERROR;
  if (error == GL_NO_ERROR)
    error = glGetError();
  call.args.rval().setInt32(int32_t(error));
  return true;
}

bool get_context_attributes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Context *gl = context_of(args.thisv());
  Context defaults;
  const Context *from = gl ? gl : &defaults;
  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  JS::RootedValue preference(cx);
  using canvas_js::define_bool;
  if (!object || !define_bool(cx, object, "alpha", from->alpha) || !define_bool(cx, object, "depth", from->depth) ||
      !define_bool(cx, object, "stencil", from->stencil) || !define_bool(cx, object, "antialias", from->antialias) ||
      !define_bool(cx, object, "premultipliedAlpha", from->premultiplied_alpha) ||
      !define_bool(cx, object, "preserveDrawingBuffer", from->preserve_drawing_buffer) ||
      !qb::js::set_string(cx, &preference, "default") ||
      !JS_DefineProperty(cx, object, "powerPreference", preference, JSPROP_ENUMERATE) ||
      !define_bool(cx, object, "failIfMajorPerformanceCaveat", false) ||
      !define_bool(cx, object, "desynchronized", false))
    return false;
  args.rval().setObject(*object);
  return true;
}

bool get_supported_extensions(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject *array = JS::NewArrayObject(cx, 0);
  if (!array)
    return false;
  args.rval().setObject(*array);
  return true;
}

bool get_extension(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setNull();
  return true;
}

bool is_context_lost(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(false);
  return true;
}

const JSFunctionSpec kParameterMethods[] = {
    QB_CANVAS_FN("getContextAttributes", get_context_attributes, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isContextLost", is_context_lost, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getSupportedExtensions", get_supported_extensions, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getExtension", get_extension, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getParameter", get_parameter, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getError", get_error, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

bool define_constants(JSContext *cx, JS::HandleObject object, int version)
{
  if (version < 2)
    return define_table(cx, object, kWebgl1Constants, std::size(kWebgl1Constants));
  JS::RootedValue invalid_index(cx, JS::DoubleValue(4294967295.0)), timeout_ignored(cx, JS::Int32Value(-1));
  return define_table(cx, object, kWebgl2Constants, std::size(kWebgl2Constants)) &&
         JS_DefineProperty(cx, object, "INVALID_INDEX", invalid_index, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, object, "TIMEOUT_IGNORED", timeout_ignored, JSPROP_ENUMERATE);
}

bool define_methods(JSContext *cx, JS::HandleObject object, int version)
{
  const JSFunctionSpec *v1[] = {kParameterMethods, kStateMethods1,   kObjectMethods1, kShaderMethods1,
                                kUniformMethods1, kDrawMethods1,   kPixelMethods1};
  const JSFunctionSpec *v2[] = {kObjectMethods2,  kStateMethods2, kDrawMethods2, kShaderMethods2,
                                kUniformMethods2, kPixelMethods2, kQueryMethods2};
  if (version < 2) {
    for (const JSFunctionSpec *table : v1)
      if (!JS_DefineFunctions(cx, object, table))
        return false;
    return true;
  }
  for (const JSFunctionSpec *table : v2)
    if (!JS_DefineFunctions(cx, object, table))
      return false;
  return true;
}

} // namespace qb::webgl
