// Keeping a tab's layout current: parse once, collect the style sheets, style and lay
// out at the viewport width, start image loads and size the drawing area; the text
// view for documents that are not rendered; the deferred relayout.
#include "input/input_rules.h"
#include "qb_config.h"
#include "qb_debug_log.h"
#include "qb_form.h"
#include "qb_js.h"
#include "qb_render.h"
#include "window/features/window_features.h"
#include "window/input/window_page_input.h"

#include <cmath>
#include <cstdio>

namespace {

// A width change smaller than this reuses the layout (a scroll bar appearing).
constexpr double kRelayoutWidthSlack = 16;
constexpr double kMinViewHeight = 100;
// A tab that is not shown draws no frames: its script changes reach its title this
// long after them.
constexpr guint kHiddenRelayoutMs = 100;

bool profile_enabled()
{
  static const bool enabled = g_getenv("QB_PROFILE") != nullptr;
  return enabled;
}

double ms_between(gint64 from, gint64 to)
{
  return static_cast<double>(to - from) / 1000.0;
}

// The page's visible height: the scrolled window's page size, else its height, else
// the drawing area's, else three quarters of the width.
double viewport_height(qb_window *tab, double width)
{
  if (tab->vadjustment && gtk_adjustment_get_page_size(tab->vadjustment) > kMinViewHeight)
    return gtk_adjustment_get_page_size(tab->vadjustment);
  GtkWidget *scroller = tab->drawing_area ? gtk_widget_get_ancestor(tab->drawing_area, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  if (scroller && gtk_widget_get_height(scroller) > kMinViewHeight)
    return gtk_widget_get_height(scroller);
  if (tab->drawing_area && gtk_widget_get_height(tab->drawing_area) > kMinViewHeight)
    return gtk_widget_get_height(tab->drawing_area);
  return width * 0.75;
}

void size_drawing_area(qb_window *tab, double width)
{
  if (!tab->drawing_area || !tab->box_root)
    return;
  double w = 0, h = 0;
  qb_window_page_extent(tab, &w, &h);
  int width_request = static_cast<int>(w + 0.5) > static_cast<int>(width) ? static_cast<int>(w + 0.5) : -1;
  gtk_widget_set_size_request(tab->drawing_area, width_request, static_cast<int>(h + 32));
  if (g_getenv("QB_LAYOUT_DEBUG"))
    g_warning("layout: vp=%.0f ext=%.0fx%.0f root=%.0fx%.0f", width, w, h, tab->box_root->width,
              tab->box_root->height);
}

// What a new layout changes in the widgets: the title and tab label, the video widgets
// and the drawing area's size.
void update_widgets(qb_window *tab, double width)
{
  qb_window_update_title(tab);
  qb_window_attach_videos(tab);
  size_drawing_area(tab, width);
}

gboolean on_widgets_after_frame(gpointer id)
{
  if (qb_window *tab = qb_window_for_id(GPOINTER_TO_UINT(id))) {
    tab->widgets_after_layout = 0;
    if (tab->box_root)
      update_widgets(tab, tab->last_layout_width);
  }
  return G_SOURCE_REMOVE;
}

// NB: GTK allows no widget changes while it draws a frame (a title changed then left
// the header bar blank until the next navigation): they wait until the frame is done.
void update_widgets_after_frame(qb_window *tab)
{
  if (!tab->widgets_after_layout)
    tab->widgets_after_layout = qb_window_after_frame(on_widgets_after_frame, GUINT_TO_POINTER(tab->id));
}

GHashTable *lay_out(qb_window *tab, double width, guint *sheet_count)
{
  GPtrArray *sheets = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_css_stylesheet_free));
  qb_window_collect_stylesheets(tab, sheets);
  char *base = qb_window_document_base(tab);
  qb_render_request request{};
  request.root = tab->dom;
  request.sheets = reinterpret_cast<qb_css_stylesheet **>(sheets->pdata);
  request.sheet_count = sheets->len;
  request.layout_width = width;
  request.viewport_height = viewport_height(tab, width);
  request.zoom = tab->zoom;
  request.images = tab->image_cache;
  request.js = tab->js;
  request.base_url = base;
  request.focused = qb_window_ringed_focus(tab);
  request.caret_start = tab->caret_start;
  request.caret_end = tab->caret_end;
  request.caret_node = qb_editable_caret_text_node(tab->focused, &request.caret_start, &request.caret_end);
  request.font_filter = qb_window_font_allowed;
  request.user_data = tab;
  request.anim = qb_window_anim(tab);
  request.fonts = qb_window_fonts(tab);
  guint32 serial = tab->document_serial;
  qb_box *root = tab->box_root;
  GHashTable *styles = qb_render_relayout(&request, &root);
  // NB: scripts that the layout runs pump the main loop, where the document may be torn
  // down (a navigation completing): the boxes of that document are not kept.
  if (tab->document_serial != serial) {
    qb_box_free(root);
    g_clear_pointer(&styles, g_hash_table_destroy);
    g_free(base);
    g_ptr_array_unref(sheets);
    return nullptr;
  }
  tab->box_root = root;
  qb_window_note_fixed_boxes(tab);
  qb_window_anim_start_clock(tab);
  *sheet_count = sheets->len;
  g_free(base);
  if (tab->layout_sheets)
    g_ptr_array_unref(tab->layout_sheets);
  tab->layout_sheets = sheets;
  return styles;
}

