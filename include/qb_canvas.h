// The 2D canvas: the canvas surfaces of a page, kept per canvas element in the page's
// canvas table under one memory budget; the 2D drawing state and painting operations on
// cairo and Pango; paths with their SVG path data; 2D matrices; pixel access; image
// sources and patterns; ImageBitmaps; PNG encoding. The script bindings convert their
// arguments and call these; nothing here knows the script engine. Main thread only.
#pragma once

#include <cairo.h>
#include <glib.h>
#include <stddef.h>
#include <stdint.h>

#include "qb_dom.h"
#include "qb_image.h"

G_BEGIN_DECLS

typedef struct qb_js qb_js;

/* ---- Limits and results ------------------------------------------------------ */

#define QB_CANVAS_MAX_SIDE 8192
#define QB_CANVAS_DEFAULT_WIDTH 300
#define QB_CANVAS_DEFAULT_HEIGHT 150
// ImageData objects and pixel regions: at most 32767 pixels a side and, whatever the
// sides, no more bytes than one canvas of the largest size holds.
#define QB_CANVAS_IMAGE_DATA_MAX_SIDE 32767
#define QB_CANVAS_IMAGE_DATA_MAX_BYTES (256u * 1024u * 1024u)
// What all canvas pixels of one page may take together: canvas surfaces, ImageBitmaps
// and the temporary surfaces of shadows.
#define QB_CANVAS_DEFAULT_BUDGET (512ull * 1024ull * 1024ull)

typedef enum qb_canvas_status {
  QB_CANVAS_OK = 0,
  QB_CANVAS_OVER_BUDGET = 1, // the page's canvas memory would pass its budget
  QB_CANVAS_NO_MEMORY = 2,   // the pixels could not be allocated
  QB_CANVAS_TOO_LARGE = 3,   // an ImageData size or pixel region beyond the limits
  QB_CANVAS_TAINTED = 4,     // the pixels hold a cross-origin image
  QB_CANVAS_PATH_TOO_COMPLEX = 5, // a path too costly to draw: nothing was drawn
} qb_canvas_status;

// The fixed English message of a status ("" for QB_CANVAS_OK).
const char *qb_canvas_status_message(qb_canvas_status status);

/* ---- Memory budget ----------------------------------------------------------- */

// Counted: the canvas table holds one reference, every ImageBitmap made under it one.
typedef struct qb_canvas_budget qb_canvas_budget;

qb_canvas_budget *qb_canvas_budget_new(uint64_t limit);
qb_canvas_budget *qb_canvas_budget_ref(qb_canvas_budget *budget);
void qb_canvas_budget_unref(qb_canvas_budget *budget);
void qb_canvas_budget_set_limit(qb_canvas_budget *budget, uint64_t limit);
uint64_t qb_canvas_budget_used(const qb_canvas_budget *budget);
// Charges bytes of other pixel storage (WebGL drawing buffers) to the budget: 0 and
// nothing charged when that would pass its limit.
int qb_canvas_budget_reserve(qb_canvas_budget *budget, uint64_t bytes);
void qb_canvas_budget_release(qb_canvas_budget *budget, uint64_t bytes);

/* ---- Canvas table ------------------------------------------------------------ */

typedef struct qb_canvas_table qb_canvas_table;
// The 2D record of one canvas element: its surface, cairo context and drawing state.
typedef struct qb_js_canvas2d_surface qb_js_canvas2d_surface;

typedef enum qb_canvas_context_kind {
  QB_CANVAS_CONTEXT_NONE = 0,
  QB_CANVAS_CONTEXT_2D = 1,
  QB_CANVAS_CONTEXT_WEBGL = 2,
} qb_canvas_context_kind;

// A new, empty table of a page (NULL page: a table that qb_js_canvas_surface never
// finds), with a budget of QB_CANVAS_DEFAULT_BUDGET. Records are keyed by element and
// dropped when the element is freed or the table is freed, whichever comes first.
qb_canvas_table *qb_canvas_table_new(qb_js *page);
void qb_canvas_table_free(qb_canvas_table *table);
qb_canvas_table *qb_canvas_table_for_page(qb_js *page);
qb_canvas_budget *qb_canvas_table_budget(qb_canvas_table *table); // borrowed

// The pixel size of a canvas element from its width and height attributes: missing,
// empty, unreadable or below 1 gives 300 × 150; above QB_CANVAS_MAX_SIDE gives that.
void qb_canvas_size_of(const qb_node *element, int *width, int *height);

