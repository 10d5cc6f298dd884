// The records behind qb_canvas.h and the helpers its files share.
#pragma once

#include "qb_canvas.h"

#include <pango/pango.h>

#include <cstdint>
#include <string>
#include <vector>

struct qb_canvas_budget {
  uint64_t limit = QB_CANVAS_DEFAULT_BUDGET;
  uint64_t used = 0;
  int refs = 1;
};

// A path under construction on a cairo context. A Path2D's lineTo without a current
// point adds a zero-length line; the canvas's only moves. While `suspended` points at
// true (the canvas's transform cannot be inverted) nothing is added.
struct qb_canvas_path {
  cairo_t *cr = nullptr;
  bool is_path2d = false;
  const bool *suspended = nullptr;
};

struct qb_js_path2d {
  cairo_surface_t *surface = nullptr; // recording surface, never painted
  cairo_t *cr = nullptr;              // its current path is the Path2D's path
  qb_canvas_path path;
};

namespace qb::canvas {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

enum class TextAlign { Start, End, Left, Right, Center };
enum class TextBaseline { Alphabetic, Top, Hanging, Middle, Ideographic, Bottom };

// A fill or stroke style: a colour, or a paint that then replaces it.
struct Style {
  Rgba color{0, 0, 0, 1};
  std::string color_text = "#000"; // the text the colour was last parsed from
  cairo_pattern_t *paint = nullptr;
  bool paint_clean = true;
};

// What save() keeps besides cairo's own state.
struct SavedState {
  bool singular = false;
  qb_matrix2d singular_matrix{};
};

// Bytes of an ARGB32 surface of that size (no overflow for sides up to 2^31).
inline uint64_t surface_bytes(int64_t width, int64_t height)
{
  return uint64_t(width) * uint64_t(height) * 4u;
}

// Charges bytes to the budget; false (nothing charged) when that would pass it.
bool budget_reserve(qb_canvas_budget *budget, uint64_t bytes);
void budget_release(qb_canvas_budget *budget, uint64_t bytes);

// An ARGB32 image surface, or NULL when cairo cannot make it.
cairo_surface_t *new_image_surface(int width, int height);

// A matrix cairo accepts: finite, with a finite inverse. cairo refuses any other for
// good (every later call on that context does nothing), so none may reach it.
bool matrix_invertible(const qb_matrix2d &m);
// True when `m` multiplied onto the context's transform gives such a matrix.
bool can_transform(cairo_t *cr, const qb_matrix2d &m);

// The current path set aside while an operation works on another (cairo_save does not
// keep the path).
class PathAside {
public:
  explicit PathAside(cairo_t *cr) : cr_(cr), saved_(cairo_copy_path(cr)) { cairo_new_path(cr); }
  ~PathAside()
  {
    cairo_new_path(cr_);
    cairo_append_path(cr_, saved_);
    cairo_path_destroy(saved_);
  }
  PathAside(const PathAside &) = delete;
  PathAside &operator=(const PathAside &) = delete;

private:
  cairo_t *cr_;
  cairo_path_t *saved_;
};

} // namespace qb::canvas

struct qb_js_canvas2d_surface {
  int width = 0;
  int height = 0;
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  qb_canvas_budget *budget = nullptr; // counted reference; `width × height × 4` charged
  bool origin_clean = true;

  qb::canvas::Style fill, stroke;
  double line_width = 1;
  std::string font = "10px sans-serif";
  PangoFontDescription *font_description = nullptr; // parsed `font`

  qb::canvas::Rgba shadow_color;
  double shadow_blur = 0, shadow_x = 0, shadow_y = 0;

  double global_alpha = 1;
  cairo_operator_t composite = CAIRO_OPERATOR_OVER;
  bool smoothing = true;
  qb::canvas::TextAlign text_align = qb::canvas::TextAlign::Start;
  qb::canvas::TextBaseline text_baseline = qb::canvas::TextBaseline::Alphabetic;
  bool rtl = false;

