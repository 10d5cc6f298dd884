// Creating, deleting, testing and binding GL objects, and fence syncs. Every object
// argument is checked against the context's registry first: an object of another
// context, a deleted one or one of the wrong kind never reaches the GL.
#include "webgl_natives.h"

namespace qb::webgl {

namespace {

GLuint generate(Kind kind)
{
  GLuint name = 0;
  switch (kind) {
  case Kind::buffer:
    glGenBuffers(1, &name);
    break;
  case Kind::texture:
    glGenTextures(1, &name);
    break;
  case Kind::framebuffer:
    glGenFramebuffers(1, &name);
    break;
  case Kind::renderbuffer:
    glGenRenderbuffers(1, &name);
    break;
  case Kind::program:
    name = glCreateProgram();
    break;
  case Kind::vertexarray:
    glGenVertexArrays(1, &name);
    break;
  case Kind::query:
    glGenQueries(1, &name);
    break;
  case Kind::sampler:
    glGenSamplers(1, &name);
    break;
  case Kind::transformfeedback:
    glGenTransformFeedbacks(1, &name);
    break;
  case Kind::shader:
  case Kind::count:
    break;
  }
  return name;
}

void release(Kind kind, GLuint name)
{
  switch (kind) {
  case Kind::buffer:
    glDeleteBuffers(1, &name);
    break;
  case Kind::texture:
    glDeleteTextures(1, &name);
    break;
  case Kind::framebuffer:
    glDeleteFramebuffers(1, &name);
    break;
  case Kind::renderbuffer:
    glDeleteRenderbuffers(1, &name);
    break;
  case Kind::program:
    glDeleteProgram(name);
    break;
  case Kind::shader:
    glDeleteShader(name);
    break;
  case Kind::vertexarray:
    glDeleteVertexArrays(1, &name);
    break;
  case Kind::query:
    glDeleteQueries(1, &name);
    break;
  case Kind::sampler:
    glDeleteSamplers(1, &name);
    break;
  case Kind::transformfeedback:
    glDeleteTransformFeedbacks(1, &name);
    break;
  case Kind::count:
    break;
  }
}

GLboolean ask_is(Kind kind, GLuint name)
{
  switch (kind) {
  case Kind::buffer:
    return glIsBuffer(name);
  case Kind::texture:
    return glIsTexture(name);
  case Kind::framebuffer:
    return glIsFramebuffer(name);
  case Kind::renderbuffer:
    return glIsRenderbuffer(name);
  case Kind::program:
    return glIsProgram(name);
  case Kind::shader:
    return glIsShader(name);
  case Kind::vertexarray:
    return glIsVertexArray(name);
  case Kind::query:
    return glIsQuery(name);
  case Kind::sampler:
    return glIsSampler(name);
  case Kind::transformfeedback:
    return glIsTransformFeedback(name);
  case Kind::count:
    break;
  }
  return GL_FALSE;
}

template <Kind kind> bool create(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  return register_object(cx, gl, kind, generate(kind), call.args.rval());
}

template <Kind kind> bool remove(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), kind);
  Context *gl = call.ready();
  if (!gl || !arg.object || (arg.valid && arg.object->deleted))
    return call.done();
  if (!accept(gl, arg))
    return true;
  Object *object = arg.object.get();
  if (kind == Kind::framebuffer) {
    // Deleting the bound framebuffer returns drawing to the drawing buffer.
    if (gl->page_draw_fb == object->name)
      gl->page_draw_fb = 0;
    if (gl->page_read_fb == object->name)
      gl->page_read_fb = 0;
  }
  release(kind, object->name);
  object->deleted = true;
  gl->objects[size_t(kind)].erase(object->name);
  if (kind == Kind::framebuffer)
    rebind_page_framebuffers(gl);
  return true;
}

