// WebGL contexts: the process-wide table keyed by page and canvas element (at most 32
// live contexts), the GL context of each (an EGL context of our own on Mesa's
// surfaceless platform: no window, nothing shared with other contexts or with GTK's
// renderer, robust buffer access where the driver offers it), the context object with
// its constants and methods, and the end of a context: its object collected, its canvas
// element freed, or its page ended, whichever comes first.
#include "webgl.h"
#include "dom/nodes/node_wrap.h"

#include <gdk/gdk.h>

#include <utility>

namespace qb::webgl {

namespace {

constexpr uint32_t kHandleSlot = 0;

using Key = std::pair<qb_js *, const qb_node *>;

std::map<Key, Context *> &table()
{
  static std::map<Key, Context *> contexts;
  return contexts;
}

uint64_t next_context_id = 0;


// The table holds the context objects weakly: a collected object ends its context.
void sweep_objects(JSTracer *trc, void *)
{
  for (auto &[key, gl] : table())
    if (gl->object)
      JS_UpdateWeakPointerAfterGC(trc, &gl->object);
}

void watch_objects(JSContext *cx)
{
  static bool watching = false;
  if (!watching)
    watching = JS_AddWeakPointerZonesCallback(cx, sweep_objects, nullptr);
}

// The EGL display of every WebGL context, opened once.
EGLDisplay egl_display()
{
  static EGLDisplay display = EGL_NO_DISPLAY;
  static bool tried = false;
  if (tried)
    return display;
  tried = true;
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    return display;
  EGLDisplay candidate = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (candidate != EGL_NO_DISPLAY && eglInitialize(candidate, &major, &minor))
    display = candidate;
  return display;
}

// An OpenGL ES context: version 3 for WebGL 2 (and for WebGL 1 when there is one, else
// 2), robust buffer access when the driver has it.
EGLContext new_egl_context(EGLDisplay display, int version)
{
  if (!eglBindAPI(EGL_OPENGL_ES_API))
    return EGL_NO_CONTEXT;
  const bool robust = epoxy_has_egl_extension(display, "EGL_EXT_create_context_robustness");
  for (int major : {3, 2}) {
    if (version >= 2 && major < 3)
      break;
    for (bool robust_access : {robust, false}) {
      EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_NONE, EGL_NONE, EGL_NONE};
      if (robust_access) {
        attributes[2] = EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT;
        attributes[3] = EGL_TRUE;
      }
      EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
      if (context != EGL_NO_CONTEXT)
        return context;
      if (!robust_access)
        break;
    }
  }
  return EGL_NO_CONTEXT;
}

void finalize_context(JS::GCContext *, JSObject *object);

const JSClassOps kContextOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalize_context,
                                nullptr, nullptr, nullptr};
const JSClass kContextClass = {"WebGLRenderingContext",
                               JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                               &kContextOps,
                               nullptr,
                               nullptr,
                               nullptr};

