// Uniform values and vertex attributes. A uniform location applies only to the program
// (and link) it came from while that program is in use; an attribute array given
// without a bound buffer may only start at offset 0 (and then fails at the draw), so an
// offset never becomes a client address.
#include "webgl_natives.h"

namespace qb::webgl {

namespace {

constexpr int kListCap = 4096;

enum class Scalar { f, i, ui };

// uniform{1..4}{f,i,ui}: a location and N scalars.
template <int n, Scalar scalar> bool uniform_scalars(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const LocationArg location_value = location_arg(call.arg(0));
  float f[4] = {};
  int32_t i[4] = {};
  for (int k = 0; k < n; k++) {
    if (scalar == Scalar::f)
      f[k] = call.f(unsigned(k + 1));
    else
      i[k] = call.i(unsigned(k + 1));
  }
  Context *gl = call.ready();
  GLint location = -1;
  if (!gl || !resolve_location(gl, location_value, &location) || location < 0)
    return call.done();
  const auto *u = reinterpret_cast<const GLuint *>(i);
  if constexpr (scalar == Scalar::f) {
    if (n == 1) glUniform1f(location, f[0]);
    if (n == 2) glUniform2f(location, f[0], f[1]);
    if (n == 3) glUniform3f(location, f[0], f[1], f[2]);
    if (n == 4) glUniform4f(location, f[0], f[1], f[2], f[3]);
  } else if constexpr (scalar == Scalar::i) {
    if (n == 1) glUniform1i(location, i[0]);
    if (n == 2) glUniform2i(location, i[0], i[1]);
    if (n == 3) glUniform3i(location, i[0], i[1], i[2]);
    if (n == 4) glUniform4i(location, i[0], i[1], i[2], i[3]);
  } else {
    if (n == 1) glUniform1ui(location, u[0]);
    if (n == 2) glUniform2ui(location, u[0], u[1]);
    if (n == 3) glUniform3ui(location, u[0], u[1], u[2]);
    if (n == 4) glUniform4ui(location, u[0], u[1], u[2], u[3]);
  }
  return true;
}

// uniform{1..4}{f,i,ui}v: a location and a list of whole vectors (at most 4096 values).
template <int n, Scalar scalar> bool uniform_vector(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const LocationArg location_value = location_arg(call.arg(0));
  float floats[kListCap];
  int32_t ints[kListCap];
  int filled = 0;
  if (call.has(1))
    filled = scalar == Scalar::f ? float_list(cx, call.convert, call.arg(1), floats, kListCap)
                                 : int_list(cx, call.convert, call.arg(1), ints, kListCap);
  Context *gl = call.ready();
  GLint location = -1;
  if (!gl || !resolve_location(gl, location_value, &location) || location < 0)
    return call.done();
  const GLsizei count = std::max(filled, 0) / n;
  const auto *u = reinterpret_cast<const GLuint *>(ints);
  if constexpr (scalar == Scalar::f) {
    if (n == 1) glUniform1fv(location, count, floats);
    if (n == 2) glUniform2fv(location, count, floats);
    if (n == 3) glUniform3fv(location, count, floats);
    if (n == 4) glUniform4fv(location, count, floats);
  } else if constexpr (scalar == Scalar::i) {
    if (n == 1) glUniform1iv(location, count, ints);
    if (n == 2) glUniform2iv(location, count, ints);
    if (n == 3) glUniform3iv(location, count, ints);
    if (n == 4) glUniform4iv(location, count, ints);
  } else {
    if (n == 1) glUniform1uiv(location, count, u);
    if (n == 2) glUniform2uiv(location, count, u);
    if (n == 3) glUniform3uiv(location, count, u);
    if (n == 4) glUniform4uiv(location, count, u);
  }
  return true;
}

using MatrixUpload = void (**)(GLint, GLsizei, GLboolean, const GLfloat *);

// uniformMatrix{C}x{R}fv: the transpose argument is not read; matrices go as given.
template <MatrixUpload upload, int columns, int rows> bool uniform_matrix(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const LocationArg location_value = location_arg(call.arg(0));
  float values[kListCap];
  const int filled = call.has(2) ? float_list(cx, call.convert, call.arg(2), values, kListCap) : 0;
  Context *gl = call.ready();
  GLint location = -1;
  if (!gl || !resolve_location(gl, location_value, &location) || location < 0)
    return call.done();
  (*upload)(location, std::max(filled, 0) / (columns * rows), GL_FALSE, values);
  return true;
}

bool vertex_attrib_pointer(JSContext *cx, unsigned argc, JS::Value *vp, bool integer)
{
  Call call(cx, argc, vp);
  const GLuint index = GLuint(call.i(0));
  const GLint size = call.i(1);
  const GLenum type = GLenum(call.i(2));
  const bool normalized = integer ? false : call.b(3);
  const GLsizei stride = call.i(integer ? 3 : 4);
  const int32_t offset = call.i(integer ? 4 : 5);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  GLint buffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  if (offset < 0 || stride < 0 || stride > 255) {
    gl->fail(GL_INVALID_VALUE);
    return true;
  }
  if (!buffer && offset != 0) {
    gl->fail(GL_INVALID_OPERATION);
    return true;
  }
  const void *pointer = reinterpret_cast<const void *>(intptr_t(offset));
  if (integer)
    glVertexAttribIPointer(index, size, type, stride, pointer);
  else
    glVertexAttribPointer(index, size, type, normalized ? GL_TRUE : GL_FALSE, stride, pointer);
  return true;
}

bool vertex_attrib_pointer_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return vertex_attrib_pointer(cx, argc, vp, false);
}

bool vertex_attrib_i_pointer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return vertex_attrib_pointer(cx, argc, vp, true);
}