  // A transform that cannot be inverted never reaches cairo (which would refuse every
  // later call): it is kept here while in force, and cairo keeps the last good one.
  bool singular = false;
  qb_matrix2d singular_matrix{};
  std::vector<qb::canvas::SavedState> saved; // one entry per cairo_save on `cr`

  qb_canvas_path path; // the current path, on `cr`
};

namespace qb::canvas {

// Makes a record of that size charged to the budget; NULL with the status set.
qb_js_canvas2d_surface *canvas_new(qb_canvas_budget *budget, int width, int height, qb_canvas_status *status);
void canvas_free(qb_js_canvas2d_surface *canvas);

// The record's drawing state back to a new record's (pixels, path, clip, transform
// and the saved states untouched).
void reset_drawing_state(qb_js_canvas2d_surface *canvas);

// The source of a fill or stroke on `cr`: the paint when there is one, else the colour
// with its alpha multiplied by globalAlpha. Taints the canvas for a paint of pixels
// that are not origin-clean.
void set_style_source(qb_js_canvas2d_surface *canvas, cairo_t *cr, Style &style);

// While it lives, a paint over the canvas's own pixels reads a copy of them instead.
class PaintOwnPixels {
public:
  PaintOwnPixels(qb_js_canvas2d_surface *canvas, Style &style);
  ~PaintOwnPixels();
  PaintOwnPixels(const PaintOwnPixels &) = delete;
  PaintOwnPixels &operator=(const PaintOwnPixels &) = delete;

private:
  Style &style_;
  cairo_pattern_t *original_ = nullptr;
};

// Runs `draw` (a fill, stroke or text show on `cr`) with the style and the composite
// operator, then puts the operator back to source-over. globalAlpha fades a paint as
// it fades a colour: the paint is drawn into a group painted with that alpha.
template <typename Draw> void paint_styled(qb_js_canvas2d_surface *canvas, cairo_t *cr, Style &style, Draw &&draw)
{
  PaintOwnPixels own(canvas, style);
  cairo_set_operator(cr, canvas->composite);
  if (style.paint && canvas->global_alpha < 1) {
    set_style_source(canvas, cr, style);
    cairo_push_group(cr);
    cairo_set_source(cr, style.paint);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    draw();
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, canvas->global_alpha);
  } else {
    set_style_source(canvas, cr, style);
    draw();
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}
// Strokes the current path and keeps it; a path of very many segments costs each
// segment alone (canvas_path_cost.cpp).
void stroke_preserve(cairo_t *cr);
// Whether filling (or stroking) the current path would take cairo too long to allow.
bool path_too_costly(cairo_t *cr, bool stroke);
// Only the colour (the shadow pass never paints with a pattern).
void set_color_source(const qb_js_canvas2d_surface *canvas, cairo_t *cr, const Style &style);

// The Pango description of a CSS font shorthand, or NULL when the text is no font.
PangoFontDescription *parse_font(const char *text);

// One shape operation: called on the canvas's context, and first on a shadow surface's
// context when a shadow shows. Paints the shape with the source and operator set.
struct ShapePass {
  virtual ~ShapePass() = default;
  virtual void paint(cairo_t *cr, bool shadow_pass) = 0;
  // The device-space extents of the shape on the canvas's context.
  virtual void extents(cairo_t *cr, double box[4]) = 0;
};
qb_canvas_status with_shadow(qb_js_canvas2d_surface *canvas, ShapePass &pass);

// A copy of an image surface's pixels (a canvas that paints with its own pixels).
cairo_surface_t *copy_surface(cairo_surface_t *image);

// Fills an image surface from tightly packed straight-alpha RGBA of its size.
void premultiply_into(cairo_surface_t *surface, const uint8_t *rgba);

// Box blur of the shadow: `image` is the rectangle (left, top) of a width × height
// picture, the rest of which is transparent; radius at most 64. Fails on no memory.
bool box_blur(cairo_surface_t *image, int left, int top, int full_width, int full_height, int radius);

} // namespace qb::canvas