// The 2D record of the element, made on first use and made anew (blank) when its size
// attributes changed. QB_CANVAS_OVER_BUDGET or QB_CANVAS_NO_MEMORY leave *out NULL (and
// the old record gone when the size changed).
qb_canvas_status qb_canvas_table_get(qb_canvas_table *table, qb_node *element, qb_js_canvas2d_surface **out);
// The record when one exists, never made here.
qb_js_canvas2d_surface *qb_canvas_table_peek(qb_canvas_table *table, const qb_node *element);

// The first context asked for decides: true when the element has no context yet or one
// of this kind (the kind is then recorded), false when it has the other kind.
int qb_canvas_table_claim_context(qb_canvas_table *table, qb_node *element, qb_canvas_context_kind kind);
qb_canvas_context_kind qb_canvas_table_context(qb_canvas_table *table, const qb_node *element);

// The surface the painter draws for a canvas element of the page: the picture of its
// WebGL context when it has one, its 2D surface when it has a record, else NULL.
// Borrowed: valid until the next script call of the page.
cairo_surface_t *qb_js_canvas_surface(qb_js *page, qb_node *element);
// Where the pictures of WebGL canvases come from (set by the WebGL layer once it made
// a context).
typedef cairo_surface_t *(*qb_canvas_surface_provider)(qb_js *page, qb_node *element);
void qb_canvas_set_webgl_surface_provider(qb_canvas_surface_provider provider);

/* ---- 2D matrices ------------------------------------------------------------- */

// x′ = a·x + c·y + e, y′ = b·x + d·y + f (cairo's xx, yx, xy, yy, x0, y0).
typedef struct qb_matrix2d {
  double a, b, c, d, e, f;
} qb_matrix2d;

qb_matrix2d qb_matrix2d_identity(void);
int qb_matrix2d_is_identity(qb_matrix2d m);
// m × n: n applies first.
qb_matrix2d qb_matrix2d_multiply(qb_matrix2d m, qb_matrix2d n);
qb_matrix2d qb_matrix2d_translate(qb_matrix2d m, double tx, double ty);
qb_matrix2d qb_matrix2d_scale(qb_matrix2d m, double sx, double sy);
qb_matrix2d qb_matrix2d_rotate_degrees(qb_matrix2d m, double degrees);
// Six NaN numbers when the determinant is 0.
qb_matrix2d qb_matrix2d_inverse(qb_matrix2d m);
// point: x, y, z, w in and out; x and y mapped with the translation weighted by w.
void qb_matrix2d_transform_point(qb_matrix2d m, double point[4]);
// "matrix(a, b, c, d, e, f)" with %g numbers; freed with g_free.
char *qb_matrix2d_to_string(qb_matrix2d m);

/* ---- Paths --------------------------------------------------------------------- */

// A path under construction: a canvas's current path or a Path2D's. Borrowed from its
// owner. Calls with a non-finite number add nothing.
typedef struct qb_canvas_path qb_canvas_path;
typedef struct qb_js_path2d qb_js_path2d;

void qb_canvas_path_move_to(qb_canvas_path *path, double x, double y);
void qb_canvas_path_line_to(qb_canvas_path *path, double x, double y);
void qb_canvas_path_close(qb_canvas_path *path);
void qb_canvas_path_rect(qb_canvas_path *path, double x, double y, double w, double h);
// Radii top-left, top-right, bottom-right, bottom-left (negative ones count as 0).
void qb_canvas_path_round_rect(qb_canvas_path *path, double x, double y, double w, double h, const double radii[4]);
void qb_canvas_path_bezier_to(qb_canvas_path *path, double x1, double y1, double x2, double y2, double x, double y);
void qb_canvas_path_quadratic_to(qb_canvas_path *path, double cpx, double cpy, double x, double y);
void qb_canvas_path_arc(qb_canvas_path *path, double x, double y, double radius, double start, double end,
                        int counterclockwise);
void qb_canvas_path_arc_to(qb_canvas_path *path, double x1, double y1, double x2, double y2, double radius);
void qb_canvas_path_ellipse(qb_canvas_path *path, double x, double y, double rx, double ry, double rotation,
                            double start, double end, int counterclockwise);
// The four radii of a roundRect argument list: one, two, three or four numbers.
void qb_canvas_round_rect_radii(const double *numbers, int count, double radii[4]);

