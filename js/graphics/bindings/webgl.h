// The WebGL context behind a WebGLRenderingContext object: its own OpenGL ES context
// (an EGL context of our own, sharing nothing with other contexts or GTK's renderer),
// the drawing buffer it renders into, the registry of the GL objects it made, and the
// helpers every WebGL native shares. Page values never reach the GL unchecked: objects
// are looked up in the registry, sizes are checked against the script buffers, draws
// against the bound buffers, and shader sources are validated before the driver sees
// them.
#pragma once

#include "canvas_js.h"
#include "qb_webgl.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qb::webgl {

using canvas_js::Convert;

// The WebGL-only enumerants.
constexpr GLenum kUnpackFlipY = 0x9240, kUnpackPremultiply = 0x9241, kUnpackColorspaceConversion = 0x9243,
                 kMaxClientWaitTimeout = 0x9247;

enum class Kind : uint8_t {
  buffer,
  texture,
  framebuffer,
  renderbuffer,
  program,
  shader,
  vertexarray,
  query,
  sampler,
  transformfeedback,
  count,
};
const char *kind_name(Kind kind);

// One GL object made by a context, shared by the registry and every script wrapper of
// it. A wrapper names its context by id, so a wrapper that outlives its context (or
// comes from another one) never matches.
struct Object {
  uint64_t context_id = 0;
  Kind kind = Kind::buffer;
  GLuint name = 0;
  bool deleted = false;
  // Buffers: the first target bound (element-array buffers keep a copy of their bytes
  // for the index checks of the element draws) and the size of the data store.
  GLenum target = 0;
  int64_t size = 0;
  std::vector<uint8_t> shadow;
  // Shaders: type, the page's source and the verdict of the validator.
  GLenum shader_type = 0;
  std::string source;
  bool rejected = false;
  std::string log;
  // Programs: the attribute locations the last successful link made active, and a
  // count of links (uniform locations of an earlier link no longer apply).
  std::vector<GLint> attribute_locations;
  uint32_t links = 0;
};
using ObjectRef = std::shared_ptr<Object>;

struct Handle;

struct Context {
  uint64_t id = 0;
  qb_js *host = nullptr;
  qb_node *canvas = nullptr;
  int version = 1;
  EGLContext egl = EGL_NO_CONTEXT;
  GLuint resolve_fb = 0, color_texture = 0, depth_stencil_rb = 0;
  GLuint ms_fb = 0, ms_color_rb = 0, ms_depth_stencil_rb = 0;
  int samples = 1;
  int width = 0, height = 0;
  cairo_surface_t *cached = nullptr;
  // The page's canvas memory budget (a counted reference) and what the drawing buffer,
  // its depth/stencil and multisample storage and the cached picture take of it.
  qb_canvas_budget *budget = nullptr;
  uint64_t charged = 0;
  bool dirty = true;
  bool flip_y = false, premultiply = false;
  bool alpha = true, depth = true, stencil = false, antialias = true, premultiplied_alpha = true,
       preserve_drawing_buffer = false;
  // The page's own framebuffers bound for drawing and reading (0: the drawing buffer).
  GLuint page_draw_fb = 0, page_read_fb = 0;
  // A WebGL error raised by a check of ours, reported by getError before the GL's.
  GLenum pending_error = GL_NO_ERROR;
  std::map<int32_t, GLsync> syncs;
  int32_t next_sync = 0;
  std::unordered_map<GLuint, ObjectRef> objects[size_t(Kind::count)];
  Handle *handle = nullptr;
  // The context object, held weakly (its collection ends the context).
  JS::Heap<JSObject *> object;

  GLuint drawing_fb() const { return samples >= 2 ? ms_fb : resolve_fb; }
  // Records the first WebGL error until getError reads it.
  void fail(GLenum error)
  {
    if (pending_error == GL_NO_ERROR)
      pending_error = error;
  }
  ObjectRef find(Kind kind, GLuint name) const;
};

// The link between a context object and its record; either side may end first.
struct Handle {
  Context *context = nullptr;
};

// ---- Contexts (webgl_context.cpp) --------------------------------------------------

// getContext for a WebGL type: the canvas's context object (the existing one when it
// has one) or null. `version` 1 or 2.
bool get_context(JSContext *cx, qb_js *page, JS::HandleValue canvas, qb_node *element, int version,
                 JS::HandleValue attributes, JS::MutableHandleValue out);
// The live context of a canvas element of a page, or NULL.
Context *find_context(qb_js *page, const qb_node *canvas);
// Ends every context of a page (at the page's end).
void forget_page(qb_js *page);
// The record behind a context object value; NULL for anything else or an ended context.
Context *context_of(JS::HandleValue value);
// Makes the context's GL context current (and GDK's no longer thought current).
bool make_current(Context *gl);
// The drawing buffer follows the canvas's size attributes.
void sync_size(Context *gl);
// After internal work: the page's framebuffers (or the drawing buffer) bound again.
void rebind_page_framebuffers(Context *gl);
// Drawing changed the buffer: the next paint reads it again.
void mark_changed(Context *gl);

// ---- Permission (webgl_permission.cpp) ---------------------------------------------

// The origin label of the page's document.
std::string origin_label(qb_js *page);
// Whether the page may have a context: the recorded decision, else the user's answer
// (recorded). Without a display nobody is asked, nothing is recorded and the answer is
// no.
bool permitted(qb_js *page, const std::string &label);

