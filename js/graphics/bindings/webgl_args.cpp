// What every WebGL native shares: the call with its argument conversions, the bytes of
// buffer arguments, GL object wrappers with the context's registry behind them, uniform
// locations, number lists and typed-array results.
#include "webgl.h"

#include <js/ArrayBuffer.h>
#include <js/experimental/TypedData.h>

#include <cmath>
#include <cstring>

namespace qb::webgl {

namespace {

constexpr uint32_t kObjectSlot = 0;

void finalize_wrapper(JS::GCContext *, JSObject *object)
{
  delete JS::GetMaybePtrFromReservedSlot<ObjectRef>(object, kObjectSlot);
}

const JSClassOps kWrapperOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalize_wrapper,
                                nullptr, nullptr, nullptr};
// GL objects and uniform locations: ordinary objects to scripts, with the registry
// entry (or location) they stand for in a reserved slot that scripts cannot forge.
const JSClass kWrapperClass = {
    "WebGLObject", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kWrapperOps, nullptr, nullptr,
    nullptr};

void finalize_location(JS::GCContext *, JSObject *object)
{
  delete JS::GetMaybePtrFromReservedSlot<Location>(object, kObjectSlot);
}

const JSClassOps kLocationOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalize_location,
                                 nullptr, nullptr, nullptr};
const JSClass kLocationClass = {
    "WebGLUniformLocation", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kLocationOps, nullptr,
    nullptr, nullptr};

constexpr const char *kKindNames[] = {"buffer", "texture",     "framebuffer", "renderbuffer", "program",
                                      "shader", "vertexarray", "query",       "sampler",      "transformfeedback"};

// An ordinary object of one of our classes, with the ordinary object prototype.
JSObject *new_plain_of_class(JSContext *cx, const JSClass *clasp)
{
  JS::RootedObject proto(cx, JS::GetRealmObjectPrototype(cx));
  return proto ? JS_NewObjectWithGivenProto(cx, clasp, proto) : nullptr;
}

} // namespace

const char *kind_name(Kind kind)
{
  return kKindNames[size_t(kind)];
}

Call::Call(JSContext *cx_, unsigned argc, JS::Value *vp) : cx(cx_), args(JS::CallArgsFromVp(argc, vp)), convert(cx_)
{
  args.rval().setUndefined();
}

int32_t Call::i(unsigned index)
{
  return has(index) ? convert.int32(args[index]) : 0;
}

int64_t Call::i64(unsigned index)
{
  if (!has(index))
    return 0;
  const double value = convert.number(args[index]);
  if (!std::isfinite(value))
    return 0;
  return value >= 9.2e18 ? INT64_MAX : value <= -9.2e18 ? INT64_MIN : int64_t(value);
}

float Call::f(unsigned index)
{
  return has(index) ? float(convert.number(args[index], NAN)) : 0.0f;
}

double Call::d(unsigned index)
{
  return has(index) ? convert.number(args[index], NAN) : 0.0;
}

bool Call::b(unsigned index)
{
  return has(index) && JS::ToBoolean(args[index]);
}

std::optional<std::string> Call::text(unsigned index)
{
  if (!has(index))
    return std::nullopt;
  return convert.text(args[index]);
}

Context *Call::ready()
{
  if (convert.stopped())
    return nullptr;
  Context *gl = context_of(args.thisv());
  if (!gl || gl->egl == EGL_NO_CONTEXT || !make_current(gl))
    return nullptr;
  sync_size(gl);
  return gl;
}

Bytes array_bytes(JSContext *, JS::HandleValue value, JS::MutableHandleObject keep)
{
  Bytes out;
  if (!value.isObject())
    return out;
  JSObject *object = &value.toObject();
  JS::AutoCheckCannotGC nogc;
  bool shared = false;
  if (JS::IsArrayBufferObject(object)) {
    size_t length = 0;
    uint8_t *data = nullptr;
    JS::GetArrayBufferLengthAndData(object, &length, &shared, &data);
    if (JS::IsDetachedArrayBufferObject(object) || (!data && length))
      return out;
    keep.set(object);
    return {data, length, true};
  }
  if (!JS_IsTypedArrayObject(object))
    return out;
  size_t length = 0;
  uint8_t *data = nullptr;
  ::js::GetArrayBufferViewLengthAndData(object, &length, &shared, &data);
  if (!data && length)
    return out;
  keep.set(object);
  return {data, length, true};
}

ObjectArg object_arg(JS::HandleValue value, Kind kind)
{
  ObjectArg out;
  if (value.isNullOrUndefined())
    return out;
  ObjectRef object = wrapper_object(value);
  if (!object || object->kind != kind) {
    out.valid = false;
    return out;
  }
  out.object = object;
  return out;
}

bool accept(Context *gl, ObjectArg &arg)
{
  if (arg.valid && (!arg.object || (arg.object->context_id == gl->id && !arg.object->deleted)))
    return true;
  gl->fail(GL_INVALID_OPERATION);
  return false;
}

ObjectRef wrapper_object(JS::HandleValue value)
{
  if (!value.isObject() || JS::GetClass(&value.toObject()) != &kWrapperClass)
    return nullptr;
  auto *ref = JS::GetMaybePtrFromReservedSlot<ObjectRef>(&value.toObject(), kObjectSlot);
  return ref ? *ref : nullptr;
}