gboolean relayout_timeout(gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  tab->relayout_timer = 0;
  qb_window_follow_script_focus(tab); // a timer's script may have moved it
  // The next layout takes in every change made so far; the page reports the next one.
  qb_js_consume_mutated(tab->js);
  qb_window_drop_layout(tab);
  qb_window_queue_draw(tab);
  qb_window_update_title(tab);
  return G_SOURCE_REMOVE;
}

void set_text_view(qb_window *tab, const char *text)
{
  if (tab->text_view)
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(tab->text_view)), text ? text : "", -1);
}

void show_page(qb_window *tab, const char *name)
{
  if (tab->content_stack)
    gtk_stack_set_visible_child_name(GTK_STACK(tab->content_stack), name);
}

char *text_of_view(qb_window *tab)
{
  if (tab->view_mode == QB_VIEW_DOM_DUMP) {
    qb_node *fresh = qb_html_parse(tab->doc_bytes, static_cast<gssize>(tab->doc_len));
    GString *dump = qb_node_dump(fresh);
    qb_node_free(fresh);
    return dump ? g_string_free(dump, FALSE) : g_strdup("");
  }
  if (tab->view_mode == QB_VIEW_BOX_DUMP) {
    qb_window_ensure_layout(tab, qb_window_layout_width());
    GString *dump = qb_box_dump(tab->box_root);
    return dump ? g_string_free(dump, FALSE) : g_strdup("");
  }
  char *text = qb_html_decode_body(tab->doc_bytes, tab->doc_len);
  return text ? text : g_strdup("");
}

} // namespace

double qb_window_layout_width(void)
{
  const qb_config *config = qb_config_get();
  return config && config->layout_viewport_px > 0 ? config->layout_viewport_px : 1000;
}

double qb_layout_viewport(void)
{
  return qb_window_layout_width();
}

