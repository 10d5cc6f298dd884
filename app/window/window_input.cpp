// The page's pointer and keys, as far as a page without scripts needs them: a click
// on a link follows it, the side buttons go back and forward, and the keyboard
// scrolls. Gesture coordinates are page coordinates: the drawing area has the size
// of the laid-out page inside its scrolled window.
#include "qb_url.h"
#include "window_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double kLineStep = 40;
constexpr const char *kProceedScheme = "qb-proceed:";

// The error page of an untrusted certificate offers to proceed to its host; only a
// click on that page itself accepts it, never a page's own navigation.
void proceed_insecurely(qb_window *tab, const char *host)
{
  if (!tab->tls_error_host || g_strcmp0(tab->tls_error_host, host) != 0)
    return;
  if (!tab->insecure_hosts)
    tab->insecure_hosts = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  g_hash_table_add(tab->insecure_hosts, g_strdup(host));
  qb_window_reload(tab, QB_LOAD_HISTORY);
}

void follow_link(qb_window *tab, const char *href)
{
  if (g_str_has_prefix(href, kProceedScheme)) {
    proceed_insecurely(tab, href + strlen(kProceedScheme));
    return;
  }
  // Script URLs need the script host, which a tab does not have yet.
  if (g_ascii_strncasecmp(href, "javascript:", 11) == 0)
    return;
  qb_window_navigate(tab, href, QB_LOAD_NEW, QB_NAV_PAGE);
}

// The link under a point: a link range of inline text, else the nearest anchor
// around the element there (a block-level link has no text range of its own).
const char *link_under(qb_window *tab, double x, double y)
{
  if (!tab->box_root)
    return nullptr;
  if (const char *href = qb_box_hit_link(tab->box_root, x, y))
    return href;
  qb_box *box = qb_box_hit_test(tab->box_root, x, y);
  for (qb_node *node = box ? box->node : nullptr; node; node = node->parent)
    if (qb_node_is_element_named(node, "a") || qb_node_is_element_named(node, "area"))
      if (const char *href = qb_element_get_attr(node, "href"))
        return href;
  return nullptr;
}

void on_primary_pressed(GtkGestureClick *, int, double x, double y, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  gtk_widget_grab_focus(tab->drawing_area);
  const char *href = link_under(tab, x, y);
  if (!href || !*href)
    return;
  char *target = g_strdup(href); // the box tree may go with the navigation
  follow_link(tab, target);
  g_free(target);
}

void on_side_pressed(GtkGestureClick *gesture, int, double, double, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)) == 8)
    qb_window_go_back(tab);
  else
    qb_window_go_forward(tab);
}

void scroll_by(qb_window *tab, double delta)
{
  GtkAdjustment *adj = tab->vadjustment;
  double limit = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
  gtk_adjustment_set_value(adj, std::clamp(gtk_adjustment_get_value(adj) + delta, 0.0, std::max(0.0, limit)));
}

gboolean on_page_key_pressed(GtkEventControllerKey *, guint keyval, guint, GdkModifierType state, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (!tab->vadjustment || (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)))
    return FALSE;
  double page = std::max(kLineStep, gtk_adjustment_get_page_size(tab->vadjustment) - kLineStep);
  double upper = gtk_adjustment_get_upper(tab->vadjustment);
  switch (keyval) {
  case GDK_KEY_Down:
    scroll_by(tab, kLineStep);
    return TRUE;
  case GDK_KEY_Up:
    scroll_by(tab, -kLineStep);
    return TRUE;
  case GDK_KEY_Page_Down:
    scroll_by(tab, page);
    return TRUE;
  case GDK_KEY_Page_Up:
    scroll_by(tab, -page);
    return TRUE;
  case GDK_KEY_space:
    scroll_by(tab, (state & GDK_SHIFT_MASK) ? -page : page);
    return TRUE;
  case GDK_KEY_Home:
    scroll_by(tab, -upper);
    return TRUE;
  case GDK_KEY_End:
    scroll_by(tab, upper);
    return TRUE;
  default:
    return FALSE;
  }
}

void add_click(qb_window *tab, guint button, GCallback handler)
{
  GtkGesture *click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), button);
  g_signal_connect(click, "pressed", handler, tab);
  gtk_widget_add_controller(tab->drawing_area, GTK_EVENT_CONTROLLER(click));
}

} // namespace

void qb_window_attach_page_input(qb_window *tab)
{
  add_click(tab, GDK_BUTTON_PRIMARY, G_CALLBACK(on_primary_pressed));
  add_click(tab, 8, G_CALLBACK(on_side_pressed));
  add_click(tab, 9, G_CALLBACK(on_side_pressed));
  GtkEventController *keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_page_key_pressed), tab);
  gtk_widget_add_controller(tab->drawing_area, keys);
}
