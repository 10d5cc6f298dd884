// Browser windows: an application window whose header bar holds the strip of tab
// buttons and whose page stack holds one page per tab; opening windows and tabs.
#include "qb_app.h"
#include "qb_config.h"
#include "window/window_internal.h"

namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 800;

void free_tabs_on_destroy(GtkWidget *window, gpointer)
{
  auto *tabs = static_cast<GPtrArray *>(g_object_steal_data(G_OBJECT(window), "qb-tabs"));
  g_object_set_data(G_OBJECT(window), "qb-window", nullptr);
  if (!tabs)
    return;
  for (guint i = 0; i < tabs->len; i++) {
    auto *tab = static_cast<qb_window *>(tabs->pdata[i]);
    qb_window_forget_widgets(tab);
    qb_window_free(tab);
  }
  g_ptr_array_free(tabs, TRUE);
}

void on_new_tab_clicked(GtkButton *button, gpointer)
{
  GtkWidget *window = GTK_WIDGET(gtk_widget_get_root(GTK_WIDGET(button)));
  if (qb_window *tab = qb_window_open_home_tab(window))
    qb_window_focus_url(tab);
}

GtkAdjustment *strip_adjustment(GtkWidget *strip)
{
  GtkWidget *scroller = strip ? gtk_widget_get_ancestor(strip, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  return scroller ? gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller)) : nullptr;
}

// Set on the window while a reveal of the active tab waits for the strip's entries.
constexpr const char *kRevealPending = "qb-strip-reveal";

gboolean reveal_when_placed(gpointer window)
{
  g_object_set_data(G_OBJECT(window), kRevealPending, nullptr);
  qb_browser_reveal_active_tab(static_cast<GtkWidget *>(window));
  return G_SOURCE_REMOVE;
}

// The strip's room changed (a tab came or went, the window was resized): the active
// tab stays in view. NB: the room is told before the strip's entries are placed in it,
// so the entry is looked for once they are.
void on_strip_room_changed(GtkAdjustment *, gpointer window)
{
  if (g_object_get_data(G_OBJECT(window), kRevealPending))
    return;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, reveal_when_placed, g_object_ref(window), g_object_unref);
  g_object_set_data(G_OBJECT(window), kRevealPending, GINT_TO_POINTER(1));
}

// The wheel turned over the strip scrolls it sideways.
gboolean on_strip_wheel(GtkEventControllerScroll *, double dx, double dy, gpointer strip)
{
  GtkAdjustment *h = strip_adjustment(static_cast<GtkWidget *>(strip));
  if (!h)
    return FALSE;
  constexpr double kStepPx = 60;
  gtk_adjustment_set_value(h, gtk_adjustment_get_value(h) + (dx + dy) * kStepPx);
  return TRUE;
}

// The header bar's middle is kept centred, which would leave the strip half of the
// bar at most: the strip and the window buttons share the middle instead, the strip
// taking all the width the buttons leave and scrolling when its tabs need more. The
// page's title is on its tab.
GtkWidget *build_header(GtkWidget *window)
{
  GtkWidget *header = gtk_header_bar_new();
  gtk_widget_add_css_class(header, "qb-titlebar");
  gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header), FALSE);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget *scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER);
  gtk_widget_set_hexpand(scroller, TRUE);
  GtkWidget *strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_widget_set_margin_start(strip, 20);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), strip);
  gtk_box_append(GTK_BOX(row), scroller);
  gtk_box_append(GTK_BOX(row), gtk_window_controls_new(GTK_PACK_END));
  GtkEventController *wheel = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(wheel, "scroll", G_CALLBACK(on_strip_wheel), strip);
  gtk_widget_add_controller(scroller, wheel);
  g_signal_connect(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller)), "changed",
                   G_CALLBACK(on_strip_room_changed), window);
  gtk_widget_set_hexpand(row, TRUE);
  gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), row);
  g_object_set_data(G_OBJECT(window), "qb-tab-strip", strip);

  GtkWidget *new_tab = gtk_button_new_from_icon_name("tab-new-symbolic");
  gtk_widget_add_css_class(new_tab, "flat");
  gtk_widget_set_tooltip_text(new_tab, "New tab (Ctrl+T)");
  g_signal_connect(new_tab, "clicked", G_CALLBACK(on_new_tab_clicked), nullptr);
  gtk_box_append(GTK_BOX(strip), new_tab);
  g_object_set_data(G_OBJECT(window), "qb-new-tab-button", new_tab);
  return header;
}

} // namespace

