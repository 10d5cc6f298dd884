// Gradient and pattern objects, their conversion into paints, the resolution of image
// sources (ImageBitmaps, canvases, img and video elements) with their origin check,
// and drawImage.
#include "canvas_js.h"
#include "dom/nodes/node_wrap.h"

#include "qb_paint.h"
#include "qb_url.h"

#include <js/Array.h>

#include <cstring>

namespace qb::canvas_js {

namespace {

// addColorStop appends one stop a call; a list keeps at most this many, so a script's
// array of a billion holes costs nothing.
constexpr int32_t kMaxStops = 4096;

// The numbers of the two kinds of gradient objects.
const char *const kLinearPoints[] = {"_x0", "_y0", "_x1", "_y1"};
const char *const kRadialCircles[] = {"_x0", "_y0", "_r0", "_x1", "_y1", "_r1"};

bool is_array(JSContext *cx, JS::HandleValue value)
{
  bool array = false;
  return value.isObject() && JS::IsArrayObject(cx, value, &array) && array;
}

// Same origin as the document, a data: image, or a cross-origin one the server let
// this page read: the img asked for it (crossorigin) and the answer named the page's
// origin or "*".
bool image_origin_clean(qb_js *page, const qb_node *img, const qb_image_entry *entry)
{
  const char *url = entry->response_url ? entry->response_url : entry->url;
  if (!url || g_str_has_prefix(url, "data:") || !strstr(url, "://"))
    return true;
  if (qb_url_same_origin(page->document_url.c_str(), url))
    return true;
  const char *allowed = entry->cors_allow_origin;
  if (!qb_element_get_attr(img, "crossorigin") || !allowed)
    return false;
  if (strcmp(allowed, "*") == 0)
    return true;
  char *origin = qb_url_origin_from(page->document_url.c_str());
  const bool match = origin && g_ascii_strcasecmp(origin, allowed) == 0;
  g_free(origin);
  return match;
}

// The loaded image of an img element, at its natural size.
bool img_source(qb_js *page, qb_node *img, ImageSource *out)
{
  const char *src = qb_element_get_attr(img, "src");
  if (!page->images || !src || !*src)
    return false;
  char *url = qb_url_resolve(page->document_url.empty() ? nullptr : page->document_url.c_str(), src);
  qb_image_entry *entry = url ? qb_image_cache_peek(page->images, url) : nullptr;
  g_free(url);
  if (!entry || !entry->loaded || !entry->texture)
    return false;
  qb_image_cache_want_size(page->images, entry, 0, 0);
  qb_image_cache_touch(page->images, entry);
  out->surface = qb_canvas_image_entry_surface(entry);
  out->clean = image_origin_clean(page, img, entry);
  return out->surface != nullptr;
}

// A video's poster image (a frame of the running video is never given).
bool video_source(qb_js *page, qb_node *video, ImageSource *out)
{
  qb_box *box = page->layout_root ? qb_paint_find_box_for_node(page->layout_root, video) : nullptr;
  const qb_box_poster *poster = box && box->media ? box->media->poster : nullptr;
  if (!poster)
    return false;
  if (poster->entry && poster->entry->texture) {
    out->surface = qb_canvas_image_entry_surface(poster->entry);
    out->clean = image_origin_clean(page, video, poster->entry);
  } else if (poster->texture) {
    out->surface = qb_canvas_surface_from_texture(static_cast<qb_texture *>(poster->texture));
    out->clean = false; // where it came from is not known
  }
  return out->surface != nullptr;
}

// The colour stops of a gradient object's `_stops`.
std::vector<qb_canvas_color_stop> read_stops(JSContext *cx, Convert &convert, JS::HandleObject style)
{
  std::vector<qb_canvas_color_stop> stops;
  JS::RootedValue list(cx, convert.property(style, "_stops"));
  if (!is_array(cx, list))
    return stops;
  JS::RootedObject array(cx, &list.toObject());
  JS::RootedValue length(cx, convert.property(array, "length"));
  const int32_t n = std::min(convert.int32(length), kMaxStops);
  JS::RootedValue item(cx);
  for (int32_t i = 0; i < n && !convert.stopped(); i++) {
    item = convert.element(array, uint32_t(i));
    if (!item.isObject())
      continue;
    JS::RootedObject stop(cx, &item.toObject());
    stops.push_back({convert.number_property(stop, "pos"),
                     {convert.number_property(stop, "r"), convert.number_property(stop, "g"),
                      convert.number_property(stop, "b"), convert.number_property(stop, "a", 1)}});
  }
  return stops;
}

cairo_pattern_t *gradient_pattern(JSContext *cx, Convert &convert, JS::HandleObject style, bool radial)
{
  double c[6] = {0, 0, 0, 0, 0, 0};
  const int count = radial ? 6 : 4;
  for (int i = 0; i < count; i++)
    c[i] = convert.number_property(style, radial ? kRadialCircles[i] : kLinearPoints[i]);
  std::vector<qb_canvas_color_stop> stops = read_stops(cx, convert, style);
  return qb_canvas_gradient_new(radial, c, stops.data(), int(stops.size()));
}

cairo_pattern_t *image_pattern(JSContext *cx, Convert &convert, qb_js *page, JS::HandleObject style, bool *clean)
{
  JS::RootedValue image(cx, convert.property(style, "_node"));
  ImageSource source;
  if (!image_source_surface(cx, page, image, &source))
    return nullptr;
  *clean = source.clean;
  JS::RootedValue repetition(cx, convert.property(style, "_rep"));
  const std::string rep = convert.string(repetition).value_or("repeat");
  JS::RootedValue list(cx, convert.property(style, "_matrix"));
  std::optional<qb_matrix2d> matrix;
  if (is_array(cx, list)) {
    JS::RootedObject array(cx, &list.toObject());
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    double m[6];
    JS::RootedValue item(cx);
    for (uint32_t i = 0; i < 6; i++) {
      item = convert.element(array, i);
      m[i] = convert.number(item, identity[i]);
    }
    matrix = qb_matrix2d{m[0], m[1], m[2], m[3], m[4], m[5]};
  }
  return qb_canvas_image_pattern_new(source.surface, rep.c_str(), matrix ? &*matrix : nullptr);
}

bool add_color_stop(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 2 || !args.thisv().isObject())
    return true;
  Convert convert(cx);
  const double offset = convert.number(args[0]);
  std::optional<std::string> color = convert.text(args[1]);
  double rgba[4];
  if (convert.stopped())
    return false;
  if (!color || !qb_canvas_parse_color(color->c_str(), rgba))
    return true;
  JS::RootedObject gradient(cx, &args.thisv().toObject());
  JS::RootedValue list(cx);
  if (!JS_GetProperty(cx, gradient, "_stops", &list))
    return false;
  if (!is_array(cx, list)) {
    JSObject *array = JS::NewArrayObject(cx, 0);
    if (!array)
      return false;
    list.setObject(*array);
    if (!JS_SetProperty(cx, gradient, "_stops", list))
      return false;
  }
  JS::RootedObject stops(cx, &list.toObject());
  JS::RootedObject stop(cx, JS_NewPlainObject(cx));
  uint32_t length = 0;
  return stop && JS_DefineProperty(cx, stop, "pos", offset, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, stop, "r", rgba[0], JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, stop, "g", rgba[1], JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, stop, "b", rgba[2], JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, stop, "a", rgba[3], JSPROP_ENUMERATE) && JS::GetArrayLength(cx, stops, &length) &&
         JS_SetElement(cx, stops, length, stop);
}

bool new_gradient(JSContext *cx, unsigned argc, JS::Value *vp, bool radial)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const unsigned count = radial ? 6 : 4;
  args.rval().setNull();
  if (args.length() < count)
    return true;
  Convert convert(cx);
  double c[6];
  for (unsigned i = 0; i < count; i++)
    c[i] = convert.number(args[i]);
  if (convert.stopped())
    return false;
  JS::RootedObject gradient(cx, JS_NewPlainObject(cx));
  if (!gradient)
    return false;
  JS::RootedValue type(cx);
  JS::RootedObject stops(cx, JS::NewArrayObject(cx, 0));
  if (!stops || !qb::js::set_string(cx, &type, radial ? "radial" : "linear") ||
      !JS_DefineProperty(cx, gradient, "_type", type, JSPROP_ENUMERATE))
    return false;
  for (unsigned i = 0; i < count; i++)
    if (!JS_DefineProperty(cx, gradient, radial ? kRadialCircles[i] : kLinearPoints[i], c[i], JSPROP_ENUMERATE))
      return false;
  if (!JS_DefineProperty(cx, gradient, "_stops", stops, JSPROP_ENUMERATE) ||
      !define_method(cx, gradient, "addColorStop", add_color_stop, 2))
    return false;
  args.rval().setObject(*gradient);
  return true;
}

} // namespace