qb_js_path2d *qb_js_path2d_new(void);
void qb_js_path2d_free(qb_js_path2d *path);
qb_canvas_path *qb_js_path2d_path(qb_js_path2d *path);
// Appends a copy of `source` (which may be `path` itself), its points mapped through
// the matrix when one is given.
void qb_js_path2d_add_path(qb_js_path2d *path, const qb_js_path2d *source, const qb_matrix2d *matrix);
// Appends the path described by SVG path data, up to the first thing that cannot
// continue it.
void qb_js_path2d_parse_svg(qb_js_path2d *path, const char *data);

/* ---- 2D record: size, pixels, state --------------------------------------------- */

int qb_canvas2d_width(const qb_js_canvas2d_surface *canvas);
int qb_canvas2d_height(const qb_js_canvas2d_surface *canvas);
cairo_surface_t *qb_canvas2d_surface(qb_js_canvas2d_surface *canvas); // borrowed
qb_canvas_path *qb_canvas2d_path(qb_js_canvas2d_surface *canvas);     // the current path
int qb_canvas2d_origin_clean(const qb_js_canvas2d_surface *canvas);
void qb_canvas2d_taint(qb_js_canvas2d_surface *canvas);
// Every pixel opaque black (a context asked for without alpha).
void qb_canvas2d_fill_opaque_black(qb_js_canvas2d_surface *canvas);

// A CSS colour as red, green, blue, alpha from 0 to 1; 0 when the text is no colour.
int qb_canvas_parse_color(const char *text, double rgba[4]);

// Fill and stroke styles. A colour text that is no colour leaves the colour in use
// and returns 0. A paint (gradient or pattern) is taken over; NULL drops the paint so
// that the colour paints again; a paint from pixels that are not origin-clean taints
// the canvas when it paints.
int qb_canvas2d_set_fill_color(qb_js_canvas2d_surface *canvas, const char *css);
int qb_canvas2d_set_stroke_color(qb_js_canvas2d_surface *canvas, const char *css);
void qb_canvas2d_set_fill_paint(qb_js_canvas2d_surface *canvas, cairo_pattern_t *paint, int origin_clean);
void qb_canvas2d_set_stroke_paint(qb_js_canvas2d_surface *canvas, cairo_pattern_t *paint, int origin_clean);

// Line state. Widths and limits that are not finite and above 0 are ignored; caps and
// joins other than the named ones are butt and miter.
void qb_canvas2d_set_line_width(qb_js_canvas2d_surface *canvas, double width);
void qb_canvas2d_set_line_cap(qb_js_canvas2d_surface *canvas, const char *cap);
void qb_canvas2d_set_line_join(qb_js_canvas2d_surface *canvas, const char *join);
void qb_canvas2d_set_miter_limit(qb_js_canvas2d_surface *canvas, double limit);
// The first 64 lengths (negative or non-finite count as 0); all zero or none: solid.
void qb_canvas2d_set_line_dash(qb_js_canvas2d_surface *canvas, const double *dashes, int count, double offset);

// A CSS font shorthand; 0 (font unchanged) when the text is no font.
int qb_canvas2d_set_font(qb_js_canvas2d_surface *canvas, const char *font);
const char *qb_canvas2d_font(const qb_js_canvas2d_surface *canvas);
// No shadow for a NULL or unparsable colour; a blur below 0 or not finite counts as 0.
void qb_canvas2d_set_shadow(qb_js_canvas2d_surface *canvas, const char *color, double blur, double offset_x,
                            double offset_y);
// Clamped to 0..1; NaN counts as 1.
void qb_canvas2d_set_global_alpha(qb_js_canvas2d_surface *canvas, double alpha);
// A composite keyword; any other text is source-over.
void qb_canvas2d_set_composite(qb_js_canvas2d_surface *canvas, const char *name);
void qb_canvas2d_set_image_smoothing(qb_js_canvas2d_surface *canvas, int enabled);
// Text placement keywords ("start", "alphabetic", "ltr" for NULL).
void qb_canvas2d_set_text_align(qb_js_canvas2d_surface *canvas, const char *align);
void qb_canvas2d_set_text_baseline(qb_js_canvas2d_surface *canvas, const char *baseline);
void qb_canvas2d_set_direction(qb_js_canvas2d_surface *canvas, const char *direction);

/* ---- 2D record: operations --------------------------------------------------- */

