// The tab record: creating a tab with its page and its entry in the tab strip, a
// lazily restored tab, and freeing a tab that has left its window.
#include "qb_app.h"
#include "qb_js.h"
#include "qb_video.h"
#include "window/input/window_tab_input.h"

#include <cmath>
#include <cstdio>

namespace {

// Creation allocates a zeroed record, fills in its state, builds its page into the window's stack
// and its entry into the strip, then appends it to the window's tab array. The widgets' handlers
// carry the bare record pointer, so teardown has an order: detach while the widgets still live, or
// forget them once the window has taken them down, and only then free the record. Freeing touches
// neither the strip nor the tab array, which are left to the caller.
constexpr int kLabelChars = 40;

void on_tab_button_clicked(GtkButton *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  qb_window_select(tab->toplevel, tab);
}

void on_tab_close_clicked(GtkButton *, gpointer data)
{
  qb_window_close_tab(static_cast<qb_window *>(data));
}

// The select and close buttons are siblings in the entry rather than one inside the other, so a
// click on close doesn't also select the tab.
GtkWidget *build_tab_entry(qb_window *tab)
{
  GtkWidget *entry = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(entry, "qb-tab");
  GtkWidget *button = gtk_button_new();
  gtk_widget_add_css_class(button, "flat");
  GtkWidget *inner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  tab->tab_icon = gtk_image_new_from_icon_name("web-browser-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(tab->tab_icon), 14);
  tab->tab_label = gtk_label_new("New Tab");
  gtk_label_set_ellipsize(GTK_LABEL(tab->tab_label), PANGO_ELLIPSIZE_END);
  gtk_label_set_width_chars(GTK_LABEL(tab->tab_label), 5);
  gtk_label_set_max_width_chars(GTK_LABEL(tab->tab_label), 24);
  gtk_box_append(GTK_BOX(inner), tab->tab_icon);
  gtk_box_append(GTK_BOX(inner), tab->tab_label);
  gtk_button_set_child(GTK_BUTTON(button), inner);
  g_signal_connect(button, "clicked", G_CALLBACK(on_tab_button_clicked), tab);
  GtkWidget *close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_add_css_class(close, "flat");
  gtk_widget_add_css_class(close, "qb-tab-close");
  gtk_widget_set_tooltip_text(close, "Close tab");
  g_signal_connect(close, "clicked", G_CALLBACK(on_tab_close_clicked), tab);
  gtk_box_append(GTK_BOX(entry), button);
  gtk_box_append(GTK_BOX(entry), close);
  return entry;
}

// The new tab's entry goes before the new-tab button, which stays last.
void insert_tab_entry(GtkWidget *strip, GtkWidget *new_tab_button, GtkWidget *entry)
{
  if (!new_tab_button) {
    gtk_box_append(GTK_BOX(strip), entry);
    return;
  }
  // For the first tab the button has no previous sibling, and inserting after NULL puts the entry
  // at the start, still ahead of the button. For the second, the sibling is the first tab's entry,
  // giving first, second, button.
  GtkWidget *before = gtk_widget_get_prev_sibling(new_tab_button);
  gtk_box_insert_child_after(GTK_BOX(strip), entry, before);
}

void build_page(qb_window *tab, GtkWidget *stack)
{
  tab->page_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget *toolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_widget_add_css_class(toolbar, "toolbar");
  gtk_widget_add_css_class(toolbar, "qb-toolbar");
  gtk_box_append(GTK_BOX(tab->page_box), toolbar);
  qb_window_build_toolbar(tab, toolbar, qb_app_home_url());
  qb_window_build_search_bar(tab, tab->page_box);
  qb_window_connect_find_bar(tab);
  qb_window_build_content(tab, tab->page_box);
  char name[32];
  // The record's address keeps the page's name unique among the live tabs of the stack.
  g_snprintf(name, sizeof name, "tab-%p", static_cast<void *>(tab));
  gtk_stack_add_named(GTK_STACK(stack), tab->page_box, name);
}

} // namespace

qb_window *qb_window_new(GtkWidget *window)
{
  auto *stack = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), "qb-stack"));
  auto *strip = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), "qb-tab-strip"));
  GPtrArray *tabs = qb_browser_tabs(window);
  // Checked before anything is allocated, so a NULL return leaves nothing to clean up. A window
  // being destroyed ends here too, since its tab array has already been taken off it.
  if (!stack || !strip || !tabs)
    return nullptr;
  auto *tab = g_new0(qb_window, 1);
  // Deferred work keeps this id instead of the pointer and looks the tab up when it runs, so it
  // can tell that the tab has gone.
  tab->id = qb_window_table_add(tab);
  tab->toplevel = window;
  tab->history = g_ptr_array_new_with_free_func(g_free);
  // Zeroed memory would be wrong for the fields set to -1, NAN or 1.0: index 0 means a first entry
  // exists, and a place of 0 is a real scroll to the top, whereas NAN means nothing is waiting.
  tab->history_index = -1;
  tab->shown_index = -1;
  tab->image_cache = qb_image_cache_new();
  tab->video_cache = qb_video_cache_new();
  qb_video_cache_count_in(tab->video_cache, tab->image_cache);
  tab->zoom = 1.0;
  tab->find_y = NAN;
  tab->return_y = NAN;
  tab->return_set_y = NAN;
  tab->needs_relayout = 1;
  build_page(tab, stack);
  tab->tab_button = build_tab_entry(tab);
  insert_tab_entry(strip, static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), "qb-new-tab-button")),
                   tab->tab_button);
  // Appending matches the strip, where the new entry is also the last before the button.
  g_ptr_array_add(tabs, tab);
  return tab;
}

