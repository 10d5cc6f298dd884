// The file broker process: it waits for the browser's requests, shows the chooser
// for each and opens the one file the user picked, which it passes back. It ends when
// the browser does.
#include "file_broker.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a main loop that wakes when the socket has a request, closes or fails. A request that
// decodes becomes a dialog, and the dialog's response later opens the picked path and sends the
// descriptor back under the request's id. Several dialogs can be open at once, so replies leave in
// the order the user answers. The Broker is shared by all of them and lives on the stack of the
// main function, which stays in the loop until the process exits.
struct Broker {
  int socket = -1;
  GMainLoop *loop = nullptr;
  bool gtk_ready = false;
};

// Ties one open dialog to the request it answers. Allocated in show_chooser and freed in
// on_response, so the response must be handled once per dialog.
struct Pending {
  Broker *broker;
  guint32 id;
  FileChoice kind;
};

void reply(Broker *broker, guint32 id, int fd, const std::string &path)
{
  // The flag sent is whether a descriptor exists, not whether a path does: a pick that could not
  // be opened goes out as not chosen, with its path. The receiver gets its own duplicate of the
  // descriptor, so this one is closed afterwards.
  qb_file_broker_send(broker->socket, qb_file_reply_encode(id, fd >= 0, path), fd);
  if (fd >= 0)
    close(fd);
}

void on_response(GtkDialog *dialog, int response, gpointer data)
{
  auto *pending = static_cast<Pending *>(data);
  // Cancelling and closing the dialog both end with no file, hence fd -1 and an empty path, so the
  // browser still gets an answer.
  GFile *file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
  char *path = file ? g_file_get_path(file) : nullptr;
  int fd = path ? qb_file_open_chosen(pending->kind, path) : -1;
  reply(pending->broker, pending->id, fd, path ? path : "");
  g_free(path);
  if (file)
    g_object_unref(file);
  gtk_window_destroy(GTK_WINDOW(dialog));
  g_free(pending);
}

void show_chooser(Broker *broker, guint32 id, const FileRequest &request)
{
  bool save = request.kind == FileChoice::Save;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  qb_file_chooser_prepare(GTK_FILE_CHOOSER(dialog), request);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Realizing creates the dialog's native window without showing it. The parent is known only as a
  // number from the request, so the link is set on that native window before it appears.
  gtk_widget_realize(dialog);
  qb_x11_set_transient_for(dialog, request.parent_window);
  auto *pending = g_new0(Pending, 1);
  *pending = {broker, id, request.kind};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean on_request(int, GIOCondition condition, gpointer data)
{
  auto *broker = static_cast<Broker *>(data);
  std::string message;
  int fd = -1;
  // Input is tested before hang-up, so a request still queued when the browser closes its end is
  // read first. An empty message means the other end has closed.
  if (!(condition & G_IO_IN) || !qb_file_broker_receive(broker->socket, &message, &fd) || message.empty()) {
    g_main_loop_quit(broker->loop);
    return G_SOURCE_REMOVE;
  }
  if (fd >= 0)
    close(fd); // the browser has no file to give
  guint32 id = 0;
  FileRequest request;
  if (!qb_file_request_decode(message.data(), message.size(), &id, &request))
    return G_SOURCE_CONTINUE;
  // GTK starts with the first valid request and is tried again on later ones until it succeeds.
  // Until then requests are answered as not chosen.
  if (!broker->gtk_ready)
    broker->gtk_ready = gtk_init_check();
  if (!broker->gtk_ready)
    reply(broker, id, -1, "");
  else
    show_chooser(broker, id, request);
  return G_SOURCE_CONTINUE;
}

} // namespace

void qb_file_chooser_prepare(GtkFileChooser *chooser, const FileRequest &request)
{
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!request.patterns.empty()) {
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    for (const FilePattern &pattern : request.patterns) {
      if (pattern.mime)
        gtk_file_filter_add_mime_type(filter, pattern.pattern.c_str());
      else
        gtk_file_filter_add_pattern(filter, pattern.pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
    // The chooser holds its own reference to the filter, so the one from the constructor is
    // dropped here.
    g_object_unref(filter);
  }
  if (!request.folder.empty()) {
    GFile *folder = g_file_new_for_path(request.folder.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
    g_object_unref(folder);
  }
  if (request.kind == FileChoice::Save && !request.name.empty())
    gtk_file_chooser_set_current_name(chooser, request.name.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Returns a descriptor the caller must close, or -1. Saving creates the file or empties an
// existing one right here, before anything is written to it.
int qb_file_open_chosen(FileChoice kind, const char *path)
{
  if (kind == FileChoice::Save)
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // Without O_NONBLOCK, opening a pipe that has no writer would block here, before fstat could
  // turn it down.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info;
  // Only a regular file: a pipe or a device could hold the upload forever.
  if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(fd);
    return -1;
  }
  // The flag belongs to the open file itself and would travel with the descriptor, so it is
  // cleared before the file is handed on.
  if (fd >= 0)
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void qb_file_broker_main(int socket)
{
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  prctl(PR_SET_NAME, "qb-files");
  Broker broker;
  broker.socket = socket;
  broker.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_request, &broker);
  g_main_loop_run(broker.loop);
  // Leaves at once, without running exit handlers or static destructors, so the function does not
  // return to its caller.
  _exit(0);
}