// The shape operations cast the shadow set above; they fail only when its temporary
// surface would pass the page's budget or cannot be allocated (nothing is painted).
qb_canvas_status qb_canvas2d_fill_rect(qb_js_canvas2d_surface *canvas, double x, double y, double w, double h);
qb_canvas_status qb_canvas2d_stroke_rect(qb_js_canvas2d_surface *canvas, double x, double y, double w, double h);
void qb_canvas2d_clear_rect(qb_js_canvas2d_surface *canvas, double x, double y, double w, double h);
// `path` NULL means the current path, which every operation leaves as it was.
qb_canvas_status qb_canvas2d_fill(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path, int even_odd);
qb_canvas_status qb_canvas2d_stroke(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path);
void qb_canvas2d_clip(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path, int even_odd);
int qb_canvas2d_is_point_in_path(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path, double x, double y,
                                 int even_odd);
int qb_canvas2d_is_point_in_stroke(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path, double x, double y);
void qb_canvas2d_begin_path(qb_js_canvas2d_surface *canvas);

// save pushes the transform, clip, line state and operator; restore pops one and
// returns 1, or returns 0 when nothing was saved on this record (a record made anew
// after a resize has no saved states).
void qb_canvas2d_save(qb_js_canvas2d_surface *canvas);
int qb_canvas2d_restore(qb_js_canvas2d_surface *canvas);
// Clears the pixels, the path, the clip, the transform and the whole drawing state;
// the saved states stay.
void qb_canvas2d_reset(qb_js_canvas2d_surface *canvas);

// Transforms: each multiplies the current one on the right. A call with a number
// that is not finite does nothing. A transform that cannot be inverted is kept aside:
// while it is in force nothing is drawn and no path point is added.
void qb_canvas2d_translate(qb_js_canvas2d_surface *canvas, double x, double y);
void qb_canvas2d_scale(qb_js_canvas2d_surface *canvas, double x, double y);
void qb_canvas2d_rotate(qb_js_canvas2d_surface *canvas, double radians);
void qb_canvas2d_transform(qb_js_canvas2d_surface *canvas, qb_matrix2d m);
void qb_canvas2d_set_transform(qb_js_canvas2d_surface *canvas, qb_matrix2d m);
qb_matrix2d qb_canvas2d_get_transform(const qb_js_canvas2d_surface *canvas);

// Text: fills or strokes the text with its placement from the text keywords; a
// max_width above 0 and below the text's width narrows the text to it.
void qb_canvas2d_draw_text(qb_js_canvas2d_surface *canvas, const char *text, double x, double y, double max_width,
                           int stroke);

typedef struct qb_canvas_text_metrics {
  double width;
  double actual_left, actual_right, actual_ascent, actual_descent;
  double font_ascent, font_descent, em_ascent, em_descent;
  double hanging_baseline, alphabetic_baseline, ideographic_baseline;
} qb_canvas_text_metrics;

void qb_canvas2d_measure_text(qb_js_canvas2d_surface *canvas, const char *text, qb_canvas_text_metrics *out);

/* ---- Gradients, patterns and images ---------------------------------------------- */

typedef struct qb_canvas_color_stop {
  double offset;
  double rgba[4];
} qb_canvas_color_stop;

// A linear gradient from (c[0], c[1]) to (c[2], c[3]), or a radial one between the
// circles (c[0], c[1], c[2]) and (c[3], c[4], c[5]).
cairo_pattern_t *qb_canvas_gradient_new(int radial, const double c[6], const qb_canvas_color_stop *stops, int count);
// An image pattern: "no-repeat" paints the image once, any other repetition tiles it;
// `matrix` (or NULL) maps pattern space to user space.
cairo_pattern_t *qb_canvas_image_pattern_new(cairo_surface_t *image, const char *repetition, const qb_matrix2d *matrix);

// A new image surface holding a copy of a texture's pixels, or NULL.
cairo_surface_t *qb_canvas_surface_from_texture(qb_texture *texture);
// The surface of an image-cache entry with a texture (a new reference), or NULL. For a
// still image the copy is kept in the entry and given out again.
cairo_surface_t *qb_canvas_image_entry_surface(qb_image_entry *entry);

// drawImage with its numbers: 2 (dx, dy), 4 (dx, dy, dw, dh) or 8 (sx, sy, sw, sh, dx,
// dy, dw, dh); other counts use the largest form they hold. An image that is not
// origin-clean taints the canvas.
void qb_canvas2d_draw_image(qb_js_canvas2d_surface *canvas, cairo_surface_t *image, int origin_clean,
                            const double *numbers, int count);

