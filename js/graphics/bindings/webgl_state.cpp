// Fixed-function state, buffer data, framebuffer attachments, renderbuffer and texture
// storage, and the integer getters. Buffer sizes are kept in the registry (the draw
// checks measure against them); element-array buffers keep a copy of their bytes.
#include "webgl_natives.h"

#include <js/ArrayBuffer.h>
#include <js/experimental/TypedData.h>

#include <cstring>

namespace qb::webgl {

namespace {

constexpr int64_t kMaxBufferBytes = 1073741824; // 1 GiB

GLenum binding_of(GLenum target)
{
  switch (target) {
  case GL_ARRAY_BUFFER:
    return GL_ARRAY_BUFFER_BINDING;
  case GL_ELEMENT_ARRAY_BUFFER:
    return GL_ELEMENT_ARRAY_BUFFER_BINDING;
  case GL_COPY_READ_BUFFER:
    return GL_COPY_READ_BUFFER_BINDING;
  case GL_COPY_WRITE_BUFFER:
    return GL_COPY_WRITE_BUFFER_BINDING;
  case GL_PIXEL_PACK_BUFFER:
    return GL_PIXEL_PACK_BUFFER_BINDING;
  case GL_PIXEL_UNPACK_BUFFER:
    return GL_PIXEL_UNPACK_BUFFER_BINDING;
  case GL_TRANSFORM_FEEDBACK_BUFFER:
    return GL_TRANSFORM_FEEDBACK_BUFFER_BINDING;
  case GL_UNIFORM_BUFFER:
    return GL_UNIFORM_BUFFER_BINDING;
  default:
    return 0;
  }
}

// An ArrayBuffer or a view of one: data for bufferData, where any other value is a size.
bool is_buffer_source(JS::HandleValue value)
{
  return value.isObject() &&
         (JS::IsArrayBufferObject(&value.toObject()) || JS_IsArrayBufferViewObject(&value.toObject()));
}

// The data store's size as the GL has it after an upload.
void note_store(Object *buffer, GLenum target, const uint8_t *data, int64_t size)
{
  GLint64 actual = 0;
  glGetBufferParameteri64v(target, GL_BUFFER_SIZE, &actual);
  buffer->size = actual;
  if (buffer->target != GL_ELEMENT_ARRAY_BUFFER)
    return;
  buffer->shadow.assign(size_t(actual), 0);
  if (data && actual == size)
    std::memcpy(buffer->shadow.data(), data, size_t(size));
}

bool buffer_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0));
  const GLenum usage = GLenum(call.i(2));
  // Data is a buffer or a typed array (or null); anything else is a size, by its number
  // conversion.
  const bool sized = call.has(1) && !call.arg(1).isNullOrUndefined() && !is_buffer_source(call.arg(1));
  const int64_t size = sized ? call.i64(1) : 0;
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  Object *buffer = bound_buffer(gl, target);
  if (!buffer) {
    gl->fail(binding_of(target) ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
    return true;
  }
  if (sized) {
    if (size < 0) {
      gl->fail(GL_INVALID_VALUE);
      return true;
    }
    if (size > kMaxBufferBytes)
      return true;
    auto *zeros = static_cast<uint8_t *>(size ? g_try_malloc0(size_t(size)) : nullptr);
    glBufferData(target, GLsizeiptr(size), zeros, usage);
    note_store(buffer, target, zeros, size);
    g_free(zeros);
    return true;
  }
  JS::RootedObject keep(cx);
  const Bytes bytes = array_bytes(cx, call.arg(1), &keep);
  if (bytes.length > size_t(kMaxBufferBytes))
    return true;
  glBufferData(target, GLsizeiptr(bytes.length), bytes.length ? bytes.data : nullptr, usage);
  note_store(buffer, target, bytes.data, int64_t(bytes.length));
  return true;
}

