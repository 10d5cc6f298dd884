// Saving the page: as one PDF page, as the HTML that arrived (or the document as
// script left it), and as a PNG screenshot, each to a file the user chooses.
#include "window/files/file_broker.h"
#include "qb_engine.h"
#include "window_features.h"
#include "window/window_internal.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstring>

namespace {

enum class SaveKind { pdf, html, png };

struct SaveLook {
  const char *title;
  const char *name_format;
};

SaveLook look_of(SaveKind kind)
{
  switch (kind) {
  case SaveKind::pdf:
    return {"Save page as PDF", "%s.pdf"};
  case SaveKind::html:
    return {"Save page as HTML", "%s.html"};
  case SaveKind::png:
    return {"Save screenshot as PNG", "%s.png"};
  }
  return {"", "%s"};
}

struct PendingSave {
  guint32 tab_id;
  SaveKind kind;
};

// Each writer writes `path` (a scratch file) and names `shown` (the user's choice) in
// its messages; false after saying why the page could not be written.
bool written_or_said(qb_window *tab, bool written, const char *shown)
{
  if (written)
    return true;
  char *text = g_strdup_printf("Cannot write %s", shown);
  qb_window_report_failure(tab, "Save failed", text);
  g_free(text);
  return false;
}

bool write_html(qb_window *tab, const char *path, const char *shown)
{
  GError *error = nullptr;
  if (qb_window_save_html_to(tab, path, &error))
    return true;
  char *text = error ? g_strdup_printf("Cannot write %s: %s", shown, error->message) : g_strdup("Nothing to save");
  qb_window_report_failure(tab, "Save failed", text);
  g_free(text);
  g_clear_error(&error);
  return false;
}

bool write_kind(qb_window *tab, SaveKind kind, const char *path, const char *shown)
{
  switch (kind) {
  case SaveKind::pdf:
    return written_or_said(tab, qb_window_save_pdf_to(tab, path), shown);
  case SaveKind::html:
    return write_html(tab, path, shown);
  case SaveKind::png:
    return written_or_said(tab, qb_window_screenshot_to(tab, path), shown);
  }
  return false;
}

// Said only once the chosen file holds the whole page.
void report_saved(qb_window *tab, SaveKind kind, const char *shown)
{
  switch (kind) {
  case SaveKind::pdf:
    qb_window_set_status(tab, "Saved PDF: %s", shown);
    break;
  case SaveKind::html:
    qb_window_set_status(tab, "Saved HTML: %s", shown);
    break;
  case SaveKind::png:
    qb_window_set_status(tab, "Saved screenshot: %s", shown);
    break;
  }
}

// NB: the chosen file was opened outside the sandbox (the browser may not write
// there): the page is written to a private file first and copied into it.
void on_save_chosen(int fd, const char *path, gpointer data)
{
  auto *pending = static_cast<PendingSave *>(data);
  qb_window *tab = qb_window_for_id(pending->tab_id); // the tab may have closed meanwhile
  if (tab && fd >= 0) {
    char *scratch = qb_file_scratch_path();
    GError *error = nullptr;
    if (write_kind(tab, pending->kind, scratch, path)) {
      if (qb_file_copy_into(scratch, fd, &error)) {
        report_saved(tab, pending->kind, path);
      } else {
        char *text = g_strdup_printf("Cannot write %s: %s", path, error ? error->message : "unknown error");
        qb_window_report_failure(tab, "Save failed", text);
        g_free(text);
      }
    }
    g_clear_error(&error);
    g_unlink(scratch);
    g_free(scratch);
  } else if (tab && path) {
    char *text = g_strdup_printf("Cannot write %s", path);
    qb_window_report_failure(tab, "Save failed", text);
    g_free(text);
  }
  if (fd >= 0)
    close(fd);
  g_free(pending);
}

void choose_file(qb_window *tab, SaveKind kind)
{
  SaveLook look = look_of(kind);
  FileRequest request;
  request.kind = FileChoice::Save;
  request.title = look.title;
  char *folder = qb_window_save_folder();
  request.folder = folder;
  g_free(folder);
  char *name = qb_window_proposed_name(tab, look.name_format);
  request.name = name;
  g_free(name);
  auto *pending = g_new0(PendingSave, 1);
  *pending = {tab->id, kind};
  qb_file_choose(tab->toplevel, request, on_save_chosen, pending);
}

} // namespace

char *qb_window_save_folder(void)
{
  const char *configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  char *folder = configured && *configured ? g_strdup(configured)
                                           : g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  g_mkdir_with_parents(folder, 0700);
  return folder;
}

char *qb_window_proposed_name(qb_window *tab, const char *name_format)
{
  char *title = qb_window_current_title(tab);
  char *name = g_strdup_printf(name_format, title && *title ? title : "page");
  g_strdelimit(name, "/", '_');
  g_free(title);
  return name;
}

int qb_window_save_pdf_to(qb_window *tab, const char *path)
{
  if (!tab || !path)
    return 0;
  qb_window_ensure_layout(tab, qb_layout_viewport());
  return tab->box_root && qb_engine_write_pdf(tab->box_root, path) == 0 ? 1 : 0;
}

int qb_window_save_html_to(qb_window *tab, const char *path, GError **error)
{
  gsize length = 0;
  const char *bytes = nullptr;
  if (tab->doc_received)
    bytes = static_cast<const char *>(g_bytes_get_data(tab->doc_received, &length));
  else if (tab->doc_bytes)
    bytes = tab->doc_bytes, length = tab->doc_len; // the browser's own pages arrive as text
  char *serialised = nullptr;
  // The bytes as they arrived, in their own encoding, while script has not changed the
  // page; else the document as it stands.
  if (tab->mutated || !bytes || length == 0) {
    serialised = tab->dom ? qb_node_outer_html(tab->dom) : nullptr;
    bytes = serialised;
    length = serialised ? strlen(serialised) : 0;
  }
  if (!bytes || length == 0) {
    g_free(serialised);
    return 0;
  }
  bool written = g_file_set_contents_full(path, bytes, static_cast<gssize>(length), G_FILE_SET_CONTENTS_CONSISTENT,
                                          0666, error);
  g_free(serialised);
  return written ? 1 : 0;
}

void on_win_save_pdf(qb_window *tab)
{
  if (tab->box_root)
    choose_file(tab, SaveKind::pdf);
}

void on_win_save_html(qb_window *tab)
{
  if (tab->dom || (tab->doc_bytes && tab->doc_len > 0))
    choose_file(tab, SaveKind::html);
}

void on_win_screenshot(qb_window *tab)
{
  if (tab->box_root || tab->pdf)
    choose_file(tab, SaveKind::png);
}

void qb_window_report_failure(qb_window *tab, const char *heading, const char *text)
{
  // A failure is said where the person sees it, not only to the status sink.
  qb_window_set_status(tab, "%s", text);
  GtkWindow *parent = GTK_IS_WINDOW(tab->toplevel) ? GTK_WINDOW(tab->toplevel) : nullptr;
  GtkWidget *dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", heading);
  gtk_window_set_title(GTK_WINDOW(dialog), heading);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}
