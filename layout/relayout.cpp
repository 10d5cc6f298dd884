// The relayout driver: meta viewport, viewport and focus, computed styles,
// zoom, layout, and a second pass when container queries need the sizes of
// their containers.
#include <algorithm>
#include <string.h>

#include "box_walk.h"
#include "layout_internal.h"
#include "qb_anim.h"
#include "qb_css_match.h"
#include "qb_font.h"
#include "qb_layout.h"
#include "qb_render.h"
#include "qb_style.h"
#include "qb_tree_walk.h"
#include "qb_url.h"

namespace {

using qb::layout::Walk;
using qb::layout::walk_boxes;

bool is_viewport_meta(const qb_node *n)
{
  if (!qb::layout::tag_is(n, "meta"))
    return false;
  const char *name = qb_element_get_attr(n, "name");
  return name && !g_ascii_strcasecmp(name, "viewport");
}

// The meta width of one "width=..." piece; -1 when the piece says nothing.
double width_piece(char *piece, bool &done)
{
  char *eq = strchr(g_strstrip(piece), '=');
  if (!eq)
    return -1;
  *eq = 0;
  char *name = g_strstrip(piece), *value = g_strstrip(eq + 1);
  if (g_ascii_strcasecmp(name, "width") != 0)
    return -1;
  if (!g_ascii_strcasecmp(value, "device-width")) {
    done = true;
    return 0;
  }
  char *end = nullptr;
  double w = g_ascii_strtod(value, &end);
  if (end == value || w < 320 || w > 4096)
    return -1;
  done = true;
  return w;
}

// Every pass: the document's web fonts by their internal names, and the zoom.
qb_box *layout_pass(const qb_render_request *r, GHashTable *styles, double width)
{
  qb_font_apply_to_styles(r->fonts, styles);
  qb::layout::apply_zoom(styles, r->zoom);
  qb_layout_set_zoom(r->zoom);
  qb_layout_set_caret_node(r->caret_node);
  return qb_layout_build(r->root, styles, r->focused, r->caret_start, r->caret_end, r->images, width, r->base_url);
}

void request_fonts(const qb_render_request *r, const qb_css_stylesheet *sheet)
{
  for (guint i = 0; sheet && sheet->font_faces && i < sheet->font_faces->len; i++) {
    const auto &face = g_array_index(sheet->font_faces, qb_css_font_face, i);
    if (!face.family || !*face.family || !face.src_url || !*face.src_url)
      continue;
    char *url = r->font_rewrite ? r->font_rewrite(face.src_url, r->user_data) : qb_url_resolve(r->base_url, face.src_url);
    if (url && (!r->font_filter || r->font_filter(url, r->user_data)))
      qb_font_request(r->fonts, face.family, url, r->base_url);
    g_free(url);
  }
}

// The request's own styles when they were computed for the viewport this layout uses;
// NULL (and the styles freed) when they were not.
GHashTable *precomputed_styles(const qb_render_request *r, double width)
{
  if (!r->styles)
    return nullptr;
  if (width == r->layout_width && !r->focused)
    return r->styles;
  g_hash_table_destroy(r->styles);
  return nullptr;
}

bool any_container_rules(const qb_render_request *r)
{
  for (guint32 i = 0; i < r->sheet_count; i++)
    if (r->sheets[i] && qb_css_stylesheet_has_container_rules(r->sheets[i]))
      return true;
  return false;
}

} // namespace

qb_node *qb_render_find_meta_viewport(qb_node *node)
{
  qb_node *found = nullptr;
  qb::walk_subtree(node, qb::layout::kMaxTreeDepth, [&](qb_node *n, int) {
    if (!is_viewport_meta(n))
      return qb::WalkStep::descend;
    found = n;
    return qb::WalkStep::stop;
  });
  return found;
}

double qb_render_meta_viewport_width(const char *content)
{
  if (!content || !*content)
    return 0;
  gchar **pieces = g_strsplit_set(content, ",;", -1);
  double width = 0;
  bool done = false;
  for (int i = 0; pieces[i] && !done; i++) {
    double w = width_piece(pieces[i], done);
    if (done)
      width = w;
  }
  g_strfreev(pieces);
  return width;
}

void qb_render_apply_fonts_and_animations(const qb_render_request *r, GHashTable *styles)
{
  if (!r || !styles)
    return;
  if (r->anim) {
    for (guint32 i = 0; i < r->sheet_count; i++)
      qb_anim_load_from_stylesheet(r->anim, r->sheets[i]);
    gint64 now = g_get_monotonic_time();
    GHashTableIter it;
    gpointer element, style;
    g_hash_table_iter_init(&it, styles);
    while (g_hash_table_iter_next(&it, &element, &style))
      qb_anim_observe(r->anim, static_cast<qb_node *>(element), static_cast<const qb_style *>(style), now);
    qb_anim_prune(r->anim, styles);
  }
  if (r->fonts && qb_font_available())
    for (guint32 i = 0; i < r->sheet_count; i++)
      request_fonts(r, r->sheets[i]);
}

void qb_render_collect_containers(qb_box *root, GHashTable *map)
{
  walk_boxes(root, Walk::Children, [&](qb_box *b) {
    const char *type = qb_style_keyword(b->style, QB_CSS_PROP_CONTAINER_TYPE);
    if (b->node && type && g_ascii_strcasecmp(type, "normal") != 0)
      qb_css_container_map_add(map, b->node, type, qb_style_keyword(b->style, QB_CSS_PROP_CONTAINER_NAME), b->width,
                               b->height);
    return false;
  });
}

GHashTable *qb_render_relayout(const qb_render_request *r, qb_box **out_root)
{
  if (!out_root)
    return nullptr;
  *out_root = nullptr;
  if (!r)
    return nullptr;
  qb_node *meta = is_viewport_meta(r->root) ? r->root : nullptr;
  for (qb_node *c = r->root ? r->root->first_child : nullptr; c && !meta; c = c->next_sibling)
    meta = qb_render_find_meta_viewport(c);
  double width =
      std::max(qb_render_meta_viewport_width(meta ? qb_element_get_attr(meta, "content") : nullptr), r->layout_width);
  qb_css_set_viewport(width, r->viewport_height);
  qb_css_set_focus_node(r->focused);
  auto **sheets = r->sheets;
  int count = int(r->sheet_count);
  GHashTable *styles = precomputed_styles(r, width);
  if (!styles)
    styles = qb_css_compute(r->root, sheets, count);
  qb_box *root = layout_pass(r, styles, width);
  GHashTable *containers = qb_css_container_map_new();
  if (any_container_rules(r))
    qb_render_collect_containers(root, containers);
  if (g_hash_table_size(containers) > 0) {
    qb_css_set_container_map(containers);
    GHashTable *second = qb_css_compute(r->root, sheets, count);
    qb_css_set_container_map(nullptr);
    qb_box *second_root = layout_pass(r, second, width);
    qb_box_free(root);
    g_hash_table_destroy(styles);
    root = second_root;
    styles = second;
  }
  g_hash_table_destroy(containers);
  // NB: only the styles that survive are shown to the animation runtime and the font
  // loader: the first pass of a container-query page must not start transitions.
  qb_render_apply_fonts_and_animations(r, styles);
  qb_css_set_focus_node(nullptr);
  // FIXME: the style table and the box tree go to the page's script host
  // (style table, then layout root) once the script host lands; without a
  // host there is nothing to hand over.
  *out_root = root;
  return styles;
}