bool buffer_sub_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  if (!call.has(2))
    return true;
  const GLenum target = GLenum(call.i(0));
  const int64_t offset = call.i(1);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  JS::RootedObject keep(cx);
  const Bytes bytes = array_bytes(cx, call.arg(2), &keep);
  if (!bytes.present)
    return true;
  Object *buffer = bound_buffer(gl, target);
  if (!buffer) {
    gl->fail(binding_of(target) ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
    return true;
  }
  if (offset < 0 || offset + int64_t(bytes.length) > buffer->size) {
    gl->fail(GL_INVALID_VALUE);
    return true;
  }
  glBufferSubData(target, GLintptr(offset), GLsizeiptr(bytes.length), bytes.data);
  if (buffer->target == GL_ELEMENT_ARRAY_BUFFER && bytes.length)
    std::memcpy(buffer->shadow.data() + offset, bytes.data, bytes.length);
  return true;
}

bool copy_buffer_sub_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum read_target = GLenum(call.i(0)), write_target = GLenum(call.i(1));
  const int64_t read_offset = call.i(2), write_offset = call.i(3), size = call.i(4);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  Object *from = bound_buffer(gl, read_target), *to = bound_buffer(gl, write_target);
  if (!from || !to || (from->target == GL_ELEMENT_ARRAY_BUFFER) != (to->target == GL_ELEMENT_ARRAY_BUFFER)) {
    gl->fail(GL_INVALID_OPERATION);
    return true;
  }
  if (read_offset < 0 || write_offset < 0 || size < 0 || read_offset + size > from->size ||
      write_offset + size > to->size) {
    gl->fail(GL_INVALID_VALUE);
    return true;
  }
  glCopyBufferSubData(read_target, write_target, GLintptr(read_offset), GLintptr(write_offset), GLsizeiptr(size));
  if (to->target == GL_ELEMENT_ARRAY_BUFFER && size)
    std::memmove(to->shadow.data() + write_offset, from->shadow.data() + read_offset, size_t(size));
  return true;
}

// Indexed bindings take no element-array buffer.
bool bind_buffer_range(JSContext *cx, unsigned argc, JS::Value *vp, bool ranged)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0));
  const GLuint index = GLuint(call.i(1));
  ObjectArg arg = object_arg(call.arg(2), Kind::buffer);
  const int64_t offset = call.i(3), size = call.i(4);
  Context *gl = call.ready();
  if (!gl || !accept(gl, arg))
    return call.done();
  if (arg.object && arg.object->target == GL_ELEMENT_ARRAY_BUFFER) {
    gl->fail(GL_INVALID_OPERATION);
    return true;
  }
  if (arg.object && !arg.object->target)
    arg.object->target = GL_ARRAY_BUFFER;
  if (ranged)
    glBindBufferRange(target, index, arg.name(), GLintptr(offset), GLsizeiptr(size));
  else
    glBindBufferBase(target, index, arg.name());
  return true;
}

bool bind_buffer_base(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return bind_buffer_range(cx, argc, vp, false);
}

bool bind_buffer_range_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return bind_buffer_range(cx, argc, vp, true);
}

template <void (**get)(GLenum, GLenum, GLint *)> bool integer_getter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0)), pname = GLenum(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  GLint value = 0;
  (*get)(target, pname, &value);
  call.args.rval().setInt32(value);
  return true;
}

bool get_framebuffer_attachment_parameter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0)), attachment = GLenum(call.i(1)), pname = GLenum(call.i(2));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  GLint value = 0;
  glGetFramebufferAttachmentParameteriv(target, attachment, pname, &value);
  call.args.rval().setInt32(value);
  return true;
}

bool framebuffer_texture_2d(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0)), attachment = GLenum(call.i(1)), textarget = GLenum(call.i(2));
  ObjectArg texture = object_arg(call.arg(3), Kind::texture);
  const GLint level = call.i(4);
  Context *gl = call.ready();
  if (!gl || !accept(gl, texture))
    return call.done();
  glFramebufferTexture2D(target, attachment, textarget, texture.name(), level);
  return true;
}

bool framebuffer_texture_layer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0)), attachment = GLenum(call.i(1));
  ObjectArg texture = object_arg(call.arg(2), Kind::texture);
  const GLint level = call.i(3), layer = call.i(4);
  Context *gl = call.ready();
  if (!gl || !accept(gl, texture))
    return call.done();
  glFramebufferTextureLayer(target, attachment, texture.name(), level, layer);
  return true;
}

