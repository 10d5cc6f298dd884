// Popovers of the page and the window (menus, option lists): shown at a point of
// their parent and taken down once closed.
#include "window/window_internal.h"

namespace {

gboolean unparent_now(gpointer popover)
{
  if (gtk_widget_get_parent(GTK_WIDGET(popover)))
    gtk_widget_unparent(GTK_WIDGET(popover));
  g_object_unref(popover);
  return G_SOURCE_REMOVE;
}

// NB: not at once: a menu entry is closing its popover when it activates its action,
// which it finds through the popover's parent.
void unparent_when_closed(GtkPopover *popover, gpointer)
{
  g_idle_add(unparent_now, g_object_ref(popover));
}

} // namespace

namespace {

gboolean popup_now(gpointer popover)
{
  // The parent's window may have closed meanwhile.
  GtkWidget *parent = gtk_widget_get_parent(GTK_WIDGET(popover));
  if (parent && gtk_widget_get_root(parent))
    gtk_popover_popup(GTK_POPOVER(popover));
  g_object_unref(popover);
  return G_SOURCE_REMOVE;
}

// NB: popped up at the next idle, not at once: a menu made from a model adds the
// separators between its sections in an idle of its own, and a menu measured before
// them is too short for its entries (its last entry is scrolled out of view).
void show_at(GtkWidget *popover, GtkWidget *parent, const GdkRectangle &area)
{
  gtk_widget_set_parent(popover, parent);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &area);
  g_signal_connect(popover, "closed", G_CALLBACK(unparent_when_closed), nullptr);
  g_idle_add(popup_now, g_object_ref(popover));
}

} // namespace

void qb_window_popup_at(GtkWidget *popover, GtkWidget *parent, double x, double y)
{
  show_at(popover, parent, {static_cast<int>(x), static_cast<int>(y), 1, 1});
}

void qb_window_popup_under(GtkWidget *popover, GtkWidget *parent, const double rect[4])
{
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  // Its left edge on the rectangle's, as a drop-down list opens under its control.
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  show_at(popover, parent,
          {static_cast<int>(rect[0]), static_cast<int>(rect[1]), static_cast<int>(rect[2]), static_cast<int>(rect[3])});
}

void qb_window_close_page_popups(qb_window *tab)
{
  if (!tab->drawing_area)
    return;
  for (GtkWidget *child = gtk_widget_get_first_child(tab->drawing_area); child;
       child = gtk_widget_get_next_sibling(child))
    if (GTK_IS_POPOVER(child))
      gtk_popover_popdown(GTK_POPOVER(child));
}