// Makes a full tab but starts no load: the URL is only stored and shown in the address bar and on
// the label. With a NULL or empty URL the result is a plain new tab, and NULL comes back when the
// tab can't be made.
qb_window *qb_window_new_lazy(GtkWidget *window, const char *url)
{
  qb_window *tab = qb_window_new(window);
  if (tab && url && *url) {
    tab->restore_url = g_strdup(url);
    gtk_editable_set_text(GTK_EDITABLE(tab->url_entry), url);
    // A UTF-8 character takes up to 4 bytes, so 40 of them and the terminator need 161. The copy
    // counts characters, not bytes, and so never cuts one in half.
    char label[4 * kLabelChars + 1];
    g_utf8_strncpy(label, url, kLabelChars);
    gtk_label_set_text(GTK_LABEL(tab->tab_label), label);
  }
  return tab;
}

// Has to run before the widgets are forgotten, as it finds what to disconnect through the record's
// own pointers.
void qb_window_detach_widgets(qb_window *tab)
{
  // Someone else may hold a widget a moment longer than its page; it must not call
  // back into a freed record.
  qb_window_anim_stop(tab);
  if (tab->drawing_area)
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(tab->drawing_area), nullptr, nullptr, nullptr);
  if (tab->vadjustment)
    g_signal_handlers_disconnect_by_data(tab->vadjustment, tab);
  // The record keeps only the vertical adjustment, so the horizontal one, whose scroll handler
  // also carries the tab, is reached through the drawing area's scrolled window.
  GtkWidget *scroller =
      tab->drawing_area ? gtk_widget_get_ancestor(tab->drawing_area, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  if (scroller)
    g_signal_handlers_disconnect_by_data(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller)), tab);
}

void qb_window_forget_widgets(qb_window *tab)
{
  // NB: the record's widgets are borrowed; a window takes its children down before it
  // says it is destroyed, so by then none of them may be touched.
  GtkWidget **widgets[] = {&tab->page_box,        &tab->tab_button,     &tab->tab_icon,       &tab->tab_label,
                           &tab->url_entry,       &tab->back_button,    &tab->forward_button, &tab->home_button,
                           &tab->reload_button,   &tab->about_button,   &tab->console_button, &tab->bookmarks_button,
                           &tab->settings_button, &tab->go_button,      &tab->stop_button,    &tab->stage_stack,
                           &tab->spinner,         &tab->stage_detail_stack, &tab->logo_image, &tab->content_stack,
                           &tab->text_view,       &tab->drawing_area,   &tab->find_revealer,  &tab->find_entry,
                           &tab->find_label,      &tab->find_case_toggle};
  // Code that may still run on the record, such as the loading switch, tests these pointers before
  // use, so NULL turns those steps into no-ops. A widget field added to the record belongs in the
  // list above as well.
  for (GtkWidget **widget : widgets)
    *widget = nullptr;
  tab->vadjustment = nullptr;
  tab->toplevel = nullptr;
}

void qb_window_free(qb_window *tab)
{
  if (!tab)
    return;
  qb_window_console_close(tab);
  // Out of the table before the rest is taken apart, so a lookup by id can't return a half-freed
  // tab.
  qb_window_table_remove(tab->id);
  qb_window_stop_indicator_timers(tab);
  if (tab->load_cancellable) {
    // Cancelled before the reference is dropped, because giving up the reference alone would not
    // stop the load.
    g_cancellable_cancel(tab->load_cancellable);
    g_clear_object(&tab->load_cancellable);
  }
  qb_window_reset_document(tab);
  g_free(tab->fragment);
  g_free(tab->restore_url);
  g_free(tab->find_text);
  qb_window_free_input(tab);
  // The array was made with g_free as its element function, so this releases the URL strings too.
  g_ptr_array_free(tab->history, TRUE);
  // Made only when a place is first remembered, so it may still be NULL here, which
  // g_clear_pointer skips.
  g_clear_pointer(&tab->entry_scroll, g_array_unref);
  g_clear_pointer(&tab->session_items, qb_js_session_items_free);
  // The image cache is told to drop this tab's requests while both the cache and the record still
  // exist.
  qb_image_cache_cancel_cb(tab->image_cache, tab);
  qb_video_cache_free(tab->video_cache); // its posters count in the image cache
  qb_image_cache_free(tab->image_cache);
  g_clear_pointer(&tab->sheet_cache, g_hash_table_destroy);
  g_clear_pointer(&tab->sheets_requested, g_hash_table_destroy);
  g_clear_pointer(&tab->insecure_hosts, g_hash_table_destroy);
  g_free(tab);
}