ImageSource::~ImageSource()
{
  if (surface)
    cairo_surface_destroy(surface);
}

bool image_source_surface(JSContext *cx, qb_js *page, JS::HandleValue value, ImageSource *out)
{
  if (!page || !value.isObject())
    return false;
  if (qb_js_image_bitmap *bitmap = image_bitmap_of(value)) {
    if (cairo_surface_t *surface = qb_js_image_bitmap_surface(bitmap)) {
      out->surface = cairo_surface_reference(surface);
      out->clean = qb_js_image_bitmap_origin_clean(bitmap);
    }
  } else {
    qb_node *element = qb::js::node_of_value(page, value);
    if (!element)
      element = element_of_context(cx, page, value);
    if (!element || !element->name)
      return false;
    if (qb_node_is_element_named(element, "canvas")) {
      if (qb_js_canvas2d_surface *canvas = qb_canvas_table_peek(page_table(page), element)) {
        out->surface = cairo_surface_reference(qb_canvas2d_surface(canvas));
        out->clean = qb_canvas2d_origin_clean(canvas);
      } else if (qb_canvas_table_context(page_table(page), element) == QB_CANVAS_CONTEXT_WEBGL) {
        // A WebGL canvas gives its current picture (it never holds cross-origin pixels).
        if (cairo_surface_t *picture = qb_js_canvas_surface(page, element))
          out->surface = cairo_surface_reference(picture);
      }
    } else if (qb_node_is_element_named(element, "img")) {
      img_source(page, element, out);
    } else if (qb_node_is_element_named(element, "video")) {
      video_source(page, element, out);
    }
  }
  if (!out->surface)
    return false;
  out->width = cairo_image_surface_get_width(out->surface);
  out->height = cairo_image_surface_get_height(out->surface);
  return true;
}