GtkWidget *qb_browser_window_new(GtkApplication *application)
{
  GtkWidget *window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "Quillembrook");
  gtk_window_set_icon_name(GTK_WINDOW(window), "quillembrook");
  const qb_config *config = qb_config_get();
  int width = config && config->window_width_px >= 1 ? config->window_width_px : kDefaultWidth;
  int height = config && config->window_height_px >= 1 ? config->window_height_px : kDefaultHeight;
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_object_set_data(G_OBJECT(window), "qb-tabs", g_ptr_array_new());
  g_signal_connect(window, "destroy", G_CALLBACK(free_tabs_on_destroy), nullptr);
  qb_window_attach_alt_menu(window);
  gtk_window_set_titlebar(GTK_WINDOW(window), build_header(window));
  GtkWidget *stack = gtk_stack_new();
  gtk_widget_set_hexpand(stack, TRUE);
  gtk_widget_set_vexpand(stack, TRUE);
  gtk_window_set_child(GTK_WINDOW(window), stack);
  g_object_set_data(G_OBJECT(window), "qb-stack", stack);
  return window;
}

void qb_browser_reveal_active_tab(GtkWidget *window)
{
  qb_window *tab = qb_browser_active_tab(window);
  auto *strip = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), "qb-tab-strip"));
  GtkAdjustment *h = strip_adjustment(strip);
  graphene_rect_t bounds;
  if (!tab || !tab->tab_button || !h || !gtk_widget_compute_bounds(tab->tab_button, strip, &bounds))
    return;
  double value = gtk_adjustment_get_value(h), page = gtk_adjustment_get_page_size(h);
  // The strip's own place in what scrolls starts after its margin, whose room is kept
  // before an entry brought in from the left.
  double margin = gtk_widget_get_margin_start(strip);
  double left = margin + bounds.origin.x, right = left + bounds.size.width;
  if (left < value)
    gtk_adjustment_set_value(h, left - margin);
  else if (right > value + page)
    gtk_adjustment_set_value(h, right - page);
}

qb_window *qb_browser_active_tab(GtkWidget *window)
{
  return window ? static_cast<qb_window *>(g_object_get_data(G_OBJECT(window), "qb-window")) : nullptr;
}

GPtrArray *qb_browser_tabs(GtkWidget *window)
{
  return window ? static_cast<GPtrArray *>(g_object_get_data(G_OBJECT(window), "qb-tabs")) : nullptr;
}

qb_window *qb_browser_add_tab(GtkWidget *window, GtkApplication *, const char *url)
{
  qb_window *tab = qb_window_new(window);
  if (!tab)
    return nullptr;
  const char *target = url && *url ? url : qb_app_home_url();
  if (target && *target)
    qb_window_navigate(tab, target, QB_LOAD_NEW, QB_NAV_BROWSER);
  return tab;
}

qb_window *qb_window_open_home_tab(GtkWidget *window)
{
  qb_window *tab = qb_browser_add_tab(window, nullptr, nullptr);
  if (tab)
    qb_window_activate(window, tab);
  return tab;
}

void qb_browser_set_active(GtkWidget *window, qb_window *tab)
{
  if (window && tab)
    qb_window_activate(window, tab);
}

GtkWidget *qb_spawn_window(GtkApplication *application, const char *url)
{
  GtkWidget *window = qb_browser_window_new(application);
  qb_window *tab = qb_browser_add_tab(window, application, url);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
  if (tab) {
    qb_window_activate(window, tab);
    qb_window_focus_url(tab);
  }
  return window;
}