template <Kind kind> bool is(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectRef object = wrapper_object(call.arg(0));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  const bool mine = object && object->kind == kind && object->context_id == gl->id && !object->deleted;
  call.args.rval().setBoolean(mine && ask_is(kind, object->name));
  return true;
}

// A buffer keeps the kind of target it was first bound to: element-array buffers hold
// indices only (their bytes are copied for the index checks), other buffers never do.
bool bind_target_allowed(Context *gl, Object *buffer, GLenum target)
{
  if (!buffer)
    return true;
  const bool copy = gl->version >= 2 && (target == GL_COPY_READ_BUFFER || target == GL_COPY_WRITE_BUFFER);
  if (!buffer->target) {
    if (!copy)
      buffer->target = target == GL_ELEMENT_ARRAY_BUFFER ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    return true;
  }
  if (copy)
    return true;
  return (buffer->target == GL_ELEMENT_ARRAY_BUFFER) == (target == GL_ELEMENT_ARRAY_BUFFER);
}

bool is_buffer_target(const Context *gl, GLenum target)
{
  switch (target) {
  case GL_ARRAY_BUFFER:
  case GL_ELEMENT_ARRAY_BUFFER:
    return true;
  case GL_COPY_READ_BUFFER:
  case GL_COPY_WRITE_BUFFER:
  case GL_PIXEL_PACK_BUFFER:
  case GL_PIXEL_UNPACK_BUFFER:
  case GL_TRANSFORM_FEEDBACK_BUFFER:
  case GL_UNIFORM_BUFFER:
    return gl->version >= 2;
  default:
    return false;
  }
}

bool bind_buffer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0));
  ObjectArg arg = object_arg(call.arg(1), Kind::buffer);
  Context *gl = call.ready();
  if (!gl || !accept(gl, arg))
    return call.done();
  if (!is_buffer_target(gl, target)) {
    gl->fail(GL_INVALID_ENUM);
    return true;
  }
  if (!bind_target_allowed(gl, arg.object.get(), target)) {
    gl->fail(GL_INVALID_OPERATION);
    return true;
  }
  glBindBuffer(target, arg.name());
  return true;
}

template <Kind kind, void (*bind)(GLenum, GLuint)> bool bind_object(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0));
  ObjectArg arg = object_arg(call.arg(1), kind);
  Context *gl = call.ready();
  if (!gl || !accept(gl, arg))
    return call.done();
  bind(target, arg.name());
  return true;
}

void gl_bind_texture(GLenum target, GLuint name)
{
  glBindTexture(target, name);
}
void gl_bind_renderbuffer(GLenum target, GLuint name)
{
  glBindRenderbuffer(target, name);
}
void gl_bind_transform_feedback(GLenum target, GLuint name)
{
  glBindTransformFeedback(target, name);
}
void gl_bind_sampler(GLenum unit, GLuint name)
{
  glBindSampler(unit, name);
}

bool bind_framebuffer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0));
  ObjectArg arg = object_arg(call.arg(1), Kind::framebuffer);
  Context *gl = call.ready();
  if (!gl || !accept(gl, arg))
    return call.done();
  const bool draw = target == GL_FRAMEBUFFER || (gl->version >= 2 && target == GL_DRAW_FRAMEBUFFER);
  const bool read = target == GL_FRAMEBUFFER || (gl->version >= 2 && target == GL_READ_FRAMEBUFFER);
  if (!draw && !read) {
    gl->fail(GL_INVALID_ENUM);
    return true;
  }
  // No framebuffer of the page: the drawing buffer is the page's default one.
  const GLuint name = arg.name();
  if (draw)
    gl->page_draw_fb = name;
  if (read)
    gl->page_read_fb = name;
  glBindFramebuffer(target, name ? name : gl->drawing_fb());
  return true;
}

bool bind_vertex_array(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::vertexarray);
  Context *gl = call.ready();
  if (!gl || !accept(gl, arg))
    return call.done();
  glBindVertexArray(arg.name());
  return true;
}