bool framebuffer_renderbuffer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0)), attachment = GLenum(call.i(1)), rb_target = GLenum(call.i(2));
  ObjectArg renderbuffer = object_arg(call.arg(3), Kind::renderbuffer);
  Context *gl = call.ready();
  if (!gl || !accept(gl, renderbuffer))
    return call.done();
  glFramebufferRenderbuffer(target, attachment, rb_target, renderbuffer.name());
  return true;
}

// The framebuffer natives act on the page's framebuffer; with none bound they would
// change the drawing buffer itself, which WebGL refuses.
template <bool (*native)(JSContext *, unsigned, JS::Value *)>
bool on_page_framebuffer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int32_t target = 0;
  if (args.length() > 0 && !JS::ToInt32(cx, args[0], &target))
    return false;
  if (Context *gl = context_of(args.thisv())) {
    const bool reads = target == GL_READ_FRAMEBUFFER;
    if (!(reads ? gl->page_read_fb : gl->page_draw_fb) &&
        (target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER || reads)) {
      args.rval().setUndefined();
      gl->fail(GL_INVALID_OPERATION);
      return true;
    }
  }
  return native(cx, argc, vp);
}

template <int count> bool list_native(JSContext *cx, unsigned argc, JS::Value *vp, bool invalidate)
{
  Call call(cx, argc, vp);
  if (!call.has(invalidate ? 1 : 0))
    return true;
  const GLenum target = invalidate ? GLenum(call.i(0)) : 0;
  int32_t list[count] = {};
  const int filled = int_list(cx, call.convert, call.arg(invalidate ? 1 : 0), list, count);
  Context *gl = call.ready();
  if (!gl || filled < 1)
    return call.done();
  // The drawing buffer is a framebuffer object: its one colour buffer is attachment 0.
  const bool on_drawing_buffer = invalidate ? false : !gl->page_draw_fb;
  for (int index = 0; index < filled && on_drawing_buffer; index++)
    if (list[index] == GL_BACK)
      list[index] = GL_COLOR_ATTACHMENT0;
  if (invalidate)
    glInvalidateFramebuffer(target, filled, reinterpret_cast<GLenum *>(list));
  else
    glDrawBuffers(filled, reinterpret_cast<GLenum *>(list));
  return true;
}

bool read_buffer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  GLenum source = GLenum(call.i(0));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  if (!gl->page_read_fb && source == GL_BACK)
    source = GL_COLOR_ATTACHMENT0;
  glReadBuffer(source);
  return true;
}

bool draw_buffers(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return list_native<16>(cx, argc, vp, false);
}

bool invalidate_framebuffer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return list_native<16>(cx, argc, vp, true);
}

} // namespace

Object *bound_buffer(Context *gl, GLenum target)
{
  const GLenum binding = binding_of(target);
  if (!binding || (gl->version < 2 && target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER))
    return nullptr;
  GLint name = 0;
  glGetIntegerv(binding, &name);
  ObjectRef buffer = name ? gl->find(Kind::buffer, GLuint(name)) : nullptr;
  return buffer.get();
}

