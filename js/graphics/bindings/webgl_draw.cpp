// Clearing and drawing. Every draw is checked first (webgl_draw_checks.cpp), so that no
// page number is taken as a client memory address and nothing is read past a buffer;
// each clearing or drawing call marks the canvas changed.
#include "webgl_natives.h"

namespace qb::webgl {

namespace {

bool clear(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLbitfield mask = GLbitfield(call.i(0));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  glClear(mask);
  mark_changed(gl);
  return true;
}

enum class ClearKind { floats, ints, uints };

template <ClearKind kind> bool clear_buffer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum buffer = GLenum(call.i(0));
  const GLint drawbuffer = call.i(1);
  union {
    float f[4];
    int32_t i[4];
  } values = {};
  if (call.has(2)) {
    if (kind == ClearKind::floats)
      float_list(cx, call.convert, call.arg(2), values.f, 4);
    else
      int_list(cx, call.convert, call.arg(2), values.i, 4);
  }
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  if (kind == ClearKind::floats)
    glClearBufferfv(buffer, drawbuffer, values.f);
  else if (kind == ClearKind::ints)
    glClearBufferiv(buffer, drawbuffer, values.i);
  else
    glClearBufferuiv(buffer, drawbuffer, reinterpret_cast<GLuint *>(values.i));
  mark_changed(gl);
  return true;
}

bool clear_buffer_fi(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum buffer = GLenum(call.i(0));
  const GLint drawbuffer = call.i(1);
  const float depth = call.f(2);
  const GLint stencil = call.i(3);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  glClearBufferfi(buffer, drawbuffer, depth, stencil);
  mark_changed(gl);
  return true;
}

bool draw_arrays(JSContext *cx, unsigned argc, JS::Value *vp, bool instanced)
{
  Call call(cx, argc, vp);
  const GLenum mode = GLenum(call.i(0));
  const GLint first = call.i(1);
  const GLsizei count = call.i(2);
  const GLsizei instances = instanced ? call.i(3) : 1;
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  if (check_arrays_draw(gl, first, count, instances)) {
    if (instanced)
      glDrawArraysInstanced(mode, first, count, instances);
    else
      glDrawArrays(mode, first, count);
  }
  mark_changed(gl);
  return true;
}

bool draw_arrays_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return draw_arrays(cx, argc, vp, false);
}

bool draw_arrays_instanced(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return draw_arrays(cx, argc, vp, true);
}

// drawElements, drawElementsInstanced and drawRangeElements: the index offset always
// lies in the bound element-array buffer.
enum class ElementsForm { plain, instanced, range };

template <ElementsForm form> bool draw_elements(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const unsigned shift = form == ElementsForm::range ? 2 : 0;
  const GLenum mode = GLenum(call.i(0));
  const GLuint start = form == ElementsForm::range ? GLuint(call.i(1)) : 0;
  const GLuint end = form == ElementsForm::range ? GLuint(call.i(2)) : 0;
  const GLsizei count = call.i(1 + shift);
  const GLenum type = GLenum(call.i(2 + shift));
  const int32_t offset = call.i(3 + shift);
  const GLsizei instances = form == ElementsForm::instanced ? call.i(4) : 1;
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  if (form == ElementsForm::range && end < start)
    gl->fail(GL_INVALID_VALUE);
  else if (check_elements_draw(gl, count, type, offset, instances)) {
    const void *indices = reinterpret_cast<const void *>(intptr_t(offset));
    if (form == ElementsForm::instanced)
      glDrawElementsInstanced(mode, count, type, indices, instances);
    else if (form == ElementsForm::range)
      glDrawRangeElements(mode, start, end, count, type, indices);
    else
      glDrawElements(mode, count, type, indices);
  }
  mark_changed(gl);
  return true;
}

} // namespace

const JSFunctionSpec kDrawMethods1[] = {
    QB_CANVAS_FN("clear", clear, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("drawArrays", draw_arrays_native, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("drawElements", draw_elements<ElementsForm::plain>, 4, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kDrawMethods2[] = {
    QB_CANVAS_FN("drawArraysInstanced", draw_arrays_instanced, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("drawElementsInstanced", draw_elements<ElementsForm::instanced>, 5, JSPROP_ENUMERATE),
    QB_CANVAS_FN("drawRangeElements", draw_elements<ElementsForm::range>, 6, JSPROP_ENUMERATE),
    QB_CANVAS_FN("clearBufferfv", clear_buffer<ClearKind::floats>, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("clearBufferiv", clear_buffer<ClearKind::ints>, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("clearBufferuiv", clear_buffer<ClearKind::uints>, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("clearBufferfi", clear_buffer_fi, 4, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace qb::webgl
