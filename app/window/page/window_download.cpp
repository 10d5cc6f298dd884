// Downloads: a response to save goes to a save dialog that opens on the Downloads
// folder with a safe name; the page shown stays, and so does its history entry.
#include "window/files/file_broker.h"
#include "qb_url.h"
#include "window/window_internal.h"

#include <unistd.h>

#include <cerrno>

namespace {

struct Download {
  guint32 tab_id;
  GBytes *body;
  GtkWidget *parent; // weak: the window the dialog belongs to
};

void download_free(Download *download)
{
  g_bytes_unref(download->body);
  if (download->parent)
    g_object_remove_weak_pointer(G_OBJECT(download->parent), reinterpret_cast<gpointer *>(&download->parent));
  g_free(download);
}

char *downloads_folder()
{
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
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Writes all the bytes; false (with errno set) when the file took fewer.
bool write_all(int fd, const char *bytes, gsize length)
{
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes += written;
    length -= static_cast<gsize>(written);
  }
  return true;
}

void on_download_chosen(int fd, const char *path, gpointer data)
{
  auto *download = static_cast<Download *>(data);
  if (fd < 0 && path)
    report_failure(download->parent, path, "it could not be opened for writing");
  if (fd >= 0) {
    gsize length = 0;
    const void *bytes = g_bytes_get_data(download->body, &length);
    bool written = write_all(fd, static_cast<const char *>(bytes), length);
    int error = errno;
    if (close(fd) != 0 && written) {
      written = false;
      error = errno;
    }
    if (!written)
      report_failure(download->parent, path ? path : "", g_strerror(error));
  }
  download_free(download);
}

void show_save_dialog(qb_window *tab, const qb_response *response)
{
  char *name = qb_download_file_name(response->content_disposition, response->final_url);
  char *folder = downloads_folder();
  g_mkdir_with_parents(folder, 0700);
  FileRequest request;
  request.kind = FileChoice::Save;
  request.title = "Save file";
  request.folder = folder;
  request.name = name;
  g_free(folder);
  g_free(name);
  auto *download = g_new0(Download, 1);
  download->tab_id = tab->id;
  download->body = g_bytes_new(response->body->data, response->body->len);
  download->parent = tab->toplevel;
  if (download->parent)
    g_object_add_weak_pointer(G_OBJECT(download->parent), reinterpret_cast<gpointer *>(&download->parent));
  // NB: the chosen place is opened outside the sandbox, so a save goes where the user
  // chose and not only into Downloads.
  qb_file_choose(tab->toplevel, request, on_download_chosen, download);
}

// The download's own entry leaves the history and the page on screen is current
// again, so Back and Forward go where they went before the download started.
void restore_history(qb_window *tab)
{
  GPtrArray *history = tab->history;
  if (tab->load_added_entry && tab->history_index >= 0 &&
      static_cast<guint>(tab->history_index) + 1 == history->len)
    g_ptr_array_remove_index(history, history->len - 1);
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
  restore_history(tab);
}
