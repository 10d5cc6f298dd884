// The drawing buffer of a WebGL context: framebuffers of its own GL context sized by
// the canvas's attributes (multisampled when antialiasing, resolved into a colour
// texture), and its read-back into a cairo surface for the painter. Internal work saves
// and restores the GL state the page can observe.
#include "webgl.h"

#include <cstring>

namespace qb::webgl {

namespace {

struct DepthStencil {
  GLenum format = 0, attachment = 0;
};

DepthStencil depth_stencil_of(const Context *gl)
{
  if (gl->depth && gl->stencil)
    return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT};
  if (gl->depth)
    return {GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT};
  if (gl->stencil)
    return {GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT};
  return {};
}

// The bindings that internal work changes, put back when it ends.
class SavedBindings {
public:
  SavedBindings()
  {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer_);
  }
  ~SavedBindings()
  {
    glBindTexture(GL_TEXTURE_2D, texture_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
  }
  SavedBindings(const SavedBindings &) = delete;
  SavedBindings &operator=(const SavedBindings &) = delete;

private:
  GLint texture_ = 0, renderbuffer_ = 0;
};

int side_of(const qb_node *canvas, const char *name, int fallback)
{
  const char *text = qb_element_get_attr(canvas, name);
  if (!text || !*text)
    return fallback;
  char *end = nullptr;
  const long value = strtol(text, &end, 10);
  if (end == text || value <= 0)
    return fallback;
  return value > QB_CANVAS_MAX_SIDE ? QB_CANVAS_MAX_SIDE : int(value);
}

// Clears the drawing buffer to transparent black whatever the page's scissor and masks.
void clear_drawing_buffer(Context *gl)
{
  GLfloat color[4];
  GLboolean mask[4], depth_mask;
  GLint stencil_mask;
  glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
  glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xffffffff);
  glBindFramebuffer(GL_FRAMEBUFFER, gl->drawing_fb());
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glClearColor(color[0], color[1], color[2], color[3]);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  glDepthMask(depth_mask);
  glStencilMask(GLuint(stencil_mask));
  if (scissor)
    glEnable(GL_SCISSOR_TEST);
}

// GL rows (bottom-up, RGBA bytes) into the surface (top-down, premultiplied ARGB32).
// Bytes that are already premultiplied are only kept within their alpha.
void convert_rows(const Context *gl, const uint8_t *rgba, cairo_surface_t *surface)
{
  uint8_t *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < gl->height; row++) {
    const uint8_t *in = rgba + size_t(gl->height - 1 - row) * gl->width * 4;
    auto *out = reinterpret_cast<uint32_t *>(data + size_t(row) * stride);
    for (int x = 0; x < gl->width; x++, in += 4) {
      uint32_t a = gl->alpha ? in[3] : 255, r = in[0], g = in[1], b = in[2];
      if (!gl->alpha) {
        // Opaque: the colour bytes as they are.
      } else if (gl->premultiplied_alpha) {
        r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
      } else {
        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      }
      out[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
}

} // namespace

void canvas_size(const qb_node *canvas, int *width, int *height)
{
  *width = side_of(canvas, "width", QB_CANVAS_DEFAULT_WIDTH);
  *height = side_of(canvas, "height", QB_CANVAS_DEFAULT_HEIGHT);
}

bool charge_drawing_buffer(Context *gl, int width, int height, int samples)
{
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  const uint64_t depth_stencil = depth_stencil_of(gl).format ? 4 : 0;
  // Colour texture and cached picture, then depth/stencil alone or the multisample
  // colour and depth/stencil storage.
  uint64_t per_pixel = 8 + (samples >= 2 ? uint64_t(samples) * (4 + depth_stencil) : depth_stencil);
  const uint64_t bytes = pixels * per_pixel;
  qb_canvas_budget_release(gl->budget, gl->charged);
  if (!qb_canvas_budget_reserve(gl->budget, bytes)) {
    qb_canvas_budget_reserve(gl->budget, gl->charged);
    return false;
  }
  gl->charged = bytes;
  return true;
}

bool alloc_drawing_buffer(Context *gl, int width, int height)
{
  SavedBindings saved;
  const DepthStencil ds = depth_stencil_of(gl);
  glBindFramebuffer(GL_FRAMEBUFFER, gl->resolve_fb);
  glBindTexture(GL_TEXTURE_2D, gl->color_texture);
  // No data: with a pixel-unpack buffer bound the GL would read the page's buffer.
  GLint unpack_buffer = 0;
  if (gl->version >= 2) {
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (unpack_buffer)
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack_buffer);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->color_texture, 0);
  if (gl->samples >= 2) {
    glBindFramebuffer(GL_FRAMEBUFFER, gl->ms_fb);
    glBindRenderbuffer(GL_RENDERBUFFER, gl->ms_color_rb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, gl->samples, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gl->ms_color_rb);
    if (ds.format) {
      glBindRenderbuffer(GL_RENDERBUFFER, gl->ms_depth_stencil_rb);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, gl->samples, ds.format, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, ds.attachment, GL_RENDERBUFFER, gl->ms_depth_stencil_rb);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      gl->samples = 1;
  }
  if (gl->samples < 2 && ds.format) {
    glBindFramebuffer(GL_FRAMEBUFFER, gl->resolve_fb);
    glBindRenderbuffer(GL_RENDERBUFFER, gl->depth_stencil_rb);
    glRenderbufferStorage(GL_RENDERBUFFER, ds.format, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, ds.attachment, GL_RENDERBUFFER, gl->depth_stencil_rb);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, gl->drawing_fb());
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  rebind_page_framebuffers(gl);
  return complete;
}

