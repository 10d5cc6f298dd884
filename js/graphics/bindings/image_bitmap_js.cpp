// ImageBitmap objects, the global createImageBitmap and the OffscreenCanvas members.
// Every bitmap's pixels are charged to the page's canvas budget; a source holding
// cross-origin pixels of a canvas or bitmap is refused with a SecurityError.
#include "canvas_js.h"
#include "dom/nodes/natives.h"

#include <js/experimental/TypedData.h>

namespace qb::canvas_js {

namespace {

constexpr uint32_t kBitmapSlot = 0;

void finalize_bitmap(JS::GCContext *, JSObject *object)
{
  qb_js_image_bitmap_free(JS::GetMaybePtrFromReservedSlot<qb_js_image_bitmap>(object, kBitmapSlot));
}

const JSClassOps kBitmapOps = {nullptr, nullptr,         nullptr, nullptr, nullptr,
                               nullptr, finalize_bitmap, nullptr, nullptr, nullptr};
const JSClass kBitmapClass = {
    "ImageBitmap", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kBitmapOps, nullptr, nullptr, nullptr};

bool bitmap_close(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js_image_bitmap_close(image_bitmap_of(args.thisv()));
  return true;
}

// The pending exception as a value, taken off the context (for a promise's rejection).
bool take_error(JSContext *cx, JS::MutableHandleValue error)
{
  if (!JS_GetPendingException(cx, error))
    return false;
  JS_ClearPendingException(cx);
  return true;
}

bool reject_with(JSContext *cx, JS::HandleObject promise, JSExnType type, const char *message)
{
  qb::js::throw_error(cx, type, message);
  JS::RootedValue error(cx);
  return take_error(cx, &error) && JS::RejectPromise(cx, promise, error);
}

bool reject_status(JSContext *cx, JS::HandleObject promise, qb_canvas_status status)
{
  throw_status(cx, status);
  JS::RootedValue error(cx);
  return take_error(cx, &error) && JS::RejectPromise(cx, promise, error);
}

bool resolve_bitmap(JSContext *cx, JS::HandleObject promise, qb_js_image_bitmap *bitmap)
{
  JS::RootedValue value(cx);
  return return_image_bitmap(cx, bitmap, &value) && JS::ResolvePromise(cx, promise, value);
}

// A typed array's bytes, when it holds at least `needed` of them; copied out at once.
bool typed_bytes(JS::HandleObject array, size_t needed, std::vector<uint8_t> *out)
{
  JS::AutoCheckCannotGC nogc;
  const size_t length = JS_GetArrayBufferViewByteLength(array);
  if (length < needed || length == 0)
    return false;
  bool shared = false;
  const auto *data = static_cast<const uint8_t *>(JS_GetArrayBufferViewData(array, &shared, nogc));
  out->assign(data, data + (needed ? needed : length));
  return true;
}

// The `data` of an ImageData-shaped source, or the `_b` bytes of a blob object.
JSObject *typed_member(JSContext *cx, Convert &convert, JS::HandleObject source, const char *name)
{
  JS::RootedValue value(cx, convert.property(source, name));
  return value.isObject() && JS_IsTypedArrayObject(&value.toObject()) ? &value.toObject() : nullptr;
}

bool is_canvas_or_bitmap(JSContext *cx, qb_js *page, JS::HandleValue value)
{
  if (image_bitmap_of(value))
    return true;
  qb_node *element = qb::js::node_of_value(page, value);
  if (!element)
    element = element_of_context(cx, page, value);
  return qb_node_is_element_named(element, "canvas");
}

// The bitmap of a source that is no ImageData and no blob: a copy of its pixels, of
// the crop rectangle when one is given.
bool bitmap_of_image(JSContext *cx, qb_js *page, const JS::CallArgs &args, JS::HandleObject promise)
{
  ImageSource source;
  if (!image_source_surface(cx, page, args[0], &source))
    return reject_with(cx, promise, JSEXN_ERR, "createImageBitmap: invalid source");
  if (!source.clean && is_canvas_or_bitmap(cx, page, args[0]))
    return reject_status(cx, promise, QB_CANVAS_TAINTED);
  int64_t crop[4] = {0, 0, source.width, source.height};
  if (args.length() >= 5) {
    Convert convert(cx);
    for (unsigned i = 0; i < 4; i++)
      crop[i] = convert.int32(args[1 + i]);
    if (convert.stopped())
      return false;
  }
  qb_canvas_status status;
  qb_js_image_bitmap *bitmap = qb_js_image_bitmap_crop(qb_canvas_table_budget(page_table(page)), source.surface,
                                                       source.clean, crop[0], crop[1], crop[2], crop[3], &status);
  if (status == QB_CANVAS_TOO_LARGE)
    return reject_with(cx, promise, JSEXN_ERR, "createImageBitmap: crop failed");
  if (status != QB_CANVAS_OK)
    return reject_status(cx, promise, status);
  return resolve_bitmap(cx, promise, bitmap);
}

// The pixels of an ImageData-shaped source or the image file of a blob.
bool bitmap_of_data(JSContext *cx, qb_js *page, JS::HandleObject source, JS::HandleObject promise, bool *handled)
{
  Convert convert(cx);
  JS::RootedObject data(cx, typed_member(cx, convert, source, "data"));
  JS::RootedObject blob(cx, data ? nullptr : typed_member(cx, convert, source, "_b"));
  *handled = data || blob;
  if (!*handled)
    return !convert.stopped();
  int32_t width = 0, height = 0;
  if (data) {
    JS::RootedValue w(cx, convert.property(source, "width")), h(cx, convert.property(source, "height"));
    width = convert.int32(w);
    height = convert.int32(h);
  }
  if (convert.stopped())
    return false;
  qb_canvas_budget *budget = qb_canvas_table_budget(page_table(page));
  qb_canvas_status status = QB_CANVAS_OK;
  qb_js_image_bitmap *bitmap = nullptr;
  std::vector<uint8_t> bytes;
  if (data) {
    const bool sized = width >= 1 && height >= 1 && qb_canvas_image_data_check(width, height) == QB_CANVAS_OK;
    if (sized && typed_bytes(data, size_t(width) * size_t(height) * 4, &bytes))
      bitmap = qb_js_image_bitmap_from_rgba(budget, bytes.data(), width, height, &status);
  } else if (typed_bytes(blob, 0, &bytes)) {
    bitmap = qb_js_image_bitmap_from_file_bytes(budget, bytes.data(), bytes.size(), &status);
  }
  if (status != QB_CANVAS_OK)
    return reject_status(cx, promise, status);
  if (!bitmap)
    return reject_with(cx, promise, JSEXN_ERR, "createImageBitmap: invalid source");
  return resolve_bitmap(cx, promise, bitmap);
}

bool create_image_bitmap(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  qb_js *page = qb::js::current_page(cx);
  if (args.length() < 1 || !args[0].isObject() || !page)
    return reject_with(cx, promise, JSEXN_ERR, "createImageBitmap: source required");
  JS::RootedObject source(cx, &args[0].toObject());
  bool handled = false;
  if (!bitmap_of_data(cx, page, source, promise, &handled))
    return false;
  return handled || bitmap_of_image(cx, page, args, promise);
}

bool offscreen_transfer_to_image_bitmap(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  qb_js *page = qb::js::current_page(cx);
  qb_node *element = page ? qb::js::node_of_value(page, args.thisv()) : nullptr;
  qb_js_canvas2d_surface *canvas = qb_canvas_table_peek(page_table(page), element);
  if (!canvas)
    return true;
  qb_canvas_status status;
  qb_js_image_bitmap *bitmap = qb_canvas2d_to_image_bitmap(canvas, qb_canvas_table_budget(page_table(page)), &status);
  if (status != QB_CANVAS_OK)
    return throw_status(cx, status);
  return return_image_bitmap(cx, bitmap, args.rval());
}

// new OffscreenCanvas(width, height): a canvas element of no document, 300 × 150
// unless given; negative sides count as 0 (and then read as the defaults).
bool offscreen_canvas_constructor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  qb_js *page = qb::js::current_page(cx);
  if (!page)
    return true;
  Convert convert(cx);
  int32_t width = args.length() > 0 ? convert.int32(args[0]) : QB_CANVAS_DEFAULT_WIDTH;
  int32_t height = args.length() > 1 ? convert.int32(args[1]) : QB_CANVAS_DEFAULT_HEIGHT;
  if (convert.stopped())
    return false;
  qb_node *element = qb::js::new_script_element(page, "canvas");
  qb_element_set_attr(element, "width", std::to_string(std::max(width, 0)).c_str());
  qb_element_set_attr(element, "height", std::to_string(std::max(height, 0)).c_str());
  JS::RootedValue wrapper(cx);
  if (!qb::js::wrap_node(cx, page, element, &wrapper))
    return false;
  JS::RootedObject object(cx, &wrapper.toObject());
  if (!define_method(cx, object, "transferToImageBitmap", offscreen_transfer_to_image_bitmap, 0) ||
      !define_method(cx, object, "convertToBlob", offscreen_convert_to_blob, 1))
    return false;
  args.rval().set(wrapper);
  return true;
}

} // namespace

