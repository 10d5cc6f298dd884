// The window actions and accelerators of saving, printing, bookmarking and the
// developer console: bound to
// the active tab like every other window action.
#include "qb_app.h"
#include "qb_bookmarks.h"
#include "window_features.h"
#include "window/window_internal.h"

namespace {

using TabHandler = void (*)(qb_window *tab);

// One row of the table below. `keys` holds up to three accelerators, and slots left out are null:
// "open-console" fills two, "print" one.
struct FeatureAction {
  const char *name;
  TabHandler handler;
  const char *keys[3];
};

// Both functions below walk this table, so a new row gets its action and its accelerators
// together.
const FeatureAction kFeatureActions[] = {
    {"print", on_win_print, {"<Primary>p"}},
    {"save-pdf", on_win_save_pdf, {"<Primary><Shift>s"}},
    {"save-html", on_win_save_html, {"<Primary>s"}},
    {"screenshot", on_win_screenshot, {"<Primary><Shift>p"}},
    {"ctx-bookmark-page", on_win_ctx_bookmark_page, {"<Primary>d"}},
    {"open-console", on_win_open_console, {"<Primary><Shift>j", "<Primary><Shift>i"}},
};

} // namespace

void qb_window_install_feature_actions(GtkWidget *window, qb_window *tab)
{
  for (const FeatureAction &entry : kFeatureActions)
    qb_window_add_tab_action(window, entry.name, entry.handler, tab);
}

void qb_shell_set_feature_accelerators(GtkApplication *app)
{
  for (const FeatureAction &entry : kFeatureActions) {
    // The table holds bare names, as qb_window_add_tab_action takes them; accelerators need the
    // action group's prefix, so "print" becomes "win.print".
    char *detailed = g_strconcat("win.", entry.name, nullptr);
    // GTK reads the keys up to the first null. The fourth slot ends the list even for a row that
    // uses all three keys.
    const char *keys[4] = {entry.keys[0], entry.keys[1], entry.keys[2], nullptr};
    gtk_application_set_accels_for_action(app, detailed, keys);
    g_free(detailed);
  }
}

void on_win_ctx_bookmark_page(qb_window *tab)
{
  const char *url = qb_window_current_url(tab);
  qb_bookmarks *bookmarks = qb_app_bookmarks();
  if (!url || !bookmarks)
    return;
  // The copy keeps the address usable through the change to the bookmarks and the status message.
  char *copy = g_strdup(url);
  if (qb_bookmarks_contains(bookmarks, copy)) {
    qb_bookmarks_remove(bookmarks, copy);
    qb_window_set_status(tab, "Removed bookmark %s", copy);
  } else {
    char *title = qb_window_current_title(tab);
    // A page with a null or empty title is listed under its URL.
    qb_bookmarks_add(bookmarks, copy, title && *title ? title : copy);
    qb_window_set_status(tab, "Bookmarked %s", copy);
    g_free(title);
  }
  g_free(copy);
}
