// WebGL 2: occlusion and transform-feedback queries, waits on fence syncs, sampler
// parameters, transform feedback and the sample counts of internal formats. A wait
// never blocks the main thread: the longest client wait is 0 ns.
#include "webgl_natives.h"

namespace qb::webgl {

namespace {

bool begin_query(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0));
  ObjectArg query = object_arg(call.arg(1), Kind::query);
  Context *gl = call.ready();
  if (!gl || !accept(gl, query))
    return call.done();
  glBeginQuery(target, query.name());
  return true;
}

bool get_query(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0)), pname = GLenum(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  GLint name = 0;
  glGetQueryiv(target, pname, &name);
  ObjectRef query = name ? gl->find(Kind::query, GLuint(name)) : nullptr;
  if (!query) {
    call.args.rval().setNull();
    return true;
  }
  return new_wrapper(cx, query, call.args.rval());
}

bool get_query_parameter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg query = object_arg(call.arg(0), Kind::query);
  const GLenum pname = GLenum(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  call.args.rval().setNull();
  if (!accept(gl, query) || !query.object)
    return true;
  GLuint value = 0;
  glGetQueryObjectuiv(query.name(), pname, &value);
  if (pname == GL_QUERY_RESULT_AVAILABLE)
    call.args.rval().setBoolean(value != 0);
  else
    set_unsigned(call.args.rval(), value);
  return true;
}

bool client_wait_sync(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const std::optional<int32_t> key = sync_key(call, 0);
  const GLbitfield flags = GLbitfield(call.i(1));
  const double timeout = call.has(2) ? call.d(2) : 0;
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  call.args.rval().setInt32(GL_WAIT_FAILED);
  GLsync sync = key ? find_sync(gl, *key) : nullptr;
  if (!sync)
    return true;
  if (!(timeout <= 0)) { // above the longest wait (0), or NaN
    gl->fail(GL_INVALID_OPERATION);
    return true;
  }
  call.args.rval().setInt32(int32_t(glClientWaitSync(sync, flags, 0)));
  return true;
}

bool wait_sync(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const std::optional<int32_t> key = sync_key(call, 0);
  const GLbitfield flags = GLbitfield(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  if (GLsync sync = key ? find_sync(gl, *key) : nullptr)
    glWaitSync(sync, flags, GL_TIMEOUT_IGNORED);
  return true;
}

bool get_sync_parameter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const std::optional<int32_t> key = sync_key(call, 0);
  const GLenum pname = GLenum(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  call.args.rval().setNull();
  GLsync sync = key ? find_sync(gl, *key) : nullptr;
  if (!sync)
    return true;
  GLint value = 0;
  GLsizei length = 0;
  glGetSynciv(sync, pname, 1, &length, &value);
  call.args.rval().setInt32(value);
  return true;
}

template <bool floats> bool sampler_parameter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg sampler = object_arg(call.arg(0), Kind::sampler);
  const GLenum pname = GLenum(call.i(1));
  const GLint integer = floats ? 0 : call.i(2);
  const GLfloat number = floats ? call.f(2) : 0;
  Context *gl = call.ready();
  if (!gl || !accept(gl, sampler))
    return call.done();
  if (floats)
    glSamplerParameterf(sampler.name(), pname, number);
  else
    glSamplerParameteri(sampler.name(), pname, integer);
  return true;
}

bool get_internalformat_parameter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0)), format = GLenum(call.i(1)), pname = GLenum(call.i(2));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  GLint count = 0;
  glGetInternalformativ(target, format, GL_NUM_SAMPLE_COUNTS, 1, &count);
  if (count < 1 || count > 64)
    return new_typed_array(cx, nullptr, 0, false, false, call.args.rval());
  std::vector<GLint> values(size_t(count), 0);
  glGetInternalformativ(target, format, pname, count, values.data());
  return new_typed_array(cx, values.data(), values.size(), false, false, call.args.rval());
}

} // namespace

const JSFunctionSpec kQueryMethods2[] = {
    QB_CANVAS_FN("beginQuery", begin_query, 2, JSPROP_ENUMERATE),
    QB_WEBGL_SIMPLE("endQuery", glEndQuery, 1),
    QB_CANVAS_FN("getQuery", get_query, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getQueryParameter", get_query_parameter, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("clientWaitSync", client_wait_sync, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("waitSync", wait_sync, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getSyncParameter", get_sync_parameter, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("samplerParameteri", sampler_parameter<false>, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("samplerParameterf", sampler_parameter<true>, 3, JSPROP_ENUMERATE),
    QB_WEBGL_SIMPLE("beginTransformFeedback", glBeginTransformFeedback, 1),
    QB_WEBGL_SIMPLE("endTransformFeedback", glEndTransformFeedback, 0),
    QB_WEBGL_SIMPLE("pauseTransformFeedback", glPauseTransformFeedback, 0),
    QB_WEBGL_SIMPLE("resumeTransformFeedback", glResumeTransformFeedback, 0),
    QB_CANVAS_FN("getInternalformatParameter", get_internalformat_parameter, 3, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace qb::webgl
