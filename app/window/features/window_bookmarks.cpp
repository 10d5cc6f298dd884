// The Bookmarks button's popover: every bookmark with buttons to open it here or in a
// new window, or to delete it.
#include "qb_app.h"
#include "qb_bookmarks.h"
#include "window_features.h"

#include <initializer_list>

namespace {

// The address a row button was made with, as row_button stored it. The string belongs to the
// button's object data, so it lasts only as long as the button does: use or copy it before
// anything that may take the row away.
const char *url_of(GtkWidget *button)
{
  return static_cast<const char *>(g_object_get_data(G_OBJECT(button), "qb-url"));
}

GtkWidget *popover_of(GtkWidget *button)
{
  return gtk_widget_get_ancestor(button, GTK_TYPE_POPOVER);
}

// The page is loaded before the popover is popped down: closing runs unparent_on_closed, which can
// release the popover with this button and its URL string.
void on_open_here(GtkButton *button, gpointer tab)
{
  GtkWidget *popover = popover_of(GTK_WIDGET(button));
  qb_window_load_url(static_cast<qb_window *>(tab), url_of(GTK_WIDGET(button)), QB_LOAD_NEW);
  if (popover)
    gtk_popover_popdown(GTK_POPOVER(popover));
}

void on_open_new_window(GtkButton *button, gpointer tab)
{
  GtkWidget *popover = popover_of(GTK_WIDGET(button));
  // The new window joins the application of the window that holds this tab, and the tab itself
  // keeps its page.
  auto *window = GTK_WINDOW(static_cast<qb_window *>(tab)->toplevel);
  qb_spawn_window(gtk_window_get_application(window), url_of(GTK_WIDGET(button)));
  if (popover)
    gtk_popover_popdown(GTK_POPOVER(popover));
}

void on_delete(GtkButton *button, gpointer tab)
{
  // A copy of the URL serves both the removal and the status message, independent of the button's
  // own string.
  char *url = g_strdup(url_of(GTK_WIDGET(button)));
  qb_bookmarks_remove(qb_app_bookmarks(), url);
  qb_window_set_status(static_cast<qb_window *>(tab), "Removed bookmark %s", url);
  g_free(url);
  // bookmark_row returns a plain box, but GtkListBox wraps such a child in a GtkListBoxRow when it
  // is appended. That wrapper is what has to be removed, so it is looked up from the button. The
  // popover stays open for further deletions.
  GtkWidget *row = gtk_widget_get_ancestor(GTK_WIDGET(button), GTK_TYPE_LIST_BOX_ROW);
  GtkWidget *list = row ? gtk_widget_get_parent(row) : nullptr;
  if (list)
    gtk_list_box_remove(GTK_LIST_BOX(list), row);
}

// With a child the button shows that widget and `icon` is not read, so it may be null; without
// one, `icon` must name an icon.
GtkWidget *row_button(const char *url, GtkWidget *child_or_null, const char *icon, const char *tooltip,
                      GCallback handler, qb_window *tab)
{
  GtkWidget *button = child_or_null ? gtk_button_new() : gtk_button_new_from_icon_name(icon);
  if (child_or_null)
    gtk_button_set_child(GTK_BUTTON(button), child_or_null);
  gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
  gtk_widget_set_tooltip_text(button, tooltip);
  // Each button owns its copy of the URL, freed with the button, so a click does not depend on the
  // qb_bookmark the row was built from.
  g_object_set_data_full(G_OBJECT(button), "qb-url", g_strdup(url), g_free);
  g_signal_connect(button, "clicked", handler, tab);
  return button;
}

GtkWidget *left_label(const char *text)
{
  GtkWidget *label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // Ellipsizing lets a long title or address shrink below its full width.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  return label;
}

GtkWidget *bookmark_row(const qb_bookmark *bookmark, qb_window *tab)
{
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(texts), left_label(bookmark->title));
  GtkWidget *address = left_label(bookmark->url);
  gtk_widget_add_css_class(address, "dim-label");
  gtk_box_append(GTK_BOX(texts), address);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  GtkWidget *open = row_button(bookmark->url, texts, nullptr, "Open in this window", G_CALLBACK(on_open_here), tab);
  // The open button takes all the spare width, which pushes the two icon buttons to the right
  // edge.
  gtk_widget_set_hexpand(open, TRUE);
  gtk_box_append(GTK_BOX(row), open);
  gtk_box_append(GTK_BOX(row), row_button(bookmark->url, nullptr, "window-new-symbolic", "Open in a new window",
                                          G_CALLBACK(on_open_new_window), tab));
  gtk_box_append(GTK_BOX(row), row_button(bookmark->url, nullptr, "user-trash-symbolic", "Delete bookmark",
                                          G_CALLBACK(on_delete), tab));
  return row;
}

