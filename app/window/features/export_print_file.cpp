// Printing to a file. GTK's file printer writes the chosen file itself, which the
// confined browser may not do outside its own folders; so the pages are exported as a
// PDF to a private file, and the file broker asks the user to confirm where it goes
// (proposing what the print dialog named) and opens that file for the copy.
#include "window/files/file_broker.h"
#include "window_features.h"
#include "window/window_internal.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstring>

namespace {

struct PendingPrintFile {
  guint32 tab_id;
  char *scratch;
};

void report_print_failure(qb_window *tab, const char *what, const GError *error)
{
  char *text = g_strdup_printf("%s: %s", what, error && error->message ? error->message : "unknown error");
  qb_window_report_failure(tab, "Print failed", text);
  g_free(text);
}

void on_print_file_chosen(int fd, const char *path, gpointer data)
{
  auto *pending = static_cast<PendingPrintFile *>(data);
  qb_window *tab = qb_window_for_id(pending->tab_id);
  GError *error = nullptr;
  if (tab && fd >= 0) {
    if (qb_file_copy_into(pending->scratch, fd, &error))
      qb_window_set_status(tab, "Printed to %s", path);
    else
      report_print_failure(tab, path, error);
  } else if (tab && path) {
    char *text = g_strdup_printf("Cannot write %s", path);
    qb_window_report_failure(tab, "Print failed", text);
    g_free(text);
  }
  g_clear_error(&error);
  if (fd >= 0)
    close(fd);
  g_unlink(pending->scratch);
  g_free(pending->scratch);
  delete pending;
}

// The folder and name the print dialog chose; the name ends in .pdf, since a PDF is
// what is written whatever format the dialog offered.
void propose_destination(GtkPrintSettings *settings, FileRequest &request)
{
  const char *uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  char *path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  if (!path)
    path = g_build_filename(g_get_home_dir(), "output.pdf", nullptr);
  char *folder = g_path_get_dirname(path);
  char *name = g_path_get_basename(path);
  if (char *dot = strrchr(name, '.'))
    *dot = '\0';
  request.folder = folder;
  request.name = std::string(name) + ".pdf";
  g_free(name);
  g_free(folder);
  g_free(path);
}

} // namespace

void qb_window_print_to_file(qb_window *tab, GtkPrintSettings *settings, GtkPageSetup *page_setup)
{
  char *scratch = qb_file_scratch_path();
  GtkPrintOperation *operation = qb_window_print_export_new(tab, scratch);
  gtk_print_operation_set_print_settings(operation, settings);
  gtk_print_operation_set_default_page_setup(operation, page_setup);
  GError *error = nullptr;
  GtkWindow *parent = GTK_IS_WINDOW(tab->toplevel) ? GTK_WINDOW(tab->toplevel) : nullptr;
  GtkPrintOperationResult result =
      gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_EXPORT, parent, &error);
  g_object_unref(operation);
  if (result != GTK_PRINT_OPERATION_RESULT_APPLY) {
    report_print_failure(tab, "Cannot write the pages", error);
    g_clear_error(&error);
    g_unlink(scratch);
    g_free(scratch);
    return;
  }
  FileRequest request;
  request.kind = FileChoice::Save;
  request.title = "Print to file";
  propose_destination(settings, request);
  qb_file_choose(tab->toplevel, request, on_print_file_chosen, new PendingPrintFile{tab->id, scratch});
}
