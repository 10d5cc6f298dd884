// The layout entry: records the inputs of one build in the module's context,
// builds the box tree, lays it out, applies relative offsets and places the
// absolutely and fixed positioned boxes.
#include <string.h>

#include "generated_content.h"
#include "layout_internal.h"
#include "qb_form.h"

namespace qb::layout {

qb_layout_context &context()
{
  static qb_layout_context ctx;
  return ctx;
}

int &container_query_flag()
{
  static thread_local int flag = 0;
  return flag;
}

namespace {

bool focus_is_editable(const qb_node *focused)
{
  // Inputs and textareas return false even when they carry contenteditable; strcmp is
  // case-sensitive, so only lowercase names match.
  if (!is_element(focused) || !strcmp(focused->name, "input") || !strcmp(focused->name, "textarea"))
    return false;
  const char *ce = qb_element_get_attr(focused, "contenteditable");
  return ce && qb_ce_attr_enables(ce);
}

// The pending settings outlive the context: a setter stores one before a build, and the next
// BuildScope takes it.
const qb_node *&pending_caret_node()
{
  static const qb_node *node = nullptr;
  return node;
}

bool &pending_without_lines()
{
  static bool without = false;
  return without;
}

double &pending_zoom()
{
  static double zoom = 1;
  return zoom;
}

} // namespace

BuildScope::BuildScope(qb_node *root, GHashTable *styles, qb_node *focused, guint64 caret_start, guint64 caret_end,
                       qb_image_cache *images, const char *base_url)
{
  qb_layout_context &ctx = context();
  ctx.focused = focused;
  ctx.focus_is_editable = focus_is_editable(focused) ? 1 : 0;
  ctx.caret_start = caret_start;
  ctx.caret_end = caret_end;
  // Each pending setting goes back to its default as it is taken, so it holds for one build and
  // must be set again before the next.
  ctx.caret_node = pending_caret_node();
  pending_caret_node() = nullptr;
  ctx.without_lines = pending_without_lines() ? 1 : 0;
  pending_without_lines() = false;
  ctx.zoom = pending_zoom();
  pending_zoom() = 1;
  ctx.images = images;
  ctx.base_url = base_url;
  ctx.styles = styles;
  // The quirks flag is read from the topmost node, so building from an inner element still follows
  // its document's mode.
  ctx.quirks = root && (qb_node_root(root)->flags & QB_NODE_QUIRKS) ? 1 : 0;
  // Points into this scope object, so the list is valid only while the scope lives.
  ctx.out_of_flow = &out_of_flow_;
  ctx.block_descendants = g_hash_table_new(g_direct_hash, g_direct_equal);
  ctx.white_space = g_hash_table_new(g_direct_hash, g_direct_equal);
  container_query_flag() = 0;
  qb_css_set_container_dims(0, 0);
}

BuildScope::~BuildScope()
{
  qb_layout_context &ctx = context();
  ctx.out_of_flow = nullptr;
  // The tables are destroyed before the context is reset, since the reset overwrites the only
  // pointers to them.
  g_hash_table_destroy(ctx.block_descendants);
  g_hash_table_destroy(ctx.white_space);
  qb_layout_counters_clear();
  ctx = qb_layout_context{};
}

} // namespace qb::layout

void qb_layout_set_caret_node(const qb_node *text_node)
{
  qb::layout::pending_caret_node() = text_node;
}

void qb_layout_set_zoom(double zoom)
{
  // Zero, negative and NaN zooms all fail the comparison and become 1.
  qb::layout::pending_zoom() = zoom > 0 ? zoom : 1;
}

void qb_layout_set_without_lines(gboolean without)
{
  qb::layout::pending_without_lines() = without != FALSE;
}

qb_box *qb_layout_build(qb_node *root, GHashTable *styles, qb_node *focused, guint64 caret_start, guint64 caret_end,
                        qb_image_cache *images, double width, const char *base_url)
{
  using namespace qb::layout;
  BuildScope scope(root, styles, focused, caret_start, caret_end, images, base_url);
  qb_layout_counters_prepass(root, styles);
  // A null root yields a null box, yet the scope has already used up the pending settings.
  qb_box *box = root ? build_element_box_guarded(root, styles) : nullptr;
  if (box) {
    box->x = 0;
    box->y = 0;
    qb_layout_block(box, nullptr, width);
    // Runs after the block layout because vertical percentages refer to box->height, which is
    // known only then.
    qb_layout_apply_relative(box, width, box->height);
    // Comes last: the set-aside boxes take their percentages from containing boxes that must
    // already have their sizes.
    place_out_of_flow(box, width);
  }
  return box;
}