void qb_window_ensure_layout(qb_window *tab, double width)
{
  if (!tab || !tab->doc_bytes)
    return;
  if (tab->box_root && tab->dom && !tab->needs_relayout && std::fabs(width - tab->last_layout_width) < kRelayoutWidthSlack)
    return;
  gint64 t0 = g_get_monotonic_time();
  qb_window_drop_layout(tab);
  gint64 t1 = g_get_monotonic_time();
  bool parsed = !tab->dom;
  if (parsed) {
    tab->dom = qb_html_parse(tab->doc_bytes, static_cast<gssize>(tab->doc_len));
    if (!tab->dom) // markup past the parse limits (qb_dom.h) shows as an empty page
      tab->dom = qb_node_new_document();
    qb_window_adopt_head_policies(tab);
  }
  gint64 t2 = g_get_monotonic_time();
  // Every sheet the layout may meet is asked for first, so collecting them below only
  // reads what has arrived and never waits for the network.
  qb_window_fetch_linked_stylesheets(tab);
  gint64 t3 = g_get_monotonic_time();
  // This layout takes in every change the page has made so far.
  qb_js_consume_mutated(tab->js);
  guint sheet_count = 0;
  guint32 serial = tab->document_serial;
  GHashTable *style_table = lay_out(tab, width, &sheet_count);
  if (tab->document_serial != serial)
    return; // the next document is laid out on its own
  tab->style_table = style_table;
  qb_window_give_js_layout(tab);
  // The new boxes show the page's selection.
  qb_window_selection_from_js(tab);
  gint64 t4 = g_get_monotonic_time();
  if (tab->box_root && tab->image_cache)
    qb_window_load_visible_images(tab);
  qb_window_note_animated_images(tab);
  if (tab->drawing)
    update_widgets_after_frame(tab);
  else
    update_widgets(tab, width);
  tab->needs_relayout = 0;
  tab->layout_us = g_get_monotonic_time() - t0;
  tab->last_layout_width = width;
  guint styles = tab->style_table ? g_hash_table_size(tab->style_table) : 0;
  gint64 now = g_get_monotonic_time();
  qb_debug_log_emit(QB_DLOG_RENDER, "layout", "vp=%.0f styles=%u sheets=%u parse=%.1fms%s render=%.1fms total=%.1fms",
                    width, styles, sheet_count, ms_between(t1, t2), parsed ? "" : "(cached)", ms_between(t3, t4),
                    ms_between(t0, now));
  if (profile_enabled())
    fprintf(stderr, "[profile] render vp=%.0f styles=%u sheets=%u free=%.1fms parse=%.1fms%s render=%.1fms total=%.1fms\n",
            width, styles, sheet_count, ms_between(t0, t1), ms_between(t1, t2), parsed ? "" : "(cached)",
            ms_between(t3, t4), ms_between(t0, now));
}

void qb_window_render(qb_window *tab)
{
  if (tab->pdf) {
    show_page(tab, "render");
    qb_window_queue_draw(tab);
    return;
  }
  if (!tab->doc_bytes) {
    set_text_view(tab, "");
    return;
  }
  if (qb_content_type_is_html_like(tab->content_type) && tab->view_mode == QB_VIEW_RENDERED) {
    show_page(tab, "render");
    qb_window_queue_draw(tab);
    return;
  }
  show_page(tab, "text");
  char *text = text_of_view(tab);
  set_text_view(tab, text);
  g_free(text);
}

void qb_window_arm_relayout(qb_window *tab, guint delay_ms)
{
  if (!tab->relayout_timer)
    tab->relayout_timer = g_timeout_add(delay_ms, relayout_timeout, tab);
}

void qb_window_relayout_now(qb_window *tab)
{
  if (tab->relayout_timer)
    g_source_remove(tab->relayout_timer);
  relayout_timeout(tab);
}

// Script changes are laid out and drawn with the next frame of the drawing area's
// frame clock, all the changes made before it at once.
void qb_window_js_mutated(qb_window *tab)
{
  tab->mutated = 1;
  tab->active_modal = qb_document_active_modal(tab->dom);
  if (tab->drawing_area && gtk_widget_get_mapped(tab->drawing_area)) {
    tab->needs_relayout = 1;
    qb_window_queue_draw(tab);
  } else {
    qb_window_arm_relayout(tab, kHiddenRelayoutMs);
  }
}

guint qb_window_after_frame(GSourceFunc fn, gpointer data)
{
  static_assert(G_PRIORITY_HIGH_IDLE < GDK_PRIORITY_REDRAW);
  return g_idle_add_full(G_PRIORITY_HIGH_IDLE, fn, data, nullptr);
}

void qb_window_queue_draw(qb_window *tab)
{
  if (tab && tab->drawing_area)
    gtk_widget_queue_draw(tab->drawing_area);
}

void qb_window_set_status(qb_window *, const char *, ...)
{
  // Status messages are accepted and not shown: the window has no status line.
}
