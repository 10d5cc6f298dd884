// The session of a supervised browser: the URLs of every tab written to the session
// file every three seconds when they changed (an idle browser leaves the disk alone),
// and after a crash read back into lazily loading tabs.
#include "qb_watchdog.h"
#include "window/features/window_features.h"
#include "window/window_internal.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

constexpr guint kSessionSaveSeconds = 3;

// Null means no session file: nothing is saved and nothing restored.
char *session_path = nullptr;
// Unset differs from an empty text: an empty session is still written once if this run has written
// nothing yet.
std::optional<std::string> last_saved; // what this run last wrote to the session file
guint save_timer = 0;
// Set at the first recovery attempt, even a failed one, so a later activation does not restore the
// tabs again.
bool recovery_done = false;

bool restorable(const char *url)
{
  for (const char *scheme : {"http://", "https://", "file://"})
    if (g_str_has_prefix(url, scheme))
      return true;
  return false;
}

void add_tab_urls(GString *out, GPtrArray *tabs)
{
  for (guint i = 0; tabs && i < tabs->len; i++) {
    auto *tab = static_cast<qb_window *>(tabs->pdata[i]);
    // A restored tab that has not loaded yet still carries its address in restore_url. Saving that
    // keeps the tab in the file if the browser crashes again before it is opened.
    const char *url = tab->restore_url ? tab->restore_url : qb_window_current_url(tab);
    if (url && restorable(url)) {
      g_string_append(out, url);
      g_string_append_c(out, '\n');
    }
  }
}

void show_recovered_alert(GtkWidget *window, guint count)
{
  GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_CLOSE, "Quillembrook recovered after an unexpected exit");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Restored %u page%s from your previous session. Click a tab to reload it.",
                                           count, count == 1 ? "" : "s");
  gtk_window_set_title(GTK_WINDOW(dialog), "Session restored");
  // Not modal, so the restored tabs can be used while the message is open.
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace

// One URL per line, window after window, with no mark between windows; qb_shell_restore_session
// therefore puts all tabs into one window.
std::string qb_session_text(GtkApplication *app)
{
  GString *out = g_string_new(nullptr);
  for (GList *w = gtk_application_get_windows(app); w; w = w->next)
    add_tab_urls(out, qb_browser_tabs(GTK_WIDGET(w->data)));
  std::string text(out->str, out->len);
  g_string_free(out, TRUE);
  return text;
}

std::vector<std::string> qb_session_urls(const char *text)
{
  std::vector<std::string> urls;
  char **lines = g_strsplit(text ? text : "", "\n", -1);
  // The newline after the last URL produces an empty final piece, which the check below drops
  // along with addresses of other schemes.
  for (char **line = lines; *line; line++) {
    const char *url = g_strstrip(*line);
    if (strlen(url) > 6 && restorable(url))
      urls.emplace_back(url);
  }
  g_strfreev(lines);
  return urls;
}

// Returns G_SOURCE_CONTINUE on every path, so the timer goes on after a failure. last_saved
// changes only after a successful write, so a failed one is tried again at the next tick.
gboolean qb_app_session_save(gpointer app)
{
  if (!session_path || !*session_path)
    return G_SOURCE_CONTINUE;
  std::string text = qb_session_text(GTK_APPLICATION(app));
  // NB: the file is written again when it went missing, though nothing changed.
  if (last_saved == text && g_file_test(session_path, G_FILE_TEST_EXISTS))
    return G_SOURCE_CONTINUE;
  // NB: a session that cannot be written is not worth a message every 3 s.
  if (g_file_set_contents_full(session_path, text.data(), static_cast<gssize>(text.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr))
    last_saved = std::move(text);
  return G_SOURCE_CONTINUE;
}

void qb_shell_set_session_path(const char *path)
{
  g_free(session_path);
  session_path = path && *path ? g_strdup(path) : nullptr;
  // What was written to the old path says nothing about the new file, so the next save must not be
  // skipped as unchanged.
  last_saved.reset();
}

void qb_shell_start_session_saves(GtkApplication *app)
{
  // The path has to be set first, and a second call while the timer runs changes nothing.
  if (session_path && !save_timer)
    save_timer = g_timeout_add_seconds(kSessionSaveSeconds, qb_app_session_save, app);
}

// Does not write a last time; changes since the previous tick are dropped. Clearing recovery_done
// lets a later run restore again.
void qb_shell_stop_session_saves(void)
{
  if (save_timer)
    g_source_remove(save_timer);
  save_timer = 0;
  g_clear_pointer(&session_path, g_free);
  last_saved.reset();
  recovery_done = false;
}

// False tells on_app_activate to open its usual first window. No window is created before the URLs
// are known, so a missing or empty file leaves nothing to undo.
bool qb_shell_restore_session(GtkApplication *app)
{
  if (recovery_done || !qb_watchdog_child_is_recovery())
    return false;
  recovery_done = true;
  char *text = nullptr;
  if (!session_path || !g_file_get_contents(session_path, &text, nullptr, nullptr))
    return false;
  std::vector<std::string> urls = qb_session_urls(text);
  g_free(text);
  if (urls.empty())
    return false;
  GtkWidget *window = qb_browser_window_new(app);
  qb_window *first = nullptr;
  for (const std::string &url : urls) {
    qb_window *tab = qb_window_new_lazy(window, url.c_str());
    first = first ? first : tab;
  }
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
  // Just the first tab is activated; the others wait with their addresses until they are selected.
  if (first)
    qb_window_activate(window, first);
  show_recovered_alert(window, static_cast<guint>(urls.size()));
  return true;
}