const JSFunctionSpec kStateMethods1[] = {
    QB_WEBGL_SIMPLE("clearColor", glClearColor, 4),
    QB_WEBGL_SIMPLE("clearDepth", glClearDepthf, 1),
    QB_WEBGL_SIMPLE("clearStencil", glClearStencil, 1),
    QB_WEBGL_SIMPLE("viewport", glViewport, 4),
    QB_WEBGL_SIMPLE("scissor", glScissor, 4),
    QB_WEBGL_SIMPLE("enable", glEnable, 1),
    QB_WEBGL_SIMPLE("disable", glDisable, 1),
    QB_WEBGL_SIMPLE("isEnabled", glIsEnabled, 1),
    QB_WEBGL_SIMPLE("depthFunc", glDepthFunc, 1),
    QB_WEBGL_SIMPLE("depthMask", glDepthMask, 1),
    QB_WEBGL_SIMPLE("depthRange", glDepthRangef, 2),
    QB_WEBGL_SIMPLE("colorMask", glColorMask, 4),
    QB_WEBGL_SIMPLE("stencilMask", glStencilMask, 1),
    QB_WEBGL_SIMPLE("stencilFunc", glStencilFunc, 3),
    QB_WEBGL_SIMPLE("stencilOp", glStencilOp, 3),
    QB_WEBGL_SIMPLE("blendFunc", glBlendFunc, 2),
    QB_WEBGL_SIMPLE("blendFuncSeparate", glBlendFuncSeparate, 4),
    QB_WEBGL_SIMPLE("blendEquation", glBlendEquation, 1),
    QB_WEBGL_SIMPLE("blendEquationSeparate", glBlendEquationSeparate, 2),
    QB_WEBGL_SIMPLE("blendColor", glBlendColor, 4),
    QB_WEBGL_SIMPLE("cullFace", glCullFace, 1),
    QB_WEBGL_SIMPLE("frontFace", glFrontFace, 1),
    QB_WEBGL_SIMPLE("lineWidth", glLineWidth, 1),
    QB_WEBGL_SIMPLE("polygonOffset", glPolygonOffset, 2),
    QB_WEBGL_SIMPLE("hint", glHint, 2),
    QB_WEBGL_SIMPLE("finish", glFinish, 0),
    QB_WEBGL_SIMPLE("flush", glFlush, 0),
    QB_WEBGL_SIMPLE("sampleCoverage", glSampleCoverage, 2),
    QB_WEBGL_SIMPLE("stencilFuncSeparate", glStencilFuncSeparate, 4),
    QB_WEBGL_SIMPLE("stencilOpSeparate", glStencilOpSeparate, 4),
    QB_WEBGL_SIMPLE("stencilMaskSeparate", glStencilMaskSeparate, 2),
    QB_WEBGL_SIMPLE("activeTexture", glActiveTexture, 1),
    QB_CANVAS_FN("bufferData", buffer_data, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bufferSubData", buffer_sub_data, 3, JSPROP_ENUMERATE),
    QB_WEBGL_SIMPLE("texParameteri", glTexParameteri, 3),
    QB_WEBGL_SIMPLE("texParameterf", glTexParameterf, 3),
    QB_WEBGL_SIMPLE("generateMipmap", glGenerateMipmap, 1),
    QB_CANVAS_FN("framebufferTexture2D", on_page_framebuffer<framebuffer_texture_2d>, 5, JSPROP_ENUMERATE),
    QB_CANVAS_FN("framebufferRenderbuffer", on_page_framebuffer<framebuffer_renderbuffer>, 4, JSPROP_ENUMERATE),
    QB_WEBGL_SIMPLE("checkFramebufferStatus", glCheckFramebufferStatus, 1),
    QB_WEBGL_SIMPLE("renderbufferStorage", glRenderbufferStorage, 4),
    QB_CANVAS_FN("getBufferParameter", integer_getter<&glGetBufferParameteriv>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getTexParameter", integer_getter<&glGetTexParameteriv>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getRenderbufferParameter", integer_getter<&glGetRenderbufferParameteriv>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getFramebufferAttachmentParameter", on_page_framebuffer<get_framebuffer_attachment_parameter>, 3,
                 JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kStateMethods2[] = {
    QB_CANVAS_FN("drawBuffers", draw_buffers, 1, JSPROP_ENUMERATE),
    QB_WEBGL_SIMPLE("texStorage2D", glTexStorage2D, 5),
    QB_WEBGL_SIMPLE("renderbufferStorageMultisample", glRenderbufferStorageMultisample, 5),
    QB_WEBGL_SIMPLE("blitFramebuffer", glBlitFramebuffer, 10),
    QB_CANVAS_FN("framebufferTextureLayer", on_page_framebuffer<framebuffer_texture_layer>, 5, JSPROP_ENUMERATE),
    QB_CANVAS_FN("invalidateFramebuffer", invalidate_framebuffer, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("readBuffer", read_buffer, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("copyBufferSubData", copy_buffer_sub_data, 5, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindBufferBase", bind_buffer_base, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindBufferRange", bind_buffer_range_native, 5, JSPROP_ENUMERATE),
    QB_WEBGL_SIMPLE("texStorage3D", glTexStorage3D, 6),
    JS_FS_END,
};

} // namespace qb::webgl
