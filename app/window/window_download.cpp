// Downloads: a response to save goes to a save dialog that opens on the Downloads
// folder with a safe name; the page shown stays, and so does its history entry.
#include "qb_url.h"
#include "window_internal.h"

namespace {

// What a save dialog needs until the user answers: show_save_dialog fills it, on_download_chosen
// reads it and releases it through download_free. It holds its own reference to the bytes, so the
// response may go while the dialog is still open.
struct Download {
  guint32 tab_id;
  GBytes *body;
  GtkWidget *parent; // weak: the window the dialog belongs to
};

void download_free(Download *download)
{
  // The weak pointer's address lies inside this record, so it must be unregistered before g_free;
  // otherwise GObject would later write null into freed memory. A parent already destroyed has set
  // the field to null and needs no removal.
  g_bytes_unref(download->body);
  if (download->parent)
    g_object_remove_weak_pointer(G_OBJECT(download->parent), reinterpret_cast<gpointer *>(&download->parent));
  g_free(download);
}

char *downloads_folder()
{
  // GLib returns null when the user has no such directory configured; the fallback is then
  // Downloads under the home directory. Both paths return a new string the caller frees.
  const char *configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && *configured)
    return g_strdup(configured);
  return g_build_filename(g_get_home_dir(), "Downloads", nullptr);
}

void report_failure(GtkWidget *parent, const char *path, const char *message)
{
  GtkWidget *dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "Download failed");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "Could not write %s: %s", path, message);
  // The dialog is the signal's first argument, so gtk_window_destroy closes it on any response.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

void on_download_chosen(GtkNativeDialog *dialog, int response, gpointer data)
{
  auto *download = static_cast<Download *>(data);
  // Any answer but accept leaves the file null, so nothing is written and only the cleanup below
  // runs.
  GFile *file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (file) {
    gsize length = 0;
    const void *bytes = g_bytes_get_data(download->body, &length);
    GError *error = nullptr;
    if (!g_file_replace_contents(file, static_cast<const char *>(bytes), length, nullptr, FALSE,
                                 G_FILE_CREATE_REPLACE_DESTINATION, nullptr, nullptr, &error)) {
      // The parse name exists even for a file without a local path, and it is UTF-8 fit for a
      // message.
      char *path = g_file_get_parse_name(file);
      report_failure(download->parent, path, error->message);
      g_free(path);
      g_error_free(error);
    }
    g_object_unref(file);
  }
  download_free(download);
  g_object_unref(dialog);
}

void show_save_dialog(qb_window *tab, const qb_response *response)
{
  char *name = qb_download_file_name(response->content_disposition, response->final_url);
  GtkFileChooserNative *dialog = gtk_file_chooser_native_new(
      "Save file", GTK_IS_WINDOW(tab->toplevel) ? GTK_WINDOW(tab->toplevel) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
      "_Save", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  char *folder_path = downloads_folder();
  // The folder is created first, so that the chooser has an existing one to open on.
  g_mkdir_with_parents(folder_path, 0700);
  GFile *folder = g_file_new_for_path(folder_path);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder, nullptr);
  g_object_unref(folder);
  g_free(folder_path);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
  g_free(name);
  auto *download = g_new0(Download, 1);
  download->tab_id = tab->id;
  // g_bytes_new copies the body, which leaves the response with its owner.
  download->body = g_bytes_new(response->body->data, response->body->len);
  download->parent = tab->toplevel;
  if (download->parent)
    g_object_add_weak_pointer(G_OBJECT(download->parent), reinterpret_cast<gpointer *>(&download->parent));
  g_signal_connect(dialog, "response", G_CALLBACK(on_download_chosen), download);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The download's own entry leaves the history and the page on screen is current
// again, so Back and Forward go where they went before the download started.
void restore_history(qb_window *tab)
{
  // With entries A, B and the download D, index 2 and B shown at 1, D is removed, last becomes 1
  // and the index returns to 1. An emptied list gives index -1.
  GPtrArray *history = tab->history;
  if (tab->load_added_entry && tab->history_index >= 0 &&
      static_cast<guint>(tab->history_index) + 1 == history->len)
    g_ptr_array_remove_index(history, history->len - 1);
  // Cleared so that a second call cannot remove another entry.
  tab->load_added_entry = 0;
  int last = static_cast<int>(history->len) - 1;
  tab->history_index = tab->shown_index >= 0 && tab->shown_index <= last ? tab->shown_index : last;
  const char *current = qb_window_current_url(tab);
  if (tab->url_entry) {
    char *display = current ? qb_url_to_display(current) : nullptr;
    gtk_editable_set_text(GTK_EDITABLE(tab->url_entry), display ? display : current ? current : "");
    g_free(display);
  }
  qb_window_update_nav_state(tab);
}

} // namespace

void qb_window_start_download(qb_window *tab, qb_response *response)
{
  if (response->body && response->body->len > 0)
    show_save_dialog(tab, response);
  // Showing the dialog does not wait for an answer, so the history is restored while it is open.
  // An empty body opens no dialog but still gets here.
  restore_history(tab);
}
