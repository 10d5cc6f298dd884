// Shaders and programs. A shader's source is kept by the context and reaches the
// driver only after the validator accepted it; a rejected shader compiles to nothing
// and reports the validator's log. Links refresh the attribute list the draw checks
// use and end the uniform locations of the earlier link.
#include "webgl_natives.h"

namespace qb::webgl {

namespace {

constexpr int kNameBytes = 256;

// One object argument of a kind, checked against the context: the native stops (with
// INVALID_OPERATION raised) when it is refused, or when it is required and absent.
struct Checked {
  ObjectArg arg;
  bool ok = false;
};

Checked checked(Context *gl, ObjectArg arg, bool required)
{
  Checked out{std::move(arg)};
  if (!accept(gl, out.arg))
    return out;
  if (required && !out.arg.object) {
    gl->fail(GL_INVALID_VALUE);
    return out;
  }
  out.ok = true;
  return out;
}

bool create_shader(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum type = GLenum(call.i(0));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) {
    gl->fail(GL_INVALID_ENUM);
    call.args.rval().setNull();
    return true;
  }
  if (!register_object(cx, gl, Kind::shader, glCreateShader(type), call.args.rval()))
    return false;
  if (ObjectRef shader = wrapper_object(call.args.rval()))
    shader->shader_type = type;
  return true;
}

bool shader_source(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  if (!call.has(1))
    return true;
  ObjectArg arg = object_arg(call.arg(0), Kind::shader);
  std::optional<std::string> source = call.text(1);
  Context *gl = call.ready();
  if (!gl || !source)
    return call.done();
  Checked shader = checked(gl, std::move(arg), true);
  if (!shader.ok)
    return true;
  // The text up to a NUL, as the GL would have read it.
  source->resize(strlen(source->c_str()));
  if (!source_characters_valid(*source)) {
    gl->fail(GL_INVALID_VALUE);
    return true;
  }
  shader.arg.object->source = std::move(*source);
  return true;
}

bool compile_shader(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::shader);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  Checked shader = checked(gl, std::move(arg), true);
  if (!shader.ok)
    return true;
  Object *object = shader.arg.object.get();
  object->log.clear();
  object->rejected = !validate_shader(gl->version, object->shader_type, object->source, &object->log);
  // A rejected source reaches the driver as nothing, so that an earlier compile of
  // this shader cannot be linked either.
  const char *text = object->rejected ? "" : object->source.c_str();
  glShaderSource(object->name, 1, &text, nullptr);
  glCompileShader(object->name);
  return true;
}

bool get_shader_parameter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::shader);
  const GLenum pname = GLenum(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  call.args.rval().setNull();
  Checked shader = checked(gl, std::move(arg), true);
  if (!shader.ok)
    return true;
  GLint value = 0;
  glGetShaderiv(shader.arg.name(), pname, &value);
  if (pname == GL_COMPILE_STATUS)
    call.args.rval().setBoolean(value && !shader.arg.object->rejected);
  else if (pname == GL_DELETE_STATUS)
    call.args.rval().setBoolean(value != 0);
  else
    call.args.rval().setInt32(value);
  return true;
}

// The info log of a shader or program, or a shader's source.
enum class Text { shader_log, program_log, source };

template <Text what> bool text_query(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), what == Text::program_log ? Kind::program : Kind::shader);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  call.args.rval().setNull();
  Checked object = checked(gl, std::move(arg), true);
  if (!object.ok)
    return true;
  const GLuint name = object.arg.name();
  std::string text;
  if (what == Text::source) {
    text = object.arg.object->source;
  } else if (what == Text::shader_log && object.arg.object->rejected) {
    text = object.arg.object->log;
  } else {
    GLint length = 0;
    if (what == Text::shader_log)
      glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
    else
      glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
      std::string buffer(size_t(length) + 1, '\0');
      if (what == Text::shader_log)
        glGetShaderInfoLog(name, length, nullptr, buffer.data());
      else
        glGetProgramInfoLog(name, length, nullptr, buffer.data());
      text = buffer.c_str();
    }
  }
  return qb::js::set_string(cx, call.args.rval(), text);
}

template <bool attach> bool attach_shader(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg program_arg = object_arg(call.arg(0), Kind::program);
  ObjectArg shader_arg = object_arg(call.arg(1), Kind::shader);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  Checked program = checked(gl, std::move(program_arg), true);
  Checked shader = program.ok ? checked(gl, std::move(shader_arg), true) : Checked{};
  if (!program.ok || !shader.ok)
    return true;
  if (attach)
    glAttachShader(program.arg.name(), shader.arg.name());
  else
    glDetachShader(program.arg.name(), shader.arg.name());
  return true;
}

