// Inline svg elements as images: the element's markup, completed with the
// namespace declarations and the reusable definitions of the whole document, is
// decoded once per state of the element and kept in the image cache while it is
// the element's latest state.
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "layout_internal.h"
#include "media_sources.h"
#include "qb_image.h"

namespace qb::layout {

namespace {

// The longest side an svg without its own size is rasterised at, at most four
// times its viewBox.
constexpr double kSvgRasterSide = 1024;

bool is_definition(const qb_node *node)
{
  static const char *const names[] = {"symbol", "linearGradient", "radialGradient", "clipPath",
                                      "mask",   "filter",         "pattern"};
  if (!is_element(node))
    return false;
  for (const char *name : names)
    if (!strcmp(node->name, name))
      return true;
  return false;
}

// Adds the SVG and XLink namespace declarations the HTML parser leaves out, so
// the markup stands as an SVG document of its own.
void declare_namespaces(GString *markup)
{
  const char *open = strstr(markup->str, "<svg");
  const char *close = open ? strchr(open, '>') : nullptr;
  if (!close)
    return;
  std::string_view start_tag(open, size_t(close - open));
  gssize at = open - markup->str + 4;
  std::string declarations;
  if (start_tag.find("xmlns=") == std::string_view::npos)
    declarations += " xmlns=\"http://www.w3.org/2000/svg\"";
  if (start_tag.find("xmlns:xlink") == std::string_view::npos)
    declarations += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  g_string_insert(markup, at, declarations.c_str());
}

// The definitions of the document in its current state, gathered once per state
// (a change serial names one state of one tree) for all its inline svg elements.
const std::string &document_defs(qb_node *root)
{
  static guint64 cached_serial = 0;
  static std::string cached;
  guint64 serial = qb_node_serial(root);
  if (serial != cached_serial) {
    GString *defs = g_string_new(nullptr);
    GHashTable *seen = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    qb_layout_svg_collect_defs(root, defs, seen, 0);
    g_hash_table_destroy(seen);
    cached.assign(defs->str, defs->len);
    g_string_free(defs, TRUE);
    cached_serial = serial;
  }
  return cached;
}

// The document's definitions go behind the svg start tag, so references to
// gradients or symbols of other svg elements of the page resolve.
void insert_document_defs(GString *markup, qb_node *svg)
{
  if (!svg->parent)
    return;
  const std::string &defs = document_defs(qb_node_root(svg));
  const char *close = strchr(markup->str, '>');
  if (defs.empty() || !close)
    return;
  g_string_insert(markup, close - markup->str + 1, ("<defs>" + defs + "</defs>").c_str());
}

// An svg sized by its container draws at the size layout gives it, often far
// above its viewBox's own: it is rasterised at a multiple of the viewBox so
// that the drawn image stays sharp.
void raster_size_from_viewbox(GString *markup, const qb_node *svg)
{
  double w = 0, h = 0;
  if (qb_element_get_attr(svg, "width") || qb_element_get_attr(svg, "height") || !qb_layout_svg_viewbox(svg, &w, &h))
    return;
  double scale = std::clamp(kSvgRasterSide / std::max(w, h), 1.0, 4.0);
  const char *open = strstr(markup->str, "<svg");
  if (!open)
    return;
  char size[96];
  g_snprintf(size, sizeof size, " width=\"%.2f\" height=\"%.2f\"", w * scale, h * scale);
  g_string_insert(markup, open - markup->str + 4, size);
}

qb_image_entry *decode_svg(qb_node *svg, const char *key)
{
  GString *markup = qb_layout_svg_markup(svg);
  declare_namespaces(markup);
  raster_size_from_viewbox(markup, svg);
  insert_document_defs(markup, svg);
  uint32_t width = 0, height = 0;
  qb_texture *texture =
      qb_image_decode_bytes(reinterpret_cast<const guint8 *>(markup->str), markup->len, &width, &height);
  g_string_free(markup, TRUE);
  if (!texture)
    return nullptr;
  return qb_image_cache_insert_loaded(context().images, key, texture, int32_t(width), int32_t(height));
}

// The key each inline svg element's image was last stored under, per cache. When the
// element shows a new state, the image of the old one can never be asked for again and
// leaves the cache; otherwise a script that changes an svg every frame would add an
// image per frame.
void forget_previous_state(qb_image_cache *cache, const qb_node *svg, const char *key)
{
  static std::map<std::pair<const qb_image_cache *, const qb_node *>, std::string> last_keys;
  std::string &last = last_keys[{cache, svg}];
  if (last == key)
    return;
  if (!last.empty())
    qb_image_cache_remove(cache, last.c_str());
  last = key;
}

} // namespace

void qb_layout_svg_collect_defs(const qb_node *node, GString *out, GHashTable *seen_ids, int depth)
{
  if (!node || depth >= kMaxTreeDepth)
    return;
  if (!is_definition(node)) {
    for (const qb_node *c = node->first_child; c; c = c->next_sibling)
      qb_layout_svg_collect_defs(c, out, seen_ids, depth + 1);
    return;
  }
  const char *id = qb_element_get_attr(node, "id");
  if (!id || !*id || g_hash_table_contains(seen_ids, id))
    return;
  g_hash_table_add(seen_ids, g_strdup(id));
  char *html = qb_node_outer_html(node);
  if (html)
    g_string_append(out, html);
  g_free(html);
}

char *qb_layout_inline_svg_key(qb_node *svg)
{
  // The page's definitions are part of the image: a gradient changed in another
  // svg element must not leave this one's cached image stale.
  // So is the painting the page's rules give its elements: a class changed on an
  // element around it changes the picture.
  size_t defs = std::hash<std::string>{}(document_defs(qb_node_root(svg)));
  return g_strdup_printf("qb-inline-svg:%" G_GUINT64_FORMAT "-%zx-%zx", qb_node_serial(svg), defs,
                         qb_layout_svg_painting_hash(svg));
}

bool qb_layout_svg_viewbox(const qb_node *svg, double *width, double *height)
{
  const char *p = qb_element_get_attr(svg, "viewBox");
  double v[4];
  for (int i = 0; p && i < 4; i++) {
    while (*p && (strchr(" \t\n\f\r", *p) || *p == ','))
      p++;
    char *end = nullptr;
    v[i] = g_ascii_strtod(p, &end);
    p = end == p ? nullptr : end;
  }
  if (!p || !(v[2] > 0) || !(v[3] > 0))
    return false;
  *width = v[2];
  *height = v[3];
  return true;
}

double qb_layout_svg_length_attr(const qb_node *svg, const char *name, double *percent)
{
  *percent = -1;
  const char *text = qb_element_get_attr(svg, name);
  if (!text)
    return -1;
  char *end = nullptr;
  double n = g_ascii_strtod(text, &end);
  if (end == text || !(n >= 0))
    return -1;
  while (*end == ' ')
    end++;
  if (!*end || !g_ascii_strcasecmp(end, "px"))
    return n;
  if (!g_ascii_strcasecmp(end, "em"))
    return 16 * n;
  if (!strcmp(end, "%"))
    *percent = n;
  return -1;
}

void qb_layout_inline_svg_image(qb_box *box, qb_node *svg)
{
  // The size it has without layout: its own absolute width and height, else its
  // viewBox's, else the default of replaced elements.
  double percent, vw = 300, vh = 150;
  qb_layout_svg_viewbox(svg, &vw, &vh);
  double w = qb_layout_svg_length_attr(svg, "width", &percent);
  double h = qb_layout_svg_length_attr(svg, "height", &percent);
  box->width = w >= 0 ? w : vw;
  box->height = h >= 0 ? h : vh;
  qb_image_cache *cache = context().images;
  if (!cache)
    return;
  // The key names this state of the element, so a cached image is never stale
  // for it and the markup is only made when the state is new.
  char *key = qb_layout_inline_svg_key(svg);
  qb_box_media *media = qb_layout_box_media(box);
  g_free(media->image_url);
  media->image_url = key;
  qb_image_entry *entry = qb_image_cache_peek(cache, key);
  if (!entry)
    entry = decode_svg(svg, key);
  // After the new state is stored, so it never takes over the record of the old one,
  // which boxes of the tree still shown point at.
  forget_previous_state(cache, svg, key);
  if (entry)
    media->image_entry = entry;
}

} // namespace qb::layout