/* ---- Pixel access -------------------------------------------------------------- */

// QB_CANVAS_TOO_LARGE when an ImageData of that size (sides of at least 1) would pass
// the limits, else QB_CANVAS_OK.
qb_canvas_status qb_canvas_image_data_check(int64_t width, int64_t height);
// A region of getImageData: negative sizes move the origin (sizes of 0 are left to the
// caller); QB_CANVAS_TOO_LARGE when a side or the byte size is beyond the limits.
qb_canvas_status qb_canvas_image_region(int64_t *x, int64_t *y, int64_t *width, int64_t *height);
// QB_CANVAS_TAINTED when the canvas is not origin-clean.
qb_canvas_status qb_canvas2d_readable(const qb_js_canvas2d_surface *canvas);
// Straight-alpha RGBA of a region (normalised as above) into out (width × height × 4
// bytes); pixels outside the canvas, or every pixel without a canvas, are 0.
void qb_canvas2d_read_pixels(qb_js_canvas2d_surface *canvas, int64_t x, int64_t y, int64_t width, int64_t height,
                             uint8_t *out);
// putImageData: replaces pixels with premultiplied RGBA of a width × height image at
// (dx, dy); `dirty` (x, y, width, height) or NULL for the whole image.
void qb_canvas2d_write_pixels(qb_js_canvas2d_surface *canvas, const uint8_t *rgba, int width, int height, int64_t dx,
                              int64_t dy, const int64_t *dirty);

/* ---- Encoding -------------------------------------------------------------------- */

// The PNG file of the canvas (NULL with *status set: tainted, or no memory).
GBytes *qb_canvas2d_encode_png(qb_js_canvas2d_surface *canvas, qb_canvas_status *status);
// "data:image/png;base64,…", "data:," when encoding fails; NULL when tainted.
char *qb_canvas2d_to_data_url(qb_js_canvas2d_surface *canvas, qb_canvas_status *status);

/* ---- ImageBitmap ----------------------------------------------------------------- */

typedef struct qb_js_image_bitmap qb_js_image_bitmap;

// Takes over `surface` (an ARGB32 image surface of width × height), charged to the
// budget. NULL with *status set when over budget; NULL with QB_CANVAS_OK for no
// surface or a side below 1.
qb_js_image_bitmap *qb_js_image_bitmap_new(qb_canvas_budget *budget, cairo_surface_t *surface, int origin_clean,
                                           qb_canvas_status *status);
// From straight-alpha RGBA rows of width × height pixels (length ≥ width × height × 4).
qb_js_image_bitmap *qb_js_image_bitmap_from_rgba(qb_canvas_budget *budget, const uint8_t *rgba, int width, int height,
                                                 qb_canvas_status *status);
// From the bytes of an image file (PNG, JPEG, GIF, WebP, …); NULL when it does not decode.
qb_js_image_bitmap *qb_js_image_bitmap_from_file_bytes(qb_canvas_budget *budget, const uint8_t *bytes, size_t length,
                                                       qb_canvas_status *status);
// A copy of the rectangle (sx, sy, sw, sh) of the source; outside it transparent.
// NULL with QB_CANVAS_TOO_LARGE for a negative side or one above 32767, NULL with
// QB_CANVAS_OK for a side of 0.
qb_js_image_bitmap *qb_js_image_bitmap_crop(qb_canvas_budget *budget, cairo_surface_t *source, int origin_clean,
                                            int64_t sx, int64_t sy, int64_t sw, int64_t sh, qb_canvas_status *status);
// A copy of the canvas's pixels; NULL without pixels.
qb_js_image_bitmap *qb_canvas2d_to_image_bitmap(qb_js_canvas2d_surface *canvas, qb_canvas_budget *budget,
                                                qb_canvas_status *status);
// Drops the pixels for good; the bitmap then gives no surface.
void qb_js_image_bitmap_close(qb_js_image_bitmap *bitmap);
void qb_js_image_bitmap_free(qb_js_image_bitmap *bitmap);
cairo_surface_t *qb_js_image_bitmap_surface(qb_js_image_bitmap *bitmap); // borrowed, NULL once closed
int qb_js_image_bitmap_width(const qb_js_image_bitmap *bitmap);
int qb_js_image_bitmap_height(const qb_js_image_bitmap *bitmap);
int qb_js_image_bitmap_origin_clean(const qb_js_image_bitmap *bitmap);

G_END_DECLS