template <bool link> bool link_program(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  Checked program = checked(gl, std::move(arg), true);
  if (!program.ok)
    return true;
  if (!link) {
    glValidateProgram(program.arg.name());
    return true;
  }
  glLinkProgram(program.arg.name());
  note_link(program.arg.object.get());
  return true;
}

bool use_program(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  Checked program = checked(gl, std::move(arg), false);
  if (program.ok)
    glUseProgram(program.arg.name());
  return true;
}

bool get_program_parameter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  const GLenum pname = GLenum(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  call.args.rval().setNull();
  Checked program = checked(gl, std::move(arg), true);
  if (!program.ok)
    return true;
  GLint value = 0;
  glGetProgramiv(program.arg.name(), pname, &value);
  if (pname == GL_DELETE_STATUS || pname == GL_LINK_STATUS || pname == GL_VALIDATE_STATUS)
    call.args.rval().setBoolean(value != 0);
  else
    call.args.rval().setInt32(value);
  return true;
}

// bindAttribLocation, getAttribLocation, getFragDataLocation, getUniformLocation and
// getUniformBlockIndex: a program and a name.
enum class NameQuery { bind_attribute, attribute, frag_data, uniform, block };

template <NameQuery query> bool name_query(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const bool binds = query == NameQuery::bind_attribute;
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  const GLuint index = binds ? GLuint(call.i(1)) : 0;
  std::optional<std::string> name = call.text(binds ? 2 : 1);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  JS::MutableHandleValue out = call.args.rval();
  if (query == NameQuery::attribute || query == NameQuery::frag_data)
    out.setInt32(-1);
  else if (query == NameQuery::uniform)
    out.setNull();
  else if (query == NameQuery::block)
    set_unsigned(out, GL_INVALID_INDEX);
  Checked program = checked(gl, std::move(arg), true);
  if (!program.ok || !name)
    return true;
  if (name->size() > size_t(kNameBytes)) {
    gl->fail(GL_INVALID_VALUE);
    return true;
  }
  const GLuint p = program.arg.name();
  switch (query) {
  case NameQuery::bind_attribute:
    glBindAttribLocation(p, index, name->c_str());
    break;
  case NameQuery::attribute:
    out.setInt32(glGetAttribLocation(p, name->c_str()));
    break;
  case NameQuery::frag_data:
    out.setInt32(glGetFragDataLocation(p, name->c_str()));
    break;
  case NameQuery::block:
    set_unsigned(out, glGetUniformBlockIndex(p, name->c_str()));
    break;
  case NameQuery::uniform: {
    const GLint location = glGetUniformLocation(p, name->c_str());
    if (location >= 0)
      return new_location(cx, Location{program.arg.object, program.arg.object->links, location}, out);
    break;
  }
  }
  return true;
}

template <bool uniform> bool get_active(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  const GLuint index = GLuint(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  call.args.rval().setNull();
  Checked program = checked(gl, std::move(arg), true);
  if (!program.ok)
    return true;
  char name[kNameBytes] = {};
  GLint size = 0;
  GLenum type = 0;
  if (uniform)
    glGetActiveUniform(program.arg.name(), index, kNameBytes - 1, nullptr, &size, &type, name);
  else
    glGetActiveAttrib(program.arg.name(), index, kNameBytes - 1, nullptr, &size, &type, name);
  if (!type)
    return true; // an index the program does not have
  JS::RootedObject info(cx, JS_NewPlainObject(cx));
  JS::RootedValue size_value(cx, JS::Int32Value(size)), type_value(cx, JS::Int32Value(int32_t(type))), text(cx);
  if (!info || !qb::js::set_string(cx, &text, name) ||
      !JS_DefineProperty(cx, info, "size", size_value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, info, "type", type_value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, info, "name", text, JSPROP_ENUMERATE))
    return false;
  call.args.rval().setObject(*info);
  return true;
}

bool get_uniform(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setNull();
  return true;
}

bool uniform_block_binding(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  const GLuint block = GLuint(call.i(1)), binding = GLuint(call.i(2));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  Checked program = checked(gl, std::move(arg), true);
  if (program.ok)
    glUniformBlockBinding(program.arg.name(), block, binding);
  return true;
}

bool get_active_uniform_block_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  const GLuint block = GLuint(call.i(1));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  call.args.rval().setNull();
  Checked program = checked(gl, std::move(arg), true);
  if (!program.ok)
    return true;
  char name[kNameBytes] = {};
  glGetActiveUniformBlockName(program.arg.name(), block, kNameBytes - 1, nullptr, name);
  return qb::js::set_string(cx, call.args.rval(), name);
}