bool new_wrapper(JSContext *cx, const ObjectRef &object, JS::MutableHandleValue out)
{
  JS::RootedObject wrapper(cx, new_plain_of_class(cx, &kWrapperClass));
  if (!wrapper)
    return false;
  JS::SetReservedSlot(wrapper, kObjectSlot, JS::PrivateValue(new ObjectRef(object)));
  JS::RootedValue name(cx, JS::NumberValue(object->name)), kind(cx);
  if (!qb::js::set_string(cx, &kind, kind_name(object->kind)) ||
      !JS_DefineProperty(cx, wrapper, "_n", name, JSPROP_ENUMERATE | JSPROP_READONLY) ||
      !JS_DefineProperty(cx, wrapper, "_t", kind, JSPROP_ENUMERATE | JSPROP_READONLY))
    return false;
  out.setObject(*wrapper);
  return true;
}

bool register_object(JSContext *cx, Context *gl, Kind kind, GLuint name, JS::MutableHandleValue out)
{
  out.setNull();
  if (!name)
    return true;
  auto object = std::make_shared<Object>();
  object->context_id = gl->id;
  object->kind = kind;
  object->name = name;
  // A name the GL handed out again replaces the entry of the deleted object.
  gl->objects[size_t(kind)][name] = object;
  return new_wrapper(cx, object, out);
}

bool new_location(JSContext *cx, const Location &location, JS::MutableHandleValue out)
{
  JS::RootedObject object(cx, new_plain_of_class(cx, &kLocationClass));
  if (!object)
    return false;
  JS::SetReservedSlot(object, kObjectSlot, JS::PrivateValue(new Location(location)));
  JS::RootedValue value(cx, JS::Int32Value(location.location));
  if (!JS_DefineProperty(cx, object, "_loc", value, JSPROP_ENUMERATE | JSPROP_READONLY))
    return false;
  out.setObject(*object);
  return true;
}

LocationArg location_arg(JS::HandleValue value)
{
  LocationArg out;
  if (value.isNullOrUndefined())
    return out;
  out.given = true;
  if (value.isObject() && JS::GetClass(&value.toObject()) == &kLocationClass)
    if (auto *location = JS::GetMaybePtrFromReservedSlot<Location>(&value.toObject(), kObjectSlot))
      out.location = *location;
  return out;
}

bool resolve_location(Context *gl, const LocationArg &arg, GLint *out)
{
  *out = -1;
  if (!arg.given)
    return true;
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  const Location *location = arg.location ? &*arg.location : nullptr;
  if (!location || !location->program || location->program->context_id != gl->id || location->program->deleted ||
      GLuint(current) != location->program->name || location->link != location->program->links) {
    gl->fail(GL_INVALID_OPERATION);
    return false;
  }
  *out = location->location;
  return true;
}

namespace {

template <typename T, typename Read>
int read_list(JSContext *cx, Convert &convert, JS::HandleValue value, T *out, int cap, Read read)
{
  if (!value.isObject())
    return 0;
  JS::RootedObject object(cx, &value.toObject());
  JS::RootedValue length_value(cx, convert.property(object, "length"));
  const int32_t length = convert.int32(length_value);
  const int count = std::min(length, int32_t(cap));
  JS::RootedValue item(cx);
  for (int index = 0; index < count; index++) {
    item = convert.element(object, uint32_t(index));
    out[index] = read(item);
  }
  return count;
}

// A typed array of 4-byte elements of the wanted kind copied in one block; -1 when the
// value is no such array.
int copy_typed(JS::HandleValue value, void *out, int cap, bool floats)
{
  if (!value.isObject() || !JS_IsTypedArrayObject(&value.toObject()))
    return -1;
  JSObject *object = &value.toObject();
  const ::js::Scalar::Type type = JS_GetArrayBufferViewType(object);
  const bool match = floats ? type == ::js::Scalar::Float32 : (type == ::js::Scalar::Int32 || type == ::js::Scalar::Uint32);
  if (!match)
    return -1;
  JS::AutoCheckCannotGC nogc;
  size_t length = 0;
  bool shared = false;
  uint8_t *data = nullptr;
  ::js::GetArrayBufferViewLengthAndData(object, &length, &shared, &data);
  if (!data)
    return 0;
  const int count = int(std::min(length / 4, size_t(cap)));
  std::memcpy(out, data, size_t(count) * 4);
  return count;
}

} // namespace

int float_list(JSContext *cx, Convert &convert, JS::HandleValue value, float *out, int cap)
{
  const int copied = copy_typed(value, out, cap, true);
  if (copied >= 0)
    return copied;
  return read_list(cx, convert, value, out, cap,
                   [&](JS::HandleValue item) { return float(convert.number(item, NAN)); });
}

int int_list(JSContext *cx, Convert &convert, JS::HandleValue value, int32_t *out, int cap)
{
  const int copied = copy_typed(value, out, cap, false);
  if (copied >= 0)
    return copied;
  return read_list(cx, convert, value, out, cap, [&](JS::HandleValue item) { return convert.int32(item); });
}

bool new_typed_array(JSContext *cx, const void *data, size_t count, bool floats, bool is_unsigned,
                     JS::MutableHandleValue out)
{
  JS::RootedObject array(cx, floats        ? JS_NewFloat32Array(cx, count)
                             : is_unsigned ? JS_NewUint32Array(cx, count)
                                           : JS_NewInt32Array(cx, count));
  if (!array)
    return false;
  if (count) {
    JS::AutoCheckCannotGC nogc;
    size_t length = 0;
    bool shared = false;
    uint8_t *bytes = nullptr;
    ::js::GetArrayBufferViewLengthAndData(array, &length, &shared, &bytes);
    std::memcpy(bytes, data, count * 4);
  }
  out.setObject(*array);
  return true;
}

void set_unsigned(JS::MutableHandleValue out, uint32_t value)
{
  out.setNumber(double(value));
}

} // namespace qb::webgl
