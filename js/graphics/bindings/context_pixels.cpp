// ImageData objects and the pixel natives: createImageData, getImageData (never of a
// canvas holding cross-origin pixels) and putImageData. Every size from script is
// bounded before anything is allocated.
#include "canvas_js.h"

#include <js/experimental/TypedData.h>

#include <cstring>

namespace qb::canvas_js {

namespace {

// Fills a new ImageData's bytes in place (no allocation may happen meanwhile).
template <typename Fill>
bool image_data_with(JSContext *cx, int width, int height, Fill fill, JS::MutableHandleValue out)
{
  JS::RootedObject data(cx, JS_NewUint8ClampedArray(cx, size_t(width) * size_t(height) * 4));
  if (!data)
    return false;
  {
    JS::AutoCheckCannotGC nogc;
    bool shared = false;
    fill(JS_GetUint8ClampedArrayData(data, &shared, nogc));
  }
  JS::RootedObject image(cx, JS_NewPlainObject(cx));
  if (!image || !JS_DefineProperty(cx, image, "width", width, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, image, "height", height, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, image, "data", data, JSPROP_ENUMERATE))
    return false;
  out.setObject(*image);
  return true;
}

// An ImageData of a size 0 side: an empty array, no tests.
bool empty_image_data(JSContext *cx, int32_t width, int32_t height, JS::MutableHandleValue out)
{
  JS::RootedObject data(cx, JS_NewUint8ClampedArray(cx, 0));
  JS::RootedObject image(cx, JS_NewPlainObject(cx));
  if (!data || !image || !JS_DefineProperty(cx, image, "width", width, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, image, "height", height, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, image, "data", data, JSPROP_ENUMERATE))
    return false;
  out.setObject(*image);
  return true;
}

// The width, height and typed array of an ImageData-shaped object, converted first.
struct PixelObject {
  int32_t width = 0, height = 0;
  JS::MutableHandleObject data; // the caller's root
};

bool read_pixel_object(JSContext *cx, Convert &convert, JS::HandleValue value, PixelObject *out)
{
  if (!value.isObject())
    return false;
  JS::RootedObject object(cx, &value.toObject());
  JS::RootedValue width(cx, convert.property(object, "width"));
  JS::RootedValue height(cx, convert.property(object, "height"));
  JS::RootedValue data(cx, convert.property(object, "data"));
  out->width = convert.int32(width);
  out->height = convert.int32(height);
  if (!data.isObject() || !JS_IsTypedArrayObject(&data.toObject()))
    return false;
  out->data.set(&data.toObject());
  return out->width >= 1 && out->height >= 1 && qb_canvas_image_data_check(out->width, out->height) == QB_CANVAS_OK;
}

} // namespace

bool new_image_data(JSContext *cx, int width, int height, const uint8_t *rgba, JS::MutableHandleValue out)
{
  const size_t bytes = size_t(width) * size_t(height) * 4;
  return image_data_with(
      cx, width, height, [&](uint8_t *data) { rgba ? std::memcpy(data, rgba, bytes) : std::memset(data, 0, bytes); },
      out);
}

bool create_image_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  if (args.length() < 1)
    return true;
  Convert convert(cx);
  int64_t width, height;
  if (args.length() >= 2) {
    width = convert.int32(args[0]);
    height = convert.int32(args[1]);
  } else if (args[0].isObject()) {
    JS::RootedObject source(cx, &args[0].toObject());
    JS::RootedValue w(cx, convert.property(source, "width")), h(cx, convert.property(source, "height"));
    width = convert.int32(w);
    height = convert.int32(h);
  } else {
    return true;
  }
  if (convert.stopped())
    return false;
  width = width < 0 ? -width : width;
  height = height < 0 ? -height : height;
  if (width == 0 || height == 0)
    return true;
  if (qb_canvas_image_data_check(width, height) != QB_CANVAS_OK)
    return throw_status(cx, QB_CANVAS_TOO_LARGE);
  return new_image_data(cx, int(width), int(height), nullptr, args.rval());
}

bool get_image_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  if (args.length() < 4)
    return true;
  Convert convert(cx);
  int64_t x = convert.int32(args[0]), y = convert.int32(args[1]);
  int64_t width = convert.int32(args[2]), height = convert.int32(args[3]);
  if (convert.stopped())
    return false;
  const qb_canvas_status region = qb_canvas_image_region(&x, &y, &width, &height);
  if (width == 0 || height == 0)
    return empty_image_data(cx, int32_t(width), int32_t(height), args.rval());
  if (region != QB_CANVAS_OK)
    return throw_status(cx, region, "getImageData region too large");
  CanvasRef ref;
  if (!canvas_of_context(cx, args.thisv(), &ref))
    return false;
  const qb_canvas_status readable = qb_canvas2d_readable(ref.canvas);
  if (readable != QB_CANVAS_OK)
    return throw_status(cx, readable);
  // The record stays: allocating the array may collect garbage but runs no script.
  return image_data_with(
      cx, int(width), int(height),
      [&](uint8_t *data) { qb_canvas2d_read_pixels(ref.canvas, x, y, width, height, data); }, args.rval());
}

bool put_image_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 3)
    return true;
  Convert convert(cx);
  JS::RootedObject data(cx);
  PixelObject image{0, 0, &data};
  const bool usable = read_pixel_object(cx, convert, args[0], &image);
  const int64_t dx = convert.int32(args[1]), dy = convert.int32(args[2]);
  int64_t dirty[4];
  const bool has_dirty = args.length() >= 7;
  for (unsigned i = 0; has_dirty && i < 4; i++)
    dirty[i] = convert.int32(args[3 + i]);
  CanvasRef ref;
  if (convert.stopped() || !canvas_of_context(cx, args.thisv(), &ref))
    return false;
  if (!usable || !ref.canvas)
    return true;
  {
    JS::AutoCheckCannotGC nogc;
    bool shared = false;
    const size_t needed = size_t(image.width) * size_t(image.height) * 4;
    if (JS_GetArrayBufferViewByteLength(image.data) < needed)
      return true;
    const auto *bytes = static_cast<const uint8_t *>(JS_GetArrayBufferViewData(image.data, &shared, nogc));
    qb_canvas2d_write_pixels(ref.canvas, bytes, image.width, image.height, dx, dy, has_dirty ? dirty : nullptr);
  }
  note_pixels_changed(ref.page);
  return true;
}

} // namespace qb::canvas_js