GtkWidget *bookmark_list(const qb_bookmarks *bookmarks, qb_window *tab)
{
  GtkWidget *list = gtk_list_box_new();
  guint count = qb_bookmarks_count(bookmarks);
  for (guint i = 0; i < count; i++)
    gtk_list_box_append(GTK_LIST_BOX(list), bookmark_row(qb_bookmarks_get(bookmarks, i), tab));
  if (count == 0) {
    GtkWidget *empty = gtk_label_new("No bookmarks yet \xE2\x80\x94 star a page to add one.");
    // The four margin setters share one signature, so the loop passes 12 to each in turn.
    for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start,
                        gtk_widget_set_margin_end})
      margin(empty, 12);
    gtk_list_box_append(GTK_LIST_BOX(list), empty);
  }
  return list;
}

// Reached both when the popover closes and when its button is destroyed. The parent check makes
// whichever comes second do nothing.
void unparent(GtkWidget *popover)
{
  if (gtk_widget_get_parent(popover))
    gtk_widget_unparent(popover);
}

void unparent_on_closed(GtkPopover *popover, gpointer)
{
  unparent(GTK_WIDGET(popover));
}

} // namespace

// Builds a new popover at each click, so it shows the bookmarks as they are at that moment.
void on_bookmarks_clicked(GtkButton *button, gpointer data)
{
  qb_bookmarks *bookmarks = qb_app_bookmarks();
  if (!bookmarks)
    return;
  auto *tab = static_cast<qb_window *>(data);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // 420 is a minimum width; -1 leaves the height to the content.
  gtk_widget_set_size_request(box, 420, -1);
  GtkWidget *heading = gtk_label_new("Bookmarks");
  gtk_widget_add_css_class(heading, "heading");
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  gtk_widget_set_margin_top(heading, 8);
  gtk_widget_set_margin_bottom(heading, 4);
  gtk_widget_set_margin_start(heading, 12);
  gtk_widget_set_margin_end(heading, 12);
  gtk_box_append(GTK_BOX(box), heading);
  GtkWidget *scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  // Together with the propagated natural height this fits the popover to its list up to a limit: a
  // list 150 px high gets 150 px, one of 900 px gets 420 and scrolls.
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 420);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), bookmark_list(bookmarks, tab));
  gtk_box_append(GTK_BOX(box), scroller);
  GtkWidget *popover = gtk_popover_new();
  gtk_popover_set_child(GTK_POPOVER(popover), box);
  // A popover set on a button by hand must also be unparented by hand, which the two handlers
  // below see to.
  gtk_widget_set_parent(popover, GTK_WIDGET(button));
  g_signal_connect(popover, "closed", G_CALLBACK(unparent_on_closed), nullptr);
  // A toolbar that goes while the popover is open takes it down first.
  g_signal_connect_object(button, "destroy", G_CALLBACK(unparent), popover, G_CONNECT_SWAPPED);
  gtk_popover_popup(GTK_POPOVER(popover));
}
