// The script bindings of the canvas: argument conversion over the native canvas layer
// (qb_canvas.h). Every native first converts its arguments and reads the script state
// it needs (which may run page script: getters, valueOf), and only then looks up the
// canvas record, so that nothing a script does on the way can free the record under it.
#pragma once

#include "host/host.h"
#include "qb_canvas.h"

#include <optional>
#include <string>
#include <vector>

namespace qb::canvas_js {

// ---- Installation and the element's members -------------------------------------

// The page's globals: Path2D, DOMMatrix, DOMMatrixReadOnly, OffscreenCanvas and
// createImageBitmap. False on out of memory.
bool install_canvas_globals(JSContext *cx, qb_js *page);
// Drops the page's canvas table (at the page's end).
void forget_page(qb_js *page);

// Element prototype members of canvas elements.
bool element_get_context(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_to_data_url(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_to_blob(JSContext *cx, unsigned argc, JS::Value *vp);
// width and height: the canvas's size for a canvas element, 0 for other elements (where
// setting them is ignored).
bool get_width(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_width(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_height(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_height(JSContext *cx, unsigned argc, JS::Value *vp);

// ---- Conversions ------------------------------------------------------------------

// Script values to numbers, integers and texts. A conversion that fails counts as the
// fallback and is remembered with its exception left pending (or none, when the
// interrupt handler stopped the script); every later conversion then gives its fallback
// without running page script, and the native returns false once it sees stopped(), so
// that the page's try sees exactly what was thrown.
class Convert {
public:
  explicit Convert(JSContext *cx) : cx_(cx) {}
  double number(JS::HandleValue value, double fallback = 0);
  // Any failure that came from elsewhere (a property read, a helper): remembered as one
  // of the conversions' own. Returns false, for `return convert.fail();`.
  bool fail();
  int32_t int32(JS::HandleValue value);
  bool boolean(JS::HandleValue value) { return JS::ToBoolean(value); }
  // Strings only: nothing for any other value.
  std::optional<std::string> string(JS::HandleValue value);
  // Any value by ToString: nothing when that fails.
  std::optional<std::string> text(JS::HandleValue value);
  // A property of an object (undefined when absent or unreadable).
  JS::Value property(JS::HandleObject object, const char *name);
  // An element of an array-like object (undefined when absent or unreadable).
  JS::Value element(JS::HandleObject object, uint32_t index);
  double number_property(JS::HandleObject object, const char *name, double fallback = 0);
  bool stopped() const { return stopped_; }

private:
  JSContext *cx_;
  bool stopped_ = false;
};

// Every native of the canvas and WebGL tables runs through this: a native that returns
// success with an exception still pending (an early return after a conversion threw)
// reports the failure, so the exception reaches the page's try at once, never later at
// some unrelated call.
template <JSNative native> bool checked_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return native(cx, argc, vp) && !JS_IsExceptionPending(cx);
}
#define QB_CANVAS_FN(name, native, length, flags) JS_FN(name, (qb::canvas_js::checked_native<native>), length, flags)

// ---- Pages, canvases and errors -----------------------------------------------------

// The page's canvas table, made on first use.
qb_canvas_table *page_table(qb_js *page);

// The canvas a 2D native works on: the element of the context object's `_node` and
// its record. `canvas` stays NULL (the native does nothing) without a page or element;
// false only with an exception pending (the page's canvas memory is used up).
struct CanvasRef {
  qb_js *page = nullptr;
  qb_node *element = nullptr;
  qb_js_canvas2d_surface *canvas = nullptr;
};
qb_node *element_of_context(JSContext *cx, qb_js *page, JS::HandleValue context);
bool canvas_of_context(JSContext *cx, JS::HandleValue context, CanvasRef *ref);
bool canvas_of_element(JSContext *cx, qb_js *page, qb_node *element, CanvasRef *ref);

// Throws the error of a failed status; always false.
bool throw_status(JSContext *cx, qb_canvas_status status, const char *too_large = "ImageData too large");
// Pixels changed: the tab repaints after the running script.
void note_pixels_changed(qb_js *page);

// An enumerable boolean data property (JS_DefineProperty would store a number).
bool define_bool(JSContext *cx, JS::HandleObject object, const char *name, bool value);
// A function property on an object.
bool define_method(JSContext *cx, JS::HandleObject object, const char *name, JSNative native, unsigned length);
// A global constructor callable with or without `new`, with a `prototype` object whose
// `constructor` points back.
bool define_constructor(JSContext *cx, JS::HandleObject global, const char *name, JSNative native, unsigned length);

// ---- Drawing state (context_state.cpp) --------------------------------------------

// The state properties of a context object, read before the canvas is looked up.
struct StyleValue {
  std::optional<std::string> color; // a string value
  cairo_pattern_t *paint = nullptr; // an object that converts to a paint (owned)
  bool paint_clean = true;
  bool is_object = false;
};

struct DrawingState {
  StyleValue fill, stroke;
  std::optional<double> line_width, miter_limit;
  std::optional<std::string> font, line_cap, line_join;
  std::optional<std::string> shadow_color;
  double shadow_blur = 0, shadow_x = 0, shadow_y = 0;
  double dash_offset = 0;
  std::vector<double> dashes;
  DrawingState() = default;
  DrawingState(const DrawingState &) = delete;
  DrawingState &operator=(const DrawingState &) = delete;
  ~DrawingState();
};

// What every painting step reads: alpha, operator, smoothing and text placement.
struct StepState {
  double global_alpha = 1;
  std::optional<std::string> composite, text_align, text_baseline, direction;
  bool smoothing = true;
};

// Reads the full state (painting and measuring natives) or only the step's (drawImage).
bool read_drawing_state(JSContext *cx, Convert &convert, JS::HandleObject context, qb_js *page, DrawingState *out);
void read_step_state(JSContext *cx, Convert &convert, JS::HandleObject context, StepState *out);
// Hands them to the record.
void apply_drawing_state(qb_js_canvas2d_surface *canvas, DrawingState &state);
void apply_step_state(qb_js_canvas2d_surface *canvas, const StepState &state);

// ---- Styles and images (context_images.cpp) ---------------------------------------

// A gradient or pattern object as a paint; NULL when it is none. *clean is false for a
// pattern of pixels that are not origin-clean.
cairo_pattern_t *style_to_pattern(JSContext *cx, Convert &convert, qb_js *page, JS::HandleValue style, bool *clean);
// Whether the value is a gradient or pattern object (valid or not).
bool is_style_object(JSContext *cx, Convert &convert, JS::HandleValue style);

// An image source as a surface of its own reference, with its size and whether its
// pixels are origin-clean.
struct ImageSource {
  cairo_surface_t *surface = nullptr;
  int width = 0, height = 0;
  bool clean = true;
  ImageSource() = default;
  ImageSource(const ImageSource &) = delete;
  ImageSource &operator=(const ImageSource &) = delete;
  ~ImageSource();
};
bool image_source_surface(JSContext *cx, qb_js *page, JS::HandleValue value, ImageSource *out);

// ---- Path2D, ImageBitmap and DOMMatrix ---------------------------------------------

qb_js_path2d *path2d_of(JS::HandleValue value);
qb_js_image_bitmap *image_bitmap_of(JS::HandleValue value);
// A new ImageBitmap object taking over the record; null for no record.
bool return_image_bitmap(JSContext *cx, qb_js_image_bitmap *bitmap, JS::MutableHandleValue out);
bool install_path2d(JSContext *cx, JS::HandleObject global);
bool install_image_bitmap(JSContext *cx, JS::HandleObject global);
bool install_dom_matrix(JSContext *cx, JS::HandleObject global);

// The 2D matrix of an object's members a to f (undefined or null keep the identity's).
qb_matrix2d read_matrix(JSContext *cx, Convert &convert, JS::HandleValue value);
JSObject *new_dom_matrix(JSContext *cx, bool read_only, const qb_matrix2d &m);

// ---- The 2D context object's natives ----------------------------------------------

// Every native of a context object, in the order they are installed.
extern const JSFunctionSpec kContextMethods[];
// The ImageData object of a width × height × 4 byte buffer (zeros when `rgba` is NULL).
bool new_image_data(JSContext *cx, int width, int height, const uint8_t *rgba, JS::MutableHandleValue out);
// A Blob of the bytes (sharing them) with the type.
JSObject *new_blob_object(JSContext *cx, GBytes *bytes, const char *type);

// Natives by file, listed in kContextMethods.
bool fill_rect(JSContext *cx, unsigned argc, JS::Value *vp);
bool stroke_rect(JSContext *cx, unsigned argc, JS::Value *vp);
bool clear_rect(JSContext *cx, unsigned argc, JS::Value *vp);
bool fill(JSContext *cx, unsigned argc, JS::Value *vp);
bool stroke(JSContext *cx, unsigned argc, JS::Value *vp);
bool clip(JSContext *cx, unsigned argc, JS::Value *vp);
bool is_point_in_path(JSContext *cx, unsigned argc, JS::Value *vp);
bool is_point_in_stroke(JSContext *cx, unsigned argc, JS::Value *vp);
bool save(JSContext *cx, unsigned argc, JS::Value *vp);
bool restore(JSContext *cx, unsigned argc, JS::Value *vp);
bool reset(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_line_dash(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_line_dash(JSContext *cx, unsigned argc, JS::Value *vp);
bool fill_text(JSContext *cx, unsigned argc, JS::Value *vp);
bool stroke_text(JSContext *cx, unsigned argc, JS::Value *vp);
bool measure_text(JSContext *cx, unsigned argc, JS::Value *vp);
bool draw_image(JSContext *cx, unsigned argc, JS::Value *vp);
bool create_linear_gradient(JSContext *cx, unsigned argc, JS::Value *vp);
bool create_radial_gradient(JSContext *cx, unsigned argc, JS::Value *vp);
bool create_pattern(JSContext *cx, unsigned argc, JS::Value *vp);
bool create_image_data(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_image_data(JSContext *cx, unsigned argc, JS::Value *vp);
bool put_image_data(JSContext *cx, unsigned argc, JS::Value *vp);
bool translate(JSContext *cx, unsigned argc, JS::Value *vp);
bool scale(JSContext *cx, unsigned argc, JS::Value *vp);
bool rotate(JSContext *cx, unsigned argc, JS::Value *vp);
bool transform(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_transform(JSContext *cx, unsigned argc, JS::Value *vp);
bool reset_transform(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_transform(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_context_attributes(JSContext *cx, unsigned argc, JS::Value *vp);
bool is_context_lost(JSContext *cx, unsigned argc, JS::Value *vp);
bool draw_focus_if_needed(JSContext *cx, unsigned argc, JS::Value *vp);
// The path natives of the context object (context_paths.cpp).
bool begin_path(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_close_path(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_move_to(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_line_to(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_arc(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_rect(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_round_rect(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_arc_to(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_quadratic_curve_to(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_bezier_curve_to(JSContext *cx, unsigned argc, JS::Value *vp);
bool context_ellipse(JSContext *cx, unsigned argc, JS::Value *vp);

// The OffscreenCanvas members of its element's wrapper.
bool offscreen_convert_to_blob(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::canvas_js