void destroy(Context *gl)
{
  if (gl->egl != EGL_NO_CONTEXT && make_current(gl)) {
    destroy_gl_objects(gl);
    for (auto &[key, sync] : gl->syncs)
      glDeleteSync(sync);
  }
  if (gl->egl != EGL_NO_CONTEXT) {
    eglMakeCurrent(egl_display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(egl_display(), gl->egl);
  }
  if (gl->cached)
    cairo_surface_destroy(gl->cached);
  qb_canvas_budget_release(gl->budget, gl->charged);
  qb_canvas_budget_unref(gl->budget);
  if (gl->handle)
    gl->handle->context = nullptr;
  delete gl;
}

void drop(const Key &key)
{
  auto found = table().find(key);
  if (found == table().end())
    return;
  Context *gl = found->second;
  table().erase(found);
  destroy(gl);
}

void finalize_context(JS::GCContext *, JSObject *object)
{
  auto *handle = JS::GetMaybePtrFromReservedSlot<Handle>(object, kHandleSlot);
  if (!handle)
    return;
  if (Context *gl = handle->context) {
    gl->handle = nullptr;
    auto found = table().find({gl->host, gl->canvas});
    if (found != table().end() && found->second == gl)
      table().erase(found);
    destroy(gl);
  }
  delete handle;
}

void on_node_released(qb_node *node)
{
  std::vector<Key> ended;
  for (const auto &[key, gl] : table())
    if (key.second == node)
      ended.push_back(key);
  for (const Key &key : ended)
    drop(key);
}

struct Attributes {
  bool alpha = true, depth = true, stencil = false, antialias = true, preserve = false, premultiplied = true;
};

Attributes read_attributes(JSContext *cx, Convert &convert, JS::HandleValue value)
{
  Attributes out;
  if (!value.isObject())
    return out;
  JS::RootedObject object(cx, &value.toObject());
  bool *fields[] = {&out.alpha, &out.antialias, &out.depth, &out.stencil, &out.preserve, &out.premultiplied};
  const char *names[] = {"alpha", "antialias", "depth", "stencil", "preserveDrawingBuffer", "premultipliedAlpha"};
  // Read in the order a page may observe through getters.
  const int order[] = {0, 2, 3, 1, 4, 5};
  for (int index : order) {
    JS::RootedValue item(cx, convert.property(object, names[index]));
    if (!item.isNullOrUndefined())
      *fields[index] = JS::ToBoolean(item);
  }
  return out;
}

// The GL side of a new context: GL context, drawing buffer, first clear. NULL on
// failure (nothing left behind).
Context *new_record(qb_js *page, qb_node *element, int version, const Attributes &attributes)
{
  EGLDisplay display = egl_display();
  if (display == EGL_NO_DISPLAY)
    return nullptr;
  auto *gl = new Context;
  gl->id = ++next_context_id;
  gl->host = page;
  gl->canvas = element;
  gl->version = version;
  gl->egl = new_egl_context(display, version);
  gl->alpha = attributes.alpha;
  gl->depth = attributes.depth;
  gl->stencil = attributes.stencil;
  gl->antialias = attributes.antialias;
  gl->preserve_drawing_buffer = attributes.preserve;
  gl->premultiplied_alpha = attributes.premultiplied;
  if (gl->egl == EGL_NO_CONTEXT || !make_current(gl)) {
    destroy(gl);
    return nullptr;
  }
  canvas_size(element, &gl->width, &gl->height);
  if (gl->antialias) {
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    gl->samples = std::clamp(most, 1, 4);
    gl->antialias = most >= 2;
  }
  // The drawing buffer is charged to the page's canvas memory: without multisampling
  // when that is too much, not at all when even that is.
  gl->budget = qb_canvas_budget_ref(qb_canvas_table_budget(canvas_js::page_table(page)));
  if (!charge_drawing_buffer(gl, gl->width, gl->height, gl->samples)) {
    gl->samples = 1;
    if (!charge_drawing_buffer(gl, gl->width, gl->height, 1)) {
      destroy(gl);
      return nullptr;
    }
  }
  glGenFramebuffers(1, &gl->resolve_fb);
  glGenTextures(1, &gl->color_texture);
  glGenRenderbuffers(1, &gl->depth_stencil_rb);
  if (gl->samples >= 2) {
    glGenFramebuffers(1, &gl->ms_fb);
    glGenRenderbuffers(1, &gl->ms_color_rb);
    glGenRenderbuffers(1, &gl->ms_depth_stencil_rb);
  }
  if (!alloc_drawing_buffer(gl, gl->width, gl->height)) {
    destroy(gl);
    return nullptr;
  }
  glViewport(0, 0, gl->width, gl->height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // WebGL 2 always restarts primitives at the largest index of the index type.
  if (version >= 2)
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
  return gl;
}

bool define_int(JSContext *cx, JS::HandleObject object, const char *name, int value)
{
  JS::RootedValue v(cx, JS::Int32Value(value));
  return JS_DefineProperty(cx, object, name, v, JSPROP_ENUMERATE);
}

// The context object: canvas, drawing-buffer size, constants, methods.
JSObject *new_context_object(JSContext *cx, Context *gl, JS::HandleValue canvas)
{
  JS::RootedObject object(cx, JS_NewObjectWithGivenProto(cx, &kContextClass, nullptr));
  if (!object)
    return nullptr;
  auto *handle = new Handle{gl};
  gl->handle = handle;
  JS::SetReservedSlot(object, kHandleSlot, JS::PrivateValue(handle));
  if (!JS_DefineProperty(cx, object, "canvas", canvas, JSPROP_ENUMERATE) ||
      !define_int(cx, object, "drawingBufferWidth", gl->width) ||
      !define_int(cx, object, "drawingBufferHeight", gl->height) || !define_constants(cx, object, 1) ||
      !define_methods(cx, object, 1))
    return nullptr;
  if (gl->version >= 2 && (!define_constants(cx, object, 2) || !define_methods(cx, object, 2)))
    return nullptr;
  return object;
}

} // namespace

Context *find_context(qb_js *page, const qb_node *canvas)
{
  auto found = table().find({page, canvas});
  return found == table().end() ? nullptr : found->second;
}

ObjectRef Context::find(Kind kind, GLuint name) const
{
  const auto &objects_of_kind = objects[size_t(kind)];
  auto found = objects_of_kind.find(name);
  return found == objects_of_kind.end() ? nullptr : found->second;
}

bool make_current(Context *gl)
{
  // GDK remembers which of its contexts it made current and would not make it current
  // again after ours took its place.
  if (gdk_gl_context_get_current())
    gdk_gl_context_clear_current();
  if (eglGetCurrentContext() == gl->egl)
    return true;
  return eglMakeCurrent(egl_display(), EGL_NO_SURFACE, EGL_NO_SURFACE, gl->egl);
}

Context *context_of(JS::HandleValue value)
{
  if (!value.isObject() || JS::GetClass(&value.toObject()) != &kContextClass)
    return nullptr;
  auto *handle = JS::GetMaybePtrFromReservedSlot<Handle>(&value.toObject(), kHandleSlot);
  return handle ? handle->context : nullptr;
}

bool get_context(JSContext *cx, qb_js *page, JS::HandleValue canvas, qb_node *element, int version,
                 JS::HandleValue attributes_value, JS::MutableHandleValue out)
{
  out.setNull();
  if (Context *gl = find_context(page, element); gl && gl->object) {
    // A WebGL 1 canvas gives no WebGL 2 context.
    if (version <= gl->version)
      out.setObject(*gl->object);
    return true;
  }
  Convert convert(cx);
  const Attributes attributes = read_attributes(cx, convert, attributes_value);
  if (convert.stopped())
    return false;
  if (int(table().size()) >= QB_WEBGL_MAX_CONTEXTS)
    return true;
  if (!permitted(page, origin_label(page)) || !gdk_display_get_default())
    return true;
  // The prompt ran the main loop: the page may have been closed or navigated meanwhile.
  if (page->halted || page->free_pending)
    return true;
  if (Context *gl = find_context(page, element); gl && gl->object) {
    if (version <= gl->version)
      out.setObject(*gl->object);
    return true;
  }
  Context *gl = new_record(page, element, version, attributes);
  if (!gl)
    return true;
  JS::RootedObject object(cx, new_context_object(cx, gl, canvas));
  if (!object) {
    destroy(gl);
    return false;
  }
  watch_objects(cx);
  gl->object = object;
  qb_node_add_release_cb(on_node_released);
  qb_node_mark_external(element);
  auto [slot, added] = table().emplace(Key{page, element}, gl);
  if (!added) {
    Context *old = slot->second;
    slot->second = gl;
    destroy(old);
  }
  out.setObject(*object);
  return true;
}

void forget_page(qb_js *page)
{
  std::vector<Key> ended;
  for (const auto &[key, gl] : table())
    if (key.first == page)
      ended.push_back(key);
  for (const Key &key : ended)
    drop(key);
}

} // namespace qb::webgl

int qb_webgl_context_count(void)
{
  return int(qb::webgl::table().size());
}