void destroy_gl_objects(Context *gl)
{
  glDeleteFramebuffers(1, &gl->resolve_fb);
  glDeleteTextures(1, &gl->color_texture);
  glDeleteRenderbuffers(1, &gl->depth_stencil_rb);
  if (gl->ms_fb)
    glDeleteFramebuffers(1, &gl->ms_fb);
  if (gl->ms_color_rb)
    glDeleteRenderbuffers(1, &gl->ms_color_rb);
  if (gl->ms_depth_stencil_rb)
    glDeleteRenderbuffers(1, &gl->ms_depth_stencil_rb);
}

void rebind_page_framebuffers(Context *gl)
{
  if (gl->version >= 2) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl->page_draw_fb ? gl->page_draw_fb : gl->drawing_fb());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->page_read_fb ? gl->page_read_fb : gl->drawing_fb());
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, gl->page_draw_fb ? gl->page_draw_fb : gl->drawing_fb());
  }
}

void sync_size(Context *gl)
{
  int width, height;
  canvas_size(gl->canvas, &width, &height);
  if (width == gl->width && height == gl->height)
    return;
  // A size the page's canvas memory cannot take leaves the drawing buffer as it is.
  if (!charge_drawing_buffer(gl, width, height, gl->samples))
    return;
  gl->width = width;
  gl->height = height;
  alloc_drawing_buffer(gl, width, height);
  glViewport(0, 0, width, height);
  gl->dirty = true;
  if (gl->cached) {
    cairo_surface_destroy(gl->cached);
    gl->cached = nullptr;
  }
  if (!gl->object)
    return;
  JSContext *cx = qb::js::context_if_started();
  if (!cx)
    return;
  JS::RootedObject object(cx, gl->object);
  JS::RootedValue w(cx, JS::Int32Value(width)), h(cx, JS::Int32Value(height));
  if (!JS_SetProperty(cx, object, "drawingBufferWidth", w) || !JS_SetProperty(cx, object, "drawingBufferHeight", h))
    JS_ClearPendingException(cx);
}

void resolve(Context *gl)
{
  if (gl->samples < 2)
    return;
  // The whole buffer, whatever scissor the page set.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->ms_fb);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl->resolve_fb);
  glBlitFramebuffer(0, 0, gl->width, gl->height, 0, 0, gl->width, gl->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (scissor)
    glEnable(GL_SCISSOR_TEST);
}

void mark_changed(Context *gl)
{
  gl->dirty = true;
  qb_js_request_repaint(gl->host);
}

} // namespace qb::webgl

cairo_surface_t *qb_webgl_canvas_surface(qb_js *page, qb_node *canvas)
{
  using namespace qb::webgl;
  Context *gl = find_context(page, canvas);
  if (!gl || gl->egl == EGL_NO_CONTEXT || !make_current(gl))
    return nullptr;
  sync_size(gl);
  if (gl->width <= 0 || gl->height <= 0)
    return nullptr;
  if (!gl->dirty && gl->cached)
    return gl->cached;
  if (!gl->cached) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gl->width, gl->height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return nullptr;
    }
    gl->cached = surface;
  }
  cairo_surface_flush(gl->cached);
  auto *rgba = static_cast<uint8_t *>(g_try_malloc(size_t(gl->width) * gl->height * 4));
  if (!rgba)
    return gl->cached;
  resolve(gl);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->resolve_fb);
  GLint pack_alignment = 4, pack_buffer = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  GLint pack_row_length = 0, pack_skip_rows = 0, pack_skip_pixels = 0;
  if (gl->version >= 2) {
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &pack_row_length);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &pack_skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &pack_skip_pixels);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  }
  glReadPixels(0, 0, gl->width, gl->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
  if (gl->version >= 2) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer);
    glPixelStorei(GL_PACK_ROW_LENGTH, pack_row_length);
    glPixelStorei(GL_PACK_SKIP_ROWS, pack_skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, pack_skip_pixels);
  }
  convert_rows(gl, rgba, gl->cached);
  g_free(rgba);
  cairo_surface_mark_dirty(gl->cached);
  gl->dirty = false;
  if (!gl->preserve_drawing_buffer)
    clear_drawing_buffer(gl);
  rebind_page_framebuffers(gl);
  return gl->cached;
}