namespace {

std::optional<std::string> style_type(JSContext *cx, Convert &convert, JS::HandleValue style)
{
  if (!style.isObject())
    return std::nullopt;
  JS::RootedObject object(cx, &style.toObject());
  JS::RootedValue type_value(cx, convert.property(object, "_type"));
  return convert.string(type_value);
}

} // namespace

bool is_style_object(JSContext *cx, Convert &convert, JS::HandleValue style)
{
  std::optional<std::string> type = style_type(cx, convert, style);
  return type && (*type == "linear" || *type == "radial" || *type == "pattern");
}

cairo_pattern_t *style_to_pattern(JSContext *cx, Convert &convert, qb_js *page, JS::HandleValue style, bool *clean)
{
  *clean = true;
  std::optional<std::string> type = style_type(cx, convert, style);
  if (!type)
    return nullptr;
  JS::RootedObject object(cx, &style.toObject());
  if (*type == "linear" || *type == "radial")
    return gradient_pattern(cx, convert, object, *type == "radial");
  if (*type == "pattern")
    return image_pattern(cx, convert, page, object, clean);
  return nullptr;
}

bool create_linear_gradient(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return new_gradient(cx, argc, vp, false);
}

bool create_radial_gradient(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return new_gradient(cx, argc, vp, true);
}

bool create_pattern(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  if (args.length() < 1 || !args[0].isObject())
    return true;
  {
    ImageSource source; // only whether it resolves: the pattern keeps the image, not its pixels
    if (!image_source_surface(cx, qb::js::current_page(cx), args[0], &source))
      return true;
  }
  JS::RootedValue repetition(cx);
  if (args.length() >= 2 && args[1].isString() && JS_GetStringLength(args[1].toString()) > 0)
    repetition = args[1];
  else if (!qb::js::set_string(cx, &repetition, "repeat"))
    return false;
  JS::RootedObject pattern(cx, JS_NewPlainObject(cx));
  JS::RootedValue type(cx);
  if (!pattern || !qb::js::set_string(cx, &type, "pattern") ||
      !JS_DefineProperty(cx, pattern, "_type", type, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, pattern, "_node", args[0], JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, pattern, "_rep", repetition, JSPROP_ENUMERATE))
    return false;
  args.rval().setObject(*pattern);
  return true;
}

bool draw_image(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 3 || !args.thisv().isObject())
    return true;
  ImageSource source;
  if (!image_source_surface(cx, qb::js::current_page(cx), args[0], &source))
    return true;
  const unsigned count = args.length() >= 9 ? 8 : args.length() >= 5 ? 4 : 2;
  Convert convert(cx);
  double numbers[8];
  for (unsigned i = 0; i < count; i++)
    numbers[i] = convert.number(args[i + 1]);
  JS::RootedObject context(cx, &args.thisv().toObject());
  StepState step;
  read_step_state(cx, convert, context, &step);
  CanvasRef ref;
  if (convert.stopped() || !canvas_of_context(cx, args.thisv(), &ref))
    return false;
  if (!ref.canvas)
    return true;
  apply_step_state(ref.canvas, step);
  qb_canvas2d_draw_image(ref.canvas, source.surface, source.clean, numbers, int(count));
  note_pixels_changed(ref.page);
  return true;
}

} // namespace qb::canvas_js