bool get_active_uniform_block_parameter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  const GLuint block = GLuint(call.i(1));
  const GLenum pname = GLenum(call.i(2));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  call.args.rval().setNull();
  Checked program = checked(gl, std::move(arg), true);
  if (!program.ok)
    return true;
  const GLuint p = program.arg.name();
  if (pname == GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES) {
    GLint count = 0;
    glGetActiveUniformBlockiv(p, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count);
    if (count < 1 || count > 4096)
      count = 0;
    std::vector<GLint> indices(size_t(std::max(count, 1)), 0);
    if (count > 0)
      glGetActiveUniformBlockiv(p, block, pname, indices.data());
    return new_typed_array(cx, indices.data(), size_t(count), false, true, call.args.rval());
  }
  GLint value = 0;
  glGetActiveUniformBlockiv(p, block, pname, &value);
  if (pname == GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER || pname == GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER)
    call.args.rval().setBoolean(value != 0);
  else
    call.args.rval().setInt32(value);
  return true;
}

bool get_active_uniforms(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  call.args.rval().setNull();
  if (!call.has(2) || !call.arg(1).isObject())
    return true;
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  std::vector<int32_t> indices(4096);
  JS::RootedObject list(cx, &call.arg(1).toObject());
  JS::RootedValue length(cx, call.convert.property(list, "length"));
  const int32_t count = call.convert.int32(length);
  if (count >= 1 && count <= 4096)
    indices.resize(size_t(int_list(cx, call.convert, call.arg(1), indices.data(), count)));
  else
    indices.clear();
  const GLenum pname = GLenum(call.i(2));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  Checked program = checked(gl, std::move(arg), true);
  if (!program.ok)
    return true;
  std::vector<GLint> values(indices.size(), 0);
  if (!indices.empty())
    glGetActiveUniformsiv(program.arg.name(), GLsizei(indices.size()), reinterpret_cast<GLuint *>(indices.data()),
                          pname, values.data());
  JS::RootedObject array(cx, JS::NewArrayObject(cx, values.size()));
  if (!array)
    return false;
  for (size_t index = 0; index < values.size(); index++)
    if (!JS_SetElement(cx, array, uint32_t(index), values[index]))
      return false;
  call.args.rval().setObject(*array);
  return true;
}

bool transform_feedback_varyings(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  if (!call.has(2) || !call.arg(1).isObject())
    return true;
  ObjectArg arg = object_arg(call.arg(0), Kind::program);
  JS::RootedObject list(cx, &call.arg(1).toObject());
  JS::RootedValue length(cx, call.convert.property(list, "length"));
  const int32_t count = call.convert.int32(length);
  if (count < 1 || count > 256)
    return call.done();
  std::vector<std::string> names;
  names.resize(size_t(count));
  JS::RootedValue item(cx);
  for (int32_t index = 0; index < count; index++) {
    item = call.convert.element(list, uint32_t(index));
    names[size_t(index)] = call.convert.text(item).value_or("");
  }
  const GLenum mode = GLenum(call.i(2));
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  Checked program = checked(gl, std::move(arg), true);
  if (!program.ok)
    return true;
  std::vector<const char *> pointers;
  for (const std::string &name : names)
    pointers.push_back(name.c_str());
  glTransformFeedbackVaryings(program.arg.name(), count, pointers.data(), mode);
  return true;
}

} // namespace

const JSFunctionSpec kShaderMethods1[] = {
    QB_CANVAS_FN("createShader", create_shader, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("shaderSource", shader_source, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("compileShader", compile_shader, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getShaderParameter", get_shader_parameter, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getShaderInfoLog", text_query<Text::shader_log>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getShaderSource", text_query<Text::source>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("attachShader", attach_shader<true>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("detachShader", attach_shader<false>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("linkProgram", link_program<true>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("validateProgram", link_program<false>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("useProgram", use_program, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getProgramParameter", get_program_parameter, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getProgramInfoLog", text_query<Text::program_log>, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bindAttribLocation", name_query<NameQuery::bind_attribute>, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getAttribLocation", name_query<NameQuery::attribute>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getUniformLocation", name_query<NameQuery::uniform>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getActiveAttrib", get_active<false>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getActiveUniform", get_active<true>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getUniform", get_uniform, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kShaderMethods2[] = {
    QB_CANVAS_FN("getFragDataLocation", name_query<NameQuery::frag_data>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getUniformBlockIndex", name_query<NameQuery::block>, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("uniformBlockBinding", uniform_block_binding, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getActiveUniformBlockName", get_active_uniform_block_name, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getActiveUniformBlockParameter", get_active_uniform_block_parameter, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getActiveUniforms", get_active_uniforms, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("transformFeedbackVaryings", transform_feedback_varyings, 3, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace qb::webgl
