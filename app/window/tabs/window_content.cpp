// A tab's content area: a stack with the text view and, in a scrolled window, the
// drawing area the page is painted in.
#include "qb_debug_log.h"
#include "window/window_internal.h"

#include <cmath>

namespace {

void on_drawing_realize(GtkWidget *area, gpointer)
{
  GtkNative *native = gtk_widget_get_native(area);
  GskRenderer *renderer = native ? gtk_native_get_renderer(native) : nullptr;
  const char *env = g_getenv("GSK_RENDERER");
  qb_debug_log_emit(QB_DLOG_RENDER, "gsk", "active renderer %s (GSK_RENDERER=%s)",
                    renderer ? G_OBJECT_TYPE_NAME(renderer) : "(none)", env && *env ? env : "auto");
}

GtkWidget *build_text_page(qb_window *tab)
{
  GtkWidget *scroller = gtk_scrolled_window_new();
  tab->text_view = gtk_text_view_new();
  GtkTextView *view = GTK_TEXT_VIEW(tab->text_view);
  gtk_text_view_set_editable(view, FALSE);
  gtk_text_view_set_cursor_visible(view, FALSE);
  gtk_text_view_set_monospace(view, TRUE);
  gtk_text_view_set_wrap_mode(view, GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(view, 8);
  gtk_text_view_set_right_margin(view, 8);
  gtk_text_view_set_top_margin(view, 8);
  gtk_text_view_set_bottom_margin(view, 8);
  gtk_accessible_update_property(GTK_ACCESSIBLE(tab->text_view), GTK_ACCESSIBLE_PROPERTY_LABEL, "Page source",
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 "Raw text or HTML source of the loaded document.", -1);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), tab->text_view);
  return scroller;
}

gboolean scroll_to_fragment_later(gpointer id)
{
  if (qb_window *tab = qb_window_for_id(GPOINTER_TO_UINT(id)))
    qb_window_scroll_to_fragment(tab);
  return G_SOURCE_REMOVE;
}

gboolean continue_return_later(gpointer id)
{
  if (qb_window *tab = qb_window_for_id(GPOINTER_TO_UINT(id)))
    qb_window_continue_return(tab);
  return G_SOURCE_REMOVE;
}

// The view's range grew (the page got its size): a fragment or a remembered place
// waiting for it is scrolled to, after the scrolled window's allocation, which ignores
// a scroll made inside it.
void on_view_range_changed(GtkAdjustment *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  // A view of another height shows more of the page and sticks the sticky boxes elsewhere.
  qb_window_view_moved(tab);
  if (!std::isnan(tab->return_y))
    qb_window_after_frame(continue_return_later, GUINT_TO_POINTER(tab->id));
  else if (tab->fragment)
    qb_window_after_frame(scroll_to_fragment_later, GUINT_TO_POINTER(tab->id));
}

GtkWidget *build_render_page(qb_window *tab)
{
  GtkWidget *scroller = gtk_scrolled_window_new();
  tab->vadjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  g_signal_connect(tab->vadjustment, "value-changed", G_CALLBACK(qb_window_render_vadjustment_changed), tab);
  g_signal_connect(tab->vadjustment, "value-changed", G_CALLBACK(qb_window_on_page_scrolled), tab);
  g_signal_connect(tab->vadjustment, "changed", G_CALLBACK(on_view_range_changed), tab);
  g_signal_connect(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller)), "value-changed",
                   G_CALLBACK(qb_window_on_page_scrolled), tab);
  tab->drawing_area = gtk_drawing_area_new();
  gtk_widget_set_hexpand(tab->drawing_area, TRUE);
  gtk_widget_set_vexpand(tab->drawing_area, TRUE);
  gtk_widget_set_focusable(tab->drawing_area, TRUE);
  gtk_accessible_update_property(
      GTK_ACCESSIBLE(tab->drawing_area), GTK_ACCESSIBLE_PROPERTY_LABEL, "Web page contents",
      GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
      "Rendered web page; use Tab to focus inputs, Ctrl+L to focus the address bar.", -1);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(tab->drawing_area), qb_draw_render, tab, nullptr);
  g_signal_connect(tab->drawing_area, "realize", G_CALLBACK(on_drawing_realize), nullptr);
  qb_window_resume_frames_when_shown(tab);
  qb_window_attach_page_input(tab);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), tab->drawing_area);
  // NB: the page is one widget as tall as the document; a viewport that scrolled to
  // show whichever widget takes the focus would jump to its end on every click.
  GtkWidget *viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
  if (GTK_IS_VIEWPORT(viewport))
    gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(viewport), FALSE);
  return scroller;
}

} // namespace

void qb_window_build_content(qb_window *tab, GtkWidget *page_box)
{
  tab->content_stack = gtk_stack_new();
  gtk_widget_set_hexpand(tab->content_stack, TRUE);
  gtk_widget_set_vexpand(tab->content_stack, TRUE);
  gtk_stack_add_named(GTK_STACK(tab->content_stack), build_text_page(tab), "text");
  gtk_stack_add_named(GTK_STACK(tab->content_stack), build_render_page(tab), "render");
  gtk_stack_set_visible_child_name(GTK_STACK(tab->content_stack), "text");
  gtk_box_append(GTK_BOX(page_box), tab->content_stack);
}