qb_js_image_bitmap *image_bitmap_of(JS::HandleValue value)
{
  if (!value.isObject() || JS::GetClass(&value.toObject()) != &kBitmapClass)
    return nullptr;
  return JS::GetMaybePtrFromReservedSlot<qb_js_image_bitmap>(&value.toObject(), kBitmapSlot);
}

bool return_image_bitmap(JSContext *cx, qb_js_image_bitmap *bitmap, JS::MutableHandleValue out)
{
  out.setNull();
  if (!bitmap)
    return true;
  JS::RootedObject object(cx, JS_NewObject(cx, &kBitmapClass));
  if (!object) {
    qb_js_image_bitmap_free(bitmap);
    return false;
  }
  JS::SetReservedSlot(object, kBitmapSlot, JS::PrivateValue(bitmap));
  if (!JS_DefineProperty(cx, object, "width", qb_js_image_bitmap_width(bitmap), JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, object, "height", qb_js_image_bitmap_height(bitmap), JSPROP_ENUMERATE) ||
      !define_method(cx, object, "close", bitmap_close, 0))
    return false;
  out.setObject(*object);
  return true;
}

bool install_image_bitmap(JSContext *cx, JS::HandleObject global)
{
  return JS_DefineFunction(cx, global, "createImageBitmap", create_image_bitmap, 1, 0) &&
         define_constructor(cx, global, "OffscreenCanvas", offscreen_canvas_constructor, 2);
}

} // namespace qb::canvas_js
