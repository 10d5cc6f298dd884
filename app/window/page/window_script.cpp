// A tab's script host: made for every document, wired to the tab through the host
// callbacks (console, DOM changes, navigation, history, scrolling, repaint, layout for
// geometry reads, clipboard, frames), and the page's scripts run after the first paint.
#include "qb_js.h"
#include "window/input/window_page_input.h"

#include <algorithm>

namespace {

// How many main-loop iterations at most let the page reach the screen before its
// scripts run.
constexpr int kFirstPaintIterations = 64;

qb_window *tab_of(void *data)
{
  return static_cast<qb_window *>(data);
}

void on_console(const char *text, void *tab)
{
  qb_window_console_page_line(tab_of(tab), text);
}

void on_mutated(void *tab)
{
  qb_window_js_mutated(tab_of(tab));
}

void on_navigate(const char *url, int replace, void *tab)
{
  qb_window_on_js_navigate(url, replace, tab);
}

void on_soft_nav(const char *url, int replace, void *tab)
{
  qb_window_on_js_soft_nav(url, replace, tab);
}

void on_repaint(void *tab)
{
  qb_window_queue_draw(tab_of(tab));
}

// Scroll an element to the top of the view: its box, found by its id.
void on_scroll_to(qb_node *element, void *data)
{
  qb_window *tab = tab_of(data);
  const char *id = element ? qb_element_get_attr(element, "id") : nullptr;
  if (!tab->box_root || !tab->vadjustment || !id || !*id)
    return;
  qb_box *box = qb_box_find_by_id(tab->box_root, id);
  if (!box)
    return;
  GtkAdjustment *adjustment = tab->vadjustment;
  double limit = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
  gtk_adjustment_set_value(adjustment, std::max(0.0, std::min(box->y, limit)));
}

// A script reads layout geometry: make the layout current now.
void on_layout_flush(void *data)
{
  qb_window *tab = tab_of(data);
  if (!tab->js)
    return;
  // A change already noted (by an input handler or the frame tick) waits for the next
  // frame's layout: the read lays it out now.
  bool changed = qb_js_consume_mutated(tab->js);
  if (tab->box_root && !changed && !tab->needs_relayout)
    return;
  if (tab->box_root)
    tab->needs_relayout = 1;
  double width = tab->last_layout_width > 0 ? tab->last_layout_width : qb_window_layout_width();
  qb_window_ensure_layout(tab, width);
  qb_window_queue_draw(tab);
}

// Only the tab the user is in (the active tab of the focused window) writes, and only
// right after the user pressed a key or a button on it.
int on_clipboard_write(const char *text, void *data)
{
  qb_window *tab = tab_of(data);
  if (!tab->toplevel || !qb_window_is_active(tab) || !GTK_IS_WINDOW(tab->toplevel) ||
      !gtk_window_is_active(GTK_WINDOW(tab->toplevel)))
    return 0;
  return qb_window_page_clipboard_write(tab, text);
}

void scroll_adjustment(GtkAdjustment *adjustment, double value)
{
  if (!adjustment)
    return;
  double limit = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
  gtk_adjustment_set_value(adjustment, std::max(0.0, std::min(value, limit)));
}

// The page's scrollTo and scrollBy move the view. NB: zoom scales every length of the
// layout, so the page's geometry and its scroll positions are both in zoomed pixels.
void on_scroll_position(double x, double y, void *data)
{
  qb_window *tab = tab_of(data);
  scroll_adjustment(qb_window_hadjustment(tab), x);
  scroll_adjustment(tab->vadjustment, y);
}

// Script changed the selection: the window draws it.
void on_selection(void *data)
{
  qb_window_selection_from_js(tab_of(data));
}

// Runs main-loop iterations until one dispatches nothing, at most `count`.
void let_the_page_show(int count)
{
  for (int i = 0; i < count; i++)
    if (!g_main_context_iteration(nullptr, FALSE))
      return;
}

// Until the new document is the script host's, the host's focus is the old
// document's: the window keeps its own, and a field the user focused meanwhile (the
// page shows and takes clicks before its scripts start) keeps the focus after it.
struct KeepFocusWhileScriptsStart {
  guint32 id;
  explicit KeepFocusWhileScriptsStart(qb_window *tab) : id(tab->id) { tab->moving_focus++; }
  ~KeepFocusWhileScriptsStart()
  {
    qb_window *tab = qb_window_for_id(id);
    if (!tab)
      return;
    tab->moving_focus--;
    if (tab->focused && tab->js && !qb_js_focused_node(tab->js))
      qb_js_set_focused_node(tab->js, tab->focused);
    qb_window_follow_script_focus(tab);
  }
  KeepFocusWhileScriptsStart(const KeepFocusWhileScriptsStart &) = delete;
  KeepFocusWhileScriptsStart &operator=(const KeepFocusWhileScriptsStart &) = delete;
};

} // namespace

