// The browser's side of the file broker: starting it before the sandbox, sending a
// chooser request and handing the open file that comes back to whoever asked. When
// there is no broker the chooser runs here and the browser opens the file itself.
#include "file_broker.h"

#include "qb_helper.h"
#include "qb_window.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace {

struct Waiting {
  FileChosen done;
  gpointer user_data;
};

struct Client {
  // -1 means there is no broker, and qb_file_choose then shows the chooser in this process.
  int socket = -1;
  guint watch = 0;
  // Ids pair each reply with its request, so several choices can be pending at once.
  guint32 next_id = 1;
  std::map<guint32, Waiting> waiting;
};

Client &client()
{
  static Client instance;
  return instance;
}

// The broker is gone: whoever still waits hears "nothing chosen", and later choices
// run in the browser.
void lose_broker()
{
  Client &c = client();
  if (c.socket >= 0)
    close(c.socket);
  c.socket = -1;
  c.watch = 0;
  // The map is emptied before any callback runs, so a callback that asks for another file finds
  // the broker already marked as gone and cannot disturb this loop.
  std::map<guint32, Waiting> waiting;
  waiting.swap(c.waiting);
  for (auto &[id, entry] : waiting)
    entry.done(-1, nullptr, entry.user_data);
}

gboolean on_reply(int, GIOCondition condition, gpointer)
{
  Client &c = client();
  std::string message;
  int fd = -1;
  // A hang-up with data still to read is read first, so a last reply is delivered; the loss is
  // noticed on the next call, by an empty message or a failed read.
  if (!(condition & G_IO_IN) || !qb_file_broker_receive(c.socket, &message, &fd) || message.empty()) {
    lose_broker();
    return G_SOURCE_REMOVE;
  }
  guint32 id = 0;
  bool chosen = false;
  std::string path;
  auto entry = qb_file_reply_decode(message, &id, &chosen, &path) ? c.waiting.find(id) : c.waiting.end();
  // A reply is dropped when it does not decode, its id is not waiting, or its flag disagrees with
  // whether a file came along. A descriptor that came with it is closed here, since no callback
  // will own it.
  if (entry == c.waiting.end() || (chosen != (fd >= 0))) {
    if (fd >= 0)
      close(fd);
    return G_SOURCE_CONTINUE;
  }
  // Copied out and erased before the call, so the callback runs once and may itself start a new
  // choice, which changes the map.
  Waiting waiting = entry->second;
  c.waiting.erase(entry);
  waiting.done(fd, path.empty() ? nullptr : path.c_str(), waiting.user_data);
  return G_SOURCE_CONTINUE;
}

// ---- Without a broker ----------------------------------------------------------------

struct Local {
  FileChoice kind;
  FileChosen done;
  gpointer user_data;
};

// Cancelling gives -1 and a null path; a chosen file that cannot be opened gives -1 with its path,
// which lets the callback tell the two apart. The path is freed right after the callback, so a
// callback that needs it longer must copy it.
void on_local_response(GtkNativeDialog *dialog, int response, gpointer data)
{
  auto *local = static_cast<Local *>(data);
  GFile *file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
  char *path = file ? g_file_get_path(file) : nullptr;
  int fd = path ? qb_file_open_chosen(local->kind, path) : -1;
  local->done(fd, path, local->user_data);
  g_free(path);
  if (file)
    g_object_unref(file);
  g_free(local);
  g_object_unref(dialog);
}

// The dialog and its `local` record live until on_local_response releases both.
void choose_here(GtkWidget *parent, const FileRequest &request, FileChosen done, gpointer user_data)
{
  bool save = request.kind == FileChoice::Save;
  GtkFileChooserNative *dialog = gtk_file_chooser_native_new(
      request.title.c_str(), GTK_IS_WINDOW(parent) ? GTK_WINDOW(parent) : nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "_Save" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  qb_file_chooser_prepare(GTK_FILE_CHOOSER(dialog), request);
  auto *local = g_new0(Local, 1);
  *local = {request.kind, done, user_data};
  g_signal_connect(dialog, "response", G_CALLBACK(on_local_response), local);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace

// Only makes up a name and creates no file. The process id and a random number keep simultaneous
// saves apart. The caller frees the string.
char *qb_file_scratch_path(void)
{
  char *name = g_strdup_printf("quillembrook-save-%u-%u", static_cast<unsigned>(getpid()), g_random_int());
  char *path = g_build_filename(g_get_user_runtime_dir(), name, nullptr);
  g_free(name);
  return path;
}

bool qb_file_copy_into(const char *from_path, int fd, GError **error)
{
  char *bytes = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(from_path, &bytes, &length, error))
    return false;
  gsize done = 0;
  while (done < length) {
    // Writing at explicit offsets ignores the descriptor's current position and copes with short
    // writes: of 10000 bytes, if 4096 go out first, the next call writes 5904 from offset 4096.
    ssize_t written = pwrite(fd, bytes + done, length - done, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(errno), g_strerror(errno));
      g_free(bytes);
      return false;
    }
    done += static_cast<gsize>(written);
  }
  g_free(bytes);
  // Cuts off what a longer earlier content would leave behind: 5000 bytes written over 9000 must
  // end at 5000.
  if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(errno), g_strerror(errno));
    return false;
  }
  return true;
}

// Returns 1 with the socket kept for later requests, or 0 with it still -1, so that choosers run
// locally.
int qb_file_broker_start(void)
{
  int socket = -1;
  if (qb_helper_fork(&socket, [](int end, void *) { qb_file_broker_main(end); }, nullptr) < 0)
    return 0;
  client().socket = socket;
  return 1;
}

void qb_file_choose(GtkWidget *parent, const FileRequest &request, FileChosen done, gpointer user_data)
{
  Client &c = client();
  if (c.socket < 0) {
    choose_here(parent, request, done, user_data);
    return;
  }
  FileRequest sent = request;
  // A widget pointer means nothing in another process, so the parent travels as its X window id.
  sent.parent_window = qb_x11_window_of(parent);
  guint32 id = c.next_id++;
  if (!qb_file_broker_send(c.socket, qb_file_request_encode(id, sent), -1)) {
    lose_broker();
    choose_here(parent, request, done, user_data);
    return;
  }
  // Registering after the send is early enough, because on_reply runs only from the main loop. The
  // watch is added with the first request and then serves later ones.
  c.waiting[id] = {done, user_data};
  if (!c.watch)
    c.watch = g_unix_fd_add(c.socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_reply, nullptr);
}