// ---- Drawing buffer (webgl_buffer.cpp) ----------------------------------------------

// What a drawing buffer of that size takes of the page's canvas budget; false (nothing
// charged, the old charge kept) when it would pass the budget.
bool charge_drawing_buffer(Context *gl, int width, int height, int samples);
// Storage of the given size; true when the drawing framebuffer is complete.
bool alloc_drawing_buffer(Context *gl, int width, int height);
// The canvas size by its attributes (300 × 150 by default, at most 8192 a side).
void canvas_size(const qb_node *canvas, int *width, int *height);
// Resolves a multisampled drawing buffer into the resolve framebuffer.
void resolve(Context *gl);
void destroy_gl_objects(Context *gl);

// ---- Arguments and results (webgl_args.cpp) -----------------------------------------

// The bytes of an ArrayBuffer or a typed array (nothing for anything else or a
// detached buffer); `keep` holds the buffer while the bytes are used.
struct Bytes {
  uint8_t *data = nullptr;
  size_t length = 0;
  bool present = false;
};
Bytes array_bytes(JSContext *cx, JS::HandleValue value, JS::MutableHandleObject keep);

// One native call: arguments are converted first (they may run page script), then
// ready() finds the record behind `this` and makes its GL context current.
class Call {
public:
  Call(JSContext *cx, unsigned argc, JS::Value *vp);
  JSContext *cx;
  JS::CallArgs args;
  Convert convert;

  bool has(unsigned index) const { return args.length() > index; }
  JS::HandleValue arg(unsigned index) const { return args.get(index); }
  int32_t i(unsigned index);
  int64_t i64(unsigned index);
  float f(unsigned index);
  double d(unsigned index);
  bool b(unsigned index);
  std::optional<std::string> text(unsigned index);
  // The context for the work, or NULL (the native then returns undefined).
  Context *ready();
  // What the native returns: false only when the interrupt handler stopped the script.
  bool done() const { return !convert.stopped(); }
};

// A GL object argument of the kind expected: null or undefined is no object (name 0,
// `*given` false); an object of another context, a deleted one or one of another kind
// raises INVALID_OPERATION and gives nothing (the native then makes no GL call).
struct ObjectArg {
  bool valid = true; // false: refused, INVALID_OPERATION raised by resolve()
  ObjectRef object;  // null for no object
  GLuint name() const { return object ? object->name : 0; }
};
ObjectArg object_arg(JS::HandleValue value, Kind kind);
// Checks an object argument against the context; false (INVALID_OPERATION raised) when
// refused.
bool accept(Context *gl, ObjectArg &arg);
// The registry entry of a wrapper whatever its kind and context (test natives).
ObjectRef wrapper_object(JS::HandleValue value);
// A new wrapper of a registry entry.
bool new_wrapper(JSContext *cx, const ObjectRef &object, JS::MutableHandleValue out);
// Registers a GL name made by the context and returns its wrapper (null for name 0).
bool register_object(JSContext *cx, Context *gl, Kind kind, GLuint name, JS::MutableHandleValue out);

// Uniform locations: the program (and its link) they were made for.
struct Location {
  ObjectRef program;
  uint32_t link = 0;
  GLint location = -1;
};
bool new_location(JSContext *cx, const Location &location, JS::MutableHandleValue out);
// The location of an argument: nothing for null/undefined (the upload is ignored),
// `valid` false for a location of another program or link (INVALID_OPERATION).
struct LocationArg {
  bool given = false;
  std::optional<Location> location;
};
LocationArg location_arg(JS::HandleValue value);
// The GL location to use with the current program, or -1 (upload ignored); false when
// refused (INVALID_OPERATION raised).
bool resolve_location(Context *gl, const LocationArg &arg, GLint *out);

// Number lists: fill at most cap values of `out` from a typed array or an array-like
// value; the count filled.
int float_list(JSContext *cx, Convert &convert, JS::HandleValue value, float *out, int cap);
int int_list(JSContext *cx, Convert &convert, JS::HandleValue value, int32_t *out, int cap);

// Results.
bool new_typed_array(JSContext *cx, const void *data, size_t count, bool floats, bool is_unsigned,
                     JS::MutableHandleValue out);
void set_unsigned(JS::MutableHandleValue out, uint32_t value);

// ---- Natives --------------------------------------------------------------------------

// Defines the methods of every context, then on version-2 contexts the rest.
bool define_methods(JSContext *cx, JS::HandleObject object, int version);
// Constants of WebGL 1 and (on version-2 contexts) those WebGL 2 adds.
bool define_constants(JSContext *cx, JS::HandleObject object, int version);

// Draw checks (webgl_draw_checks.cpp): false (with the WebGL error raised) when a draw
// would read outside the bound buffers or from no buffer.
bool check_arrays_draw(Context *gl, int32_t first, int32_t count, int32_t instances);
bool check_elements_draw(Context *gl, int32_t count, GLenum type, int32_t offset, int32_t instances);
// After a link: the active attribute locations of the program.
void note_link(Object *program);

// Shader validation (webgl_glsl.cpp): true when the source is acceptable GLSL ES for the
// context's version and within the WebGL limits; else the log says why.
bool validate_shader(int version, GLenum type, const std::string &source, std::string *log);
// WebGL's source rules at shaderSource: characters outside the GLSL ES set (outside
// comments) are refused.
bool source_characters_valid(const std::string &source);

} // namespace qb::webgl