qb_window *qb_window_ensure_js(qb_window *tab)
{
  if (!tab)
    return nullptr;
  if (!tab->js) {
    guint32 id = tab->id;
    qb_js *js = qb_js_new(on_console, tab, on_mutated, tab, on_navigate, tab);
    if (!(tab = qb_window_for_id(id))) {
      qb_js_free(js);
      return nullptr;
    }
    tab->js = js;
    if (!tab->js)
      return tab; // the page runs without scripts
    qb_js_give_session_items(tab->js, tab->session_items);
    tab->session_items = nullptr;
    qb_js_set_scroll_to_cb(tab->js, on_scroll_to, tab);
    qb_js_set_form_submit_cb(tab->js, qb_window_on_js_form_submit, tab);
    qb_js_set_soft_nav_cb(tab->js, on_soft_nav, tab);
    qb_js_set_repaint_cb(tab->js, on_repaint, tab);
    qb_js_set_layout_flush_cb(tab->js, on_layout_flush, tab);
    qb_js_set_clipboard_write_cb(tab->js, on_clipboard_write, tab);
    qb_js_set_scroll_position_cb(tab->js, on_scroll_position, tab);
    qb_js_set_selection_cb(tab->js, on_selection, tab);
    qb_window_wire_frames(tab);
    qb_window_wire_title(tab);
  }
  qb_js_set_image_cache(tab->js, tab->image_cache);
  return tab;
}

bool qb_window_run_page_scripts(qb_window *tab)
{
  if (!(tab = qb_window_ensure_js(tab)))
    return false;
  if (!tab->js)
    return true;
  qb_js_set_csp(tab->js, tab->csp);
  qb_window_queue_draw(tab);
  // The tab, its load or its host may go while other main-loop sources run: each is
  // found again afterwards by its id and load generation, never through the pointer.
  qb_window_load_ticket ticket{tab->id, tab->load_generation};
  {
    KeepFocusWhileScriptsStart keep(tab);
    let_the_page_show(kFirstPaintIterations);
    if (!(tab = qb_window_ticket_tab(ticket)) || !tab->js || !tab->dom)
      return false;
    qb_window_set_stage(tab, QB_STAGE_SCRIPTING);
    qb_js_run_scripts_in_doc(tab->js, tab->dom, qb_window_current_url(tab));
  }
  if (!(tab = qb_window_ticket_tab(ticket)))
    return false;
  // The new document starts at the top; when the view is scrolled already (to the
  // URL's fragment), scrollY says where.
  if (tab->vadjustment && gtk_adjustment_get_value(tab->vadjustment) > 0)
    qb_window_on_page_scrolled(nullptr, tab);
  if (tab->js && qb_js_consume_mutated(tab->js))
    qb_window_js_mutated(tab);
  return true;
}

void qb_window_forget_js_layout(qb_window *tab)
{
  qb_js_set_layout_root(tab->js, nullptr);
  qb_js_set_style_table(tab->js, nullptr);
}

void qb_window_free_js(qb_window *tab)
{
  qb_js_set_csp(tab->js, nullptr);
  // The tab's sessionStorage outlives the document's host.
  if (qb_js_session_items *items = qb_js_take_session_items(tab->js)) {
    qb_js_session_items_free(tab->session_items);
    tab->session_items = items;
  }
  qb_js_free(tab->js);
  tab->js = nullptr;
}

void qb_window_give_js_layout(qb_window *tab)
{
  qb_js_set_style_table(tab->js, tab->style_table);
  qb_js_set_layout_root(tab->js, tab->box_root);
}

GtkAdjustment *qb_window_hadjustment(qb_window *tab)
{
  GtkWidget *scroller =
      tab->drawing_area ? gtk_widget_get_ancestor(tab->drawing_area, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  return scroller ? gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller)) : nullptr;
}

void qb_window_on_page_scrolled(GtkAdjustment *, gpointer data)
{
  qb_window *tab = tab_of(data);
  GtkAdjustment *horizontal = qb_window_hadjustment(tab);
  double x = horizontal ? gtk_adjustment_get_value(horizontal) : 0;
  double y = tab->vadjustment ? gtk_adjustment_get_value(tab->vadjustment) : 0;
  qb_js_set_scroll_position(tab->js, x, y);
  qb_window_view_moved(tab);
}
