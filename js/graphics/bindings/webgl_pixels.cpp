// Pixel transfers: pixelStorei, texture uploads from script buffers and image sources,
// readPixels, the copy natives and getBufferSubData. A transfer from or to a script
// buffer is measured under the page's pixel-store parameters first and refused when the
// buffer is too short; blocks made here (zeros, flipped rows, converted images) are
// tightly packed and uploaded with alignment 1 and no row length or skips. Images
// holding cross-origin pixels are refused with a SecurityError.
#include "webgl_natives.h"

#include <cstring>

namespace qb::webgl {

namespace {

constexpr uint64_t kMaxUploadBytes = 1073741824; // 1 GiB
constexpr uint64_t kTooLarge = UINT64_MAX;

int components(GLenum format)
{
  switch (format) {
  case GL_RGBA:
  case GL_RGBA_INTEGER:
    return 4;
  case GL_RGB:
  case GL_RGB_INTEGER:
    return 3;
  case GL_LUMINANCE_ALPHA:
  case GL_RG:
  case GL_RG_INTEGER:
  case GL_DEPTH_STENCIL:
    return 2;
  default:
    return 1;
  }
}

uint64_t bytes_per_pixel(GLenum format, GLenum type)
{
  switch (type) {
  case GL_UNSIGNED_SHORT_4_4_4_4:
  case GL_UNSIGNED_SHORT_5_5_5_1:
  case GL_UNSIGNED_SHORT_5_6_5:
    return 2;
  case GL_UNSIGNED_INT_2_10_10_10_REV:
  case GL_UNSIGNED_INT_24_8:
  case GL_UNSIGNED_INT_10F_11F_11F_REV:
  case GL_UNSIGNED_INT_5_9_9_9_REV:
    return 4;
  case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
    return 8;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT:
    return 2u * components(format);
  case GL_INT:
  case GL_UNSIGNED_INT:
  case GL_FLOAT:
    return 4u * components(format);
  default:
    return uint64_t(components(format));
  }
}

uint64_t mul(uint64_t a, uint64_t b)
{
  uint64_t out;
  return __builtin_mul_overflow(a, b, &out) ? kTooLarge : out;
}

uint64_t add(uint64_t a, uint64_t b)
{
  uint64_t out;
  return __builtin_add_overflow(a, b, &out) ? kTooLarge : out;
}

struct StoreParams {
  uint64_t alignment = 4, row_length = 0, skip_rows = 0, skip_pixels = 0, image_height = 0, skip_images = 0;
};

StoreParams store_params(const Context *gl, bool pack)
{
  auto get = [](GLenum pname) {
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return uint64_t(std::max(value, 0));
  };
  StoreParams params;
  params.alignment = std::max<uint64_t>(get(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT), 1);
  if (gl->version >= 2) {
    params.row_length = get(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH);
    params.skip_rows = get(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS);
    params.skip_pixels = get(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS);
    if (!pack) {
      params.image_height = get(GL_UNPACK_IMAGE_HEIGHT);
      params.skip_images = get(GL_UNPACK_SKIP_IMAGES);
    }
  }
  return params;
}

uint64_t row_stride(const StoreParams &params, uint64_t bpp, uint64_t width)
{
  const uint64_t row = mul(bpp, params.row_length ? params.row_length : width);
  if (row == kTooLarge)
    return kTooLarge;
  return add(row, params.alignment - 1) / params.alignment * params.alignment;
}

// The bytes a transfer of width × height × depth pixels touches.
uint64_t transfer_size(const StoreParams &params, uint64_t bpp, uint64_t width, uint64_t height, uint64_t depth)
{
  const uint64_t stride = row_stride(params, bpp, width);
  const uint64_t image_height = params.image_height ? params.image_height : height;
  const uint64_t rows =
      add(add(params.skip_rows, mul(image_height, add(params.skip_images, depth - 1))), height - 1);
  return add(mul(bpp, add(params.skip_pixels, width)), mul(stride, rows));
}

// The upload state of blocks made here, put back afterwards.
class TightUnpack {
public:
  explicit TightUnpack(const Context *gl) : v2_(gl->version >= 2), saved_(store_params(gl, false))
  {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (v2_)
      for (GLenum pname : kNames)
        glPixelStorei(pname, 0);
  }
  ~TightUnpack()
  {
    glPixelStorei(GL_UNPACK_ALIGNMENT, GLint(saved_.alignment));
    if (!v2_)
      return;
    const uint64_t values[] = {saved_.row_length, saved_.skip_rows, saved_.skip_pixels, saved_.image_height,
                               saved_.skip_images};
    for (size_t i = 0; i < std::size(kNames); i++)
      glPixelStorei(kNames[i], GLint(values[i]));
  }
  TightUnpack(const TightUnpack &) = delete;
  TightUnpack &operator=(const TightUnpack &) = delete;

private:
  static constexpr GLenum kNames[] = {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS,
                                      GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES};
  bool v2_;
  StoreParams saved_;
};

// A tightly packed copy of a 2D block laid out under the page's parameters, its rows
// in reverse order.
std::vector<uint8_t> flipped(const uint8_t *bytes, const StoreParams &params, uint64_t bpp, uint64_t width,
                             uint64_t height)
{
  const uint64_t stride = row_stride(params, bpp, width), row = bpp * width;
  std::vector<uint8_t> out(size_t(row * height));
  for (uint64_t y = 0; y < height; y++)
    std::memcpy(out.data() + (height - 1 - y) * row, bytes + (params.skip_rows + y) * stride + params.skip_pixels * bpp,
                size_t(row));
  return out;
}

// A pixel-unpack (or pack) buffer bound in WebGL 2 would take our pointers as offsets.
bool transfer_buffer_bound(Context *gl, bool pack)
{
  if (gl->version < 2)
    return false;
  GLint bound = 0;
  glGetIntegerv(pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
  if (!bound)
    return false;
  gl->fail(GL_INVALID_OPERATION);
  return true;
}

bool pixel_store(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum pname = GLenum(call.i(0));
  const GLint param = call.i(1);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  if (pname == kUnpackFlipY)
    gl->flip_y = param != 0;
  else if (pname == kUnpackPremultiply)
    gl->premultiply = param != 0;
  else if (pname != kUnpackColorspaceConversion)
    glPixelStorei(pname, param);
  return true;
}

// The pixels of an image source for an UNSIGNED_BYTE upload, tightly packed.
struct Image {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
};

void convert_image(const canvas_js::ImageSource &source, GLenum format, bool flip, bool premultiply, Image *out)
{
  const int bpp = components(format);
  out->width = source.width;
  out->height = source.height;
  out->bytes.assign(size_t(source.width) * source.height * bpp, 0);
  cairo_surface_flush(source.surface);
  const uint8_t *data = cairo_image_surface_get_data(source.surface);
  const int stride = cairo_image_surface_get_stride(source.surface);
  for (int y = 0; y < source.height; y++) {
    const auto *row = reinterpret_cast<const uint32_t *>(data + size_t(flip ? source.height - 1 - y : y) * stride);
    uint8_t *px = out->bytes.data() + size_t(y) * source.width * bpp;
    for (int x = 0; x < source.width; x++, px += bpp) {
      const uint32_t word = row[x];
      uint32_t a = word >> 24, r = word >> 16 & 0xff, g = word >> 8 & 0xff, b = word & 0xff;
      if (format == GL_ALPHA) {
        px[0] = uint8_t(a);
        continue;
      }
      if (!premultiply && a != 0 && a != 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
      }
      const uint8_t luminance = uint8_t((r * 77 + g * 150 + b * 29) / 256);
      if (format == GL_RGBA || format == GL_RGB) {
        px[0] = uint8_t(r), px[1] = uint8_t(g), px[2] = uint8_t(b);
        if (format == GL_RGBA)
          px[3] = uint8_t(a);
      } else if (format == GL_LUMINANCE_ALPHA) {
        px[0] = luminance, px[1] = uint8_t(a);
      } else {
        px[0] = luminance;
      }
    }
  }
}

// An image argument: ImageData-shaped {width, height, data} or an image source.
struct ImageArg {
  bool image_data = false;
  int width = 0, height = 0;
  JS::Value data = JS::UndefinedValue();
};

ImageArg read_image_data(JSContext *cx, Convert &convert, JS::HandleValue value)
{
  ImageArg out;
  if (!value.isObject())
    return out;
  JS::RootedObject object(cx, &value.toObject());
  JS::RootedValue w(cx, convert.property(object, "width")), h(cx, convert.property(object, "height"));
  out.width = convert.int32(w);
  out.height = convert.int32(h);
  out.data = convert.property(object, "data"); // read last: nothing runs until the caller roots it
  out.image_data = out.width > 0 && out.height > 0 && out.data.isObject();
  return out;
}

struct Upload {
  GLenum target = 0;
  GLint level = 0, internal_format = 0, x = 0, y = 0;
  bool sub = false;
};

void upload_2d(const Upload &u, GLsizei width, GLsizei height, GLenum format, GLenum type, const void *data)
{
  if (u.sub)
    glTexSubImage2D(u.target, u.level, u.x, u.y, width, height, format, type, data);
  else
    glTexImage2D(u.target, u.level, u.internal_format, width, height, 0, format, type, data);
}

// Page bytes of a width × height block: checked, flipped when asked, uploaded.
void upload_page_bytes(Context *gl, const Upload &u, GLsizei width, GLsizei height, GLint border, GLenum format,
                       GLenum type, const Bytes &bytes)
{
  const StoreParams params = store_params(gl, false);
  const uint64_t bpp = bytes_per_pixel(format, type);
  if (width > 0 && height > 0) {
    const uint64_t size = transfer_size(params, bpp, uint64_t(width), uint64_t(height), 1);
    if (size > kMaxUploadBytes || bytes.length < size)
      return;
    if (gl->flip_y && type == GL_UNSIGNED_BYTE) {
      const std::vector<uint8_t> rows = flipped(bytes.data, params, bpp, uint64_t(width), uint64_t(height));
      TightUnpack tight(gl);
      upload_2d(u, width, height, format, type, rows.data());
      return;
    }
  }
  if (u.sub)
    glTexSubImage2D(u.target, u.level, u.x, u.y, width, height, format, type, bytes.length ? bytes.data : nullptr);
  else
    glTexImage2D(u.target, u.level, u.internal_format, width, height, border, format, type,
                 bytes.length ? bytes.data : nullptr);
}

// texImage2D and texSubImage2D: the sized form (with a buffer or null) or the image form.
template <bool sub> bool tex_image_2d(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const unsigned base = sub ? 4 : 3; // first argument after target, level and format or offsets
  if (!call.has(base - 1))
    return true;
  Upload u;
  u.sub = sub;
  u.target = GLenum(call.i(0));
  u.level = call.i(1);
  if (sub) {
    u.x = call.i(2);
    u.y = call.i(3);
  } else {
    u.internal_format = call.i(2);
  }
  // The sized form ends with the pixels after format and type: nine arguments in both
  // (texSubImage2D has offsets where texImage2D has the internal format and a border).
  const unsigned f = sub ? base + 2 : base + 3;
  const bool sized = call.has(f + 2) && call.arg(base).isNumber();
  if (sized) {
    const GLsizei width = call.i(base), height = call.i(base + 1);
    const GLint border = sub ? 0 : call.i(base + 2);
    const GLenum format = GLenum(call.i(f)), type = GLenum(call.i(f + 1));
    Context *gl = call.ready();
    if (!gl || transfer_buffer_bound(gl, false))
      return call.done();
    JS::RootedValue pixels(cx, call.arg(f + 2));
    if (pixels.isNullOrUndefined()) {
      if (sub)
        return true;
      const uint64_t size =
          width > 0 && height > 0 ? mul(mul(uint64_t(width), uint64_t(height)), bytes_per_pixel(format, type)) : 0;
      if (size > kMaxUploadBytes)
        return true;
      std::vector<uint8_t> zeros;
      zeros.resize(size_t(size));
      TightUnpack tight(gl);
      glTexImage2D(u.target, u.level, u.internal_format, width, height, border, format, type,
                   zeros.empty() ? nullptr : zeros.data());
      return true;
    }
    JS::RootedObject keep(cx);
    const Bytes bytes = array_bytes(cx, pixels, &keep);
    if (!bytes.present) {
      gl->fail(GL_INVALID_VALUE);
      return true;
    }
    upload_page_bytes(gl, u, width, height, border, format, type, bytes);
    return true;
  }
  if (!call.has(base + 2))
    return true;
  const GLenum format = GLenum(call.i(base)), type = GLenum(call.i(base + 1));
  JS::RootedValue source_value(cx, call.arg(base + 2));
  ImageArg image = read_image_data(cx, call.convert, source_value);
  JS::RootedValue image_data(cx, image.data);
  canvas_js::ImageSource source;
  qb_js *page = qb::js::current_page(cx);
  if (!image.image_data && type == GL_UNSIGNED_BYTE && source_value.isObject())
    canvas_js::image_source_surface(cx, page, source_value, &source);
  if (!image.image_data && source.surface && !source.clean)
    return qb::js::throw_error(cx, JSEXN_ERR, "SecurityError: the image holds cross-origin data");
  Context *gl = call.ready();
  if (!gl || transfer_buffer_bound(gl, false))
    return call.done();
  if (image.image_data) {
    JS::RootedObject keep(cx);
    const Bytes bytes = array_bytes(cx, image_data, &keep);
    if (!bytes.present)
      return true;
    upload_page_bytes(gl, u, image.width, image.height, 0, format, type, bytes);
    return true;
  }
  if (!source.surface || source.width <= 0 || source.height <= 0)
    return true;
  Image converted;
  convert_image(source, format, gl->flip_y, gl->premultiply, &converted);
  TightUnpack tight(gl);
  upload_2d(u, converted.width, converted.height, format, GL_UNSIGNED_BYTE, converted.bytes.data());
  return true;
}

bool tex_image_3d(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  const GLenum target = GLenum(call.i(0));
  const GLint level = call.i(1), internal_format = call.i(2);
  const GLsizei width = call.i(3), height = call.i(4), depth = call.i(5);
  const GLint border = call.i(6);
  const GLenum format = GLenum(call.i(7)), type = GLenum(call.i(8));
  Context *gl = call.ready();
  if (!gl || transfer_buffer_bound(gl, false))
    return call.done();
  JS::RootedValue pixels(cx, call.arg(9));
  const uint64_t bpp = bytes_per_pixel(format, type);
  const bool positive = width > 0 && height > 0 && depth > 0;
  if (pixels.isNullOrUndefined()) {
    const uint64_t size = positive ? mul(mul(mul(uint64_t(width), uint64_t(height)), uint64_t(depth)), bpp) : 0;
    if (size > kMaxUploadBytes)
      return true;
    std::vector<uint8_t> zeros;
    zeros.resize(size_t(size));
    TightUnpack tight(gl);
    glTexImage3D(target, level, internal_format, width, height, depth, border, format, type,
                 zeros.empty() ? nullptr : zeros.data());
    return true;
  }
  JS::RootedObject keep(cx);
  const Bytes bytes = array_bytes(cx, pixels, &keep);
  if (!bytes.present) {
    gl->fail(GL_INVALID_VALUE);
    return true;
  }
  if (positive) {
    const uint64_t size = transfer_size(store_params(gl, false), bpp, uint64_t(width), uint64_t(height),
                                        uint64_t(depth));
    if (size > kMaxUploadBytes || bytes.length < size)
      return true;
  }
  glTexImage3D(target, level, internal_format, width, height, depth, border, format, type,
               bytes.length ? bytes.data : nullptr);
  return true;
}

bool tex_sub_image_3d(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  if (!call.has(10) || !call.arg(10).isObject())
    return true;
  GLint v[9];
  for (unsigned k = 0; k < 8; k++)
    v[k] = call.i(k);
  const GLenum format = GLenum(call.i(8)), type = GLenum(call.i(9));
  Context *gl = call.ready();
  if (!gl || transfer_buffer_bound(gl, false))
    return call.done();
  JS::RootedObject keep(cx);
  const Bytes bytes = array_bytes(cx, call.arg(10), &keep);
  if (!bytes.present)
    return true;
  const GLsizei width = v[5], height = v[6], depth = v[7];
  if (width > 0 && height > 0 && depth > 0 &&
      bytes.length < transfer_size(store_params(gl, false), bytes_per_pixel(format, type), uint64_t(width),
                                   uint64_t(height), uint64_t(depth)))
    return true;
  glTexSubImage3D(GLenum(v[0]), v[1], v[2], v[3], v[4], width, height, depth, format, type,
                  bytes.length ? bytes.data : nullptr);
  return true;
}

bool read_pixels(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  if (!call.has(6) || !call.arg(6).isObject())
    return true;
  const GLint x = call.i(0), y = call.i(1);
  const GLsizei width = call.i(2), height = call.i(3);
  const GLenum format = GLenum(call.i(4)), type = GLenum(call.i(5));
  Context *gl = call.ready();
  if (!gl || transfer_buffer_bound(gl, true))
    return call.done();
  JS::RootedObject keep(cx);
  const Bytes bytes = array_bytes(cx, call.arg(6), &keep);
  if (!bytes.present || width < 1 || height < 1)
    return true;
  const uint64_t size =
      transfer_size(store_params(gl, true), bytes_per_pixel(format, type), uint64_t(width), uint64_t(height), 1);
  if (size < 1 || size > bytes.length) {
    gl->fail(GL_INVALID_OPERATION);
    return true;
  }
  if (gl->samples >= 2 && !gl->page_read_fb) {
    resolve(gl);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->resolve_fb);
    glReadPixels(x, y, width, height, format, type, bytes.data);
    rebind_page_framebuffers(gl);
    return true;
  }
  glReadPixels(x, y, width, height, format, type, bytes.data);
  return true;
}

bool get_buffer_sub_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  Call call(cx, argc, vp);
  if (!call.has(2) || !call.arg(2).isObject())
    return true;
  const GLenum target = GLenum(call.i(0));
  const int32_t offset = call.i(1);
  Context *gl = call.ready();
  if (!gl)
    return call.done();
  JS::RootedObject keep(cx);
  const Bytes bytes = array_bytes(cx, call.arg(2), &keep);
  if (!bytes.length)
    return true;
  const void *mapped = glMapBufferRange(target, offset, GLsizeiptr(bytes.length), GL_MAP_READ_BIT);
  if (!mapped)
    return true;
  std::memcpy(bytes.data, mapped, bytes.length);
  glUnmapBuffer(target);
  return true;
}

} // namespace

const JSFunctionSpec kPixelMethods1[] = {
    QB_CANVAS_FN("pixelStorei", pixel_store, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("texImage2D", tex_image_2d<false>, 9, JSPROP_ENUMERATE),
    QB_CANVAS_FN("texSubImage2D", tex_image_2d<true>, 9, JSPROP_ENUMERATE),
    QB_CANVAS_FN("readPixels", read_pixels, 7, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kPixelMethods2[] = {
    QB_WEBGL_SIMPLE("copyTexImage2D", glCopyTexImage2D, 8),
    QB_WEBGL_SIMPLE("copyTexSubImage2D", glCopyTexSubImage2D, 8),
    QB_WEBGL_SIMPLE("copyTexSubImage3D", glCopyTexSubImage3D, 9),
    QB_CANVAS_FN("getBufferSubData", get_buffer_sub_data, 5, JSPROP_ENUMERATE),
    QB_CANVAS_FN("texImage3D", tex_image_3d, 10, JSPROP_ENUMERATE),
    QB_CANVAS_FN("texSubImage3D", tex_sub_image_3d, 11, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace qb::webgl