bool fence_sync(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum condition = GLenum(call.i(0));
  const GLbitfield flags = GLbitfield(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  GLsync sync = glFenceSync(condition, flags);
  if (!sync) {
    call.args.rval().setNull();
    return true;
  }
  const int32_t key = ++gl->next_sync;
  gl->syncs[key] = sync;
  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  JS::RootedValue value(cx, JS::Int32Value(key));
  if (!object || !JS_DefineProperty(cx, object, "_sync", value, JSPROP_ENUMERATE))
    return false;
  call.args.rval().setObject(*object);
  return true;
}

bool delete_sync(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const std::optional<int32_t> key = sync_key(call, 0);
  Context *gl = call.ready();
  if (!gl || !key)
    return call.done();
  auto found = gl->syncs.find(*key);
  if (found == gl->syncs.end())
    return true;
  glDeleteSync(found->second);
  gl->syncs.erase(found);
  return true;
}

bool is_sync(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const std::optional<int32_t> key = sync_key(call, 0);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  GLsync sync = key ? find_sync(gl, *key) : nullptr;
  call.args.rval().setBoolean(sync && glIsSync(sync));
  return true;
}

} // namespace

std::optional<int32_t> sync_key(Call &call, unsigned index)
{
  if (!call.has(index) || !call.arg(index).isObject())
    return std::nullopt;
  JS::RootedObject object(call.cx, &call.arg(index).toObject());
  JS::RootedValue key(call.cx, call.convert.property(object, "_sync"));
  return call.convert.int32(key);
}

GLsync find_sync(Context *gl, int32_t key)
{
  auto found = gl->syncs.find(key);
  return found == gl->syncs.end() ? nullptr : found->second;
}

const JSFunctionSpec kObjectMethods1[] = {
    QB_CANVAS_FN("createBuffer", create<Kind::buffer>, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteBuffer", remove<Kind::buffer>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindBuffer", bind_buffer, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isBuffer", is<Kind::buffer>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createTexture", create<Kind::texture>, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteTexture", remove<Kind::texture>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindTexture", (bind_object<Kind::texture, gl_bind_texture>), 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isTexture", is<Kind::texture>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createFramebuffer", create<Kind::framebuffer>, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteFramebuffer", remove<Kind::framebuffer>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindFramebuffer", bind_framebuffer, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isFramebuffer", is<Kind::framebuffer>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createRenderbuffer", create<Kind::renderbuffer>, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteRenderbuffer", remove<Kind::renderbuffer>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindRenderbuffer", (bind_object<Kind::renderbuffer, gl_bind_renderbuffer>), 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isRenderbuffer", is<Kind::renderbuffer>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createProgram", create<Kind::program>, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteProgram", remove<Kind::program>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isProgram", is<Kind::program>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteShader", remove<Kind::shader>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isShader", is<Kind::shader>, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kObjectMethods2[] = {
    QB_CANVAS_FN("createVertexArray", create<Kind::vertexarray>, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteVertexArray", remove<Kind::vertexarray>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindVertexArray", bind_vertex_array, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isVertexArray", is<Kind::vertexarray>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createQuery", create<Kind::query>, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteQuery", remove<Kind::query>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isQuery", is<Kind::query>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createSampler", create<Kind::sampler>, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteSampler", remove<Kind::sampler>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindSampler", (bind_object<Kind::sampler, gl_bind_sampler>), 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isSampler", is<Kind::sampler>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createTransformFeedback", create<Kind::transformfeedback>, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteTransformFeedback", remove<Kind::transformfeedback>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isTransformFeedback", is<Kind::transformfeedback>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindTransformFeedback", (bind_object<Kind::transformfeedback, gl_bind_transform_feedback>), 2,
                 JSPROP_ENUMERATE),
    QB_CANVAS_FN("fenceSync", fence_sync, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isSync", is_sync, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("deleteSync", delete_sync, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace qb::webgl
