// The file broker: a small process forked before the browser confines itself. It
// shows the file chooser and opens only the file the user picked there (for reading
// an upload, or for writing a save) and passes the open file back, so that uploads
// and saves reach the whole home folder while the browser itself stays inside its
// sandbox. Without a broker (it could not start, or it died) the chooser runs in the
// browser, which then opens the file itself.
#pragma once

#include "window/input/window_input_rules.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

enum class FileChoice : guint32 { Open = 1, Save = 2 };

struct FileRequest {
  FileChoice kind = FileChoice::Open;
  std::string title;
  std::string filter_name;
  std::vector<FilePattern> patterns;
  std::string folder; // where the chooser starts ("" for its default)
  std::string name;   // the proposed name of a save
  guint64 parent_window = 0; // the X window the chooser belongs to (0: none)
};

// The answer: an open file (owned by the callee, -1 when the user cancelled or the
// file could not be opened) and the path the user chose.
using FileChosen = void (*)(int fd, const char *path, gpointer user_data);

// Shows the chooser; `done` runs later on the main loop, exactly once.
void qb_file_choose(GtkWidget *parent, const FileRequest &request, FileChosen done, gpointer user_data);

// A new private file name in the user's runtime folder, where the confined browser
// may write; the caller removes the file. And the copy of such a file into an open
// file (written from its start, cut to the copied length).
char *qb_file_scratch_path(void);
bool qb_file_copy_into(const char *from_path, int fd, GError **error);

// ---- Between the browser and the broker (file_broker_wire.cpp) ---------------------

// A request as one message, and back; false for a message that is not one.
std::string qb_file_request_encode(guint32 id, const FileRequest &request);
bool qb_file_request_decode(const char *bytes, size_t length, guint32 *id, FileRequest *request);
// Sends / receives one message with an optional open file attached.
bool qb_file_broker_send(int socket, const std::string &message, int fd);
// The message (empty at the end of the connection) and the attached file or -1.
bool qb_file_broker_receive(int socket, std::string *message, int *fd);
// A reply: the request's id, whether a file is attached, the chosen path.
std::string qb_file_reply_encode(guint32 id, bool chosen, const std::string &path);
bool qb_file_reply_decode(const std::string &message, guint32 *id, bool *chosen, std::string *path);

// ---- The broker process (file_broker_child.cpp) -------------------------------------

// Runs the broker on its end of the socket until the browser goes; never returns.
[[noreturn]] void qb_file_broker_main(int socket);
// Filters, folder and proposed name of a request, set on a chooser.
void qb_file_chooser_prepare(GtkFileChooser *chooser, const FileRequest &request);
// Opens what the user chose: a regular file for reading, or a file to write (made or
// emptied). -1 on failure.
int qb_file_open_chosen(FileChoice kind, const char *path);

// ---- X11 (window_x11.cpp) ------------------------------------------------------------

// The X window of a widget's surface, 0 when not on X11.
guint64 qb_x11_window_of(GtkWidget *widget);
// Keeps a dialog above the browser window it belongs to (X11 only).
void qb_x11_set_transient_for(GtkWidget *dialog, guint64 parent_window);