// vertexAttrib{1..4}fv: missing components from (0, 0, 0, 1).
template <int n> bool vertex_attrib_fv(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLuint index = GLuint(call.i(0));
  float values[4] = {0, 0, 0, 1};
  if (call.has(1))
    float_list(cx, call.convert, call.arg(1), values, n);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  glVertexAttrib4fv(index, values);
  return true;
}

template <bool is_unsigned> bool vertex_attrib_i4v(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLuint index = GLuint(call.i(0));
  int32_t values[4] = {};
  if (call.has(1))
    int_list(cx, call.convert, call.arg(1), values, 4);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  if (is_unsigned)
    glVertexAttribI4uiv(index, reinterpret_cast<GLuint *>(values));
  else
    glVertexAttribI4iv(index, values);
  return true;
}

bool get_vertex_attrib(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLuint index = GLuint(call.i(0));
  const GLenum pname = GLenum(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  if (pname == GL_CURRENT_VERTEX_ATTRIB) {
    GLfloat values[4] = {};
    glGetVertexAttribfv(index, pname, values);
    return new_typed_array(cx, values, 4, true, false, call.args.rval());
  }
  GLint value = 0;
  glGetVertexAttribiv(index, pname, &value);
  if (pname == GL_VERTEX_ATTRIB_ARRAY_ENABLED || pname == GL_VERTEX_ATTRIB_ARRAY_NORMALIZED ||
      pname == GL_VERTEX_ATTRIB_ARRAY_INTEGER) {
    call.args.rval().setBoolean(value != 0);
  } else if (pname == GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING) {
    ObjectRef buffer = value ? gl->find(Kind::buffer, GLuint(value)) : nullptr;
    if (!buffer) {
      call.args.rval().setNull();
      return true;
    }
    return new_wrapper(cx, buffer, call.args.rval());
  } else {
    call.args.rval().setInt32(value);
  }
  return true;
}

bool get_vertex_attrib_offset(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLuint index = GLuint(call.i(0));
  const GLenum pname = GLenum(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  void *pointer = nullptr;
  glGetVertexAttribPointerv(index, pname, &pointer);
  call.args.rval().setInt32(int32_t(reinterpret_cast<intptr_t>(pointer)));
  return true;
}

} // namespace

#define QB_UNIFORM(name, n, kind, length)                                                                         \
  QB_CANVAS_FN("uniform" #n #name, (uniform_scalars<n, Scalar::kind>), length, JSPROP_ENUMERATE),                        \
      QB_CANVAS_FN("uniform" #n #name "v", (uniform_vector<n, Scalar::kind>), 2, JSPROP_ENUMERATE)

const JSFunctionSpec kUniformMethods1[] = {
    QB_CANVAS_FN("enableVertexAttribArray", simple<&glEnableVertexAttribArray>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("disableVertexAttribArray", simple<&glDisableVertexAttribArray>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("vertexAttribPointer", vertex_attrib_pointer_native, 6, JSPROP_ENUMERATE),
    QB_WEBGL_SIMPLE("vertexAttrib1f", glVertexAttrib1f, 2),
    QB_WEBGL_SIMPLE("vertexAttrib2f", glVertexAttrib2f, 3),
    QB_WEBGL_SIMPLE("vertexAttrib3f", glVertexAttrib3f, 4),
    QB_WEBGL_SIMPLE("vertexAttrib4f", glVertexAttrib4f, 5),
    QB_UNIFORM(f, 1, f, 2),
    QB_UNIFORM(f, 2, f, 3),
    QB_UNIFORM(f, 3, f, 4),
    QB_UNIFORM(f, 4, f, 5),
    QB_UNIFORM(i, 1, i, 2),
    QB_UNIFORM(i, 2, i, 3),
    QB_UNIFORM(i, 3, i, 4),
    QB_UNIFORM(i, 4, i, 5),
    QB_CANVAS_FN("uniformMatrix2fv", (uniform_matrix<&glUniformMatrix2fv, 2, 2>), 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("uniformMatrix3fv", (uniform_matrix<&glUniformMatrix3fv, 3, 3>), 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("uniformMatrix4fv", (uniform_matrix<&glUniformMatrix4fv, 4, 4>), 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getVertexAttrib", get_vertex_attrib, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getVertexAttribOffset", get_vertex_attrib_offset, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("vertexAttrib1fv", vertex_attrib_fv<1>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("vertexAttrib2fv", vertex_attrib_fv<2>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("vertexAttrib3fv", vertex_attrib_fv<3>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("vertexAttrib4fv", vertex_attrib_fv<4>, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kUniformMethods2[] = {
    QB_WEBGL_SIMPLE("vertexAttribDivisor", glVertexAttribDivisor, 2),
    QB_CANVAS_FN("vertexAttribIPointer", vertex_attrib_i_pointer, 5, JSPROP_ENUMERATE),
    QB_UNIFORM(ui, 1, ui, 2),
    QB_UNIFORM(ui, 2, ui, 3),
    QB_UNIFORM(ui, 3, ui, 4),
    QB_UNIFORM(ui, 4, ui, 5),
    QB_CANVAS_FN("uniformMatrix2x3fv", (uniform_matrix<&glUniformMatrix2x3fv, 2, 3>), 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("uniformMatrix3x2fv", (uniform_matrix<&glUniformMatrix3x2fv, 3, 2>), 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("uniformMatrix2x4fv", (uniform_matrix<&glUniformMatrix2x4fv, 2, 4>), 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("uniformMatrix4x2fv", (uniform_matrix<&glUniformMatrix4x2fv, 4, 2>), 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("uniformMatrix3x4fv", (uniform_matrix<&glUniformMatrix3x4fv, 3, 4>), 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("uniformMatrix4x3fv", (uniform_matrix<&glUniformMatrix4x3fv, 4, 3>), 3, JSPROP_ENUMERATE),
    QB_WEBGL_SIMPLE("vertexAttribI4i", glVertexAttribI4i, 5),
    QB_WEBGL_SIMPLE("vertexAttribI4ui", glVertexAttribI4ui, 5),
    QB_CANVAS_FN("vertexAttribI4iv", vertex_attrib_i4v<false>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("vertexAttribI4uiv", vertex_attrib_i4v<true>, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace qb::webgl
