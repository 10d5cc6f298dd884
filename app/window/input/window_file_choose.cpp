// The file chooser of a file input. The chosen file's path becomes native state of
// the input (never an attribute a page could read or forge), and the file itself,
// opened by the file broker outside the sandbox, is kept open until it is uploaded.
// Its bytes, up to a cap, are read off the main thread for the page's `files`.
#include "window_input.h"

#include "window/files/file_broker.h"
#include "qb_form.h"

#include <unistd.h>

#include <cerrno>

#include <deque>
#include <memory>
#include <string>

namespace {

// At most this many chosen files stay open; older choices are read from their path.
constexpr size_t kKeptFiles = 64;

struct ChosenFile {
  std::string path;
  int fd;
};

std::deque<ChosenFile> &chosen_files()
{
  static std::deque<ChosenFile> files;
  return files;
}

void keep_chosen(const char *path, int fd)
{
  auto &files = chosen_files();
  for (auto it = files.begin(); it != files.end(); ++it)
    if (it->path == path) {
      close(it->fd);
      files.erase(it);
      break;
    }
  if (files.size() >= kKeptFiles) {
    close(files.front().fd);
    files.pop_front();
  }
  files.push_back({path, fd});
}

// The input a choice is for: the chooser runs in another process and answers late,
// when the input or its whole document may have gone.
struct FileRequestRecord {
  guint32 tab_id;
  qb_window_node_ref *input;
  ~FileRequestRecord() { qb_window_node_ref_free(input); }
};

// A chosen file read on a worker thread before the page hears of the choice, so that
// its `files` list has the bytes without the main thread waiting on the disk.
struct FileRead {
  std::unique_ptr<FileRequestRecord> request;
  std::string path;
  int fd;
};

void read_in_thread(GTask *task, gpointer, gpointer data, GCancellable *)
{
  auto *read = static_cast<FileRead *>(data);
  GByteArray *bytes = g_byte_array_new();
  char buffer[65536];
  off_t offset = 0;
  ssize_t got;
  while ((got = pread(read->fd, buffer, sizeof buffer, offset)) > 0 || (got < 0 && errno == EINTR)) {
    if (got <= 0)
      continue;
    offset += got;
    if (offset > off_t(QB_FORM_FILE_CONTENTS_MAX))
      break;
    g_byte_array_append(bytes, reinterpret_cast<const guint8 *>(buffer), guint(got));
  }
  if (got != 0) { // unreadable, or above the cap: the page gets no bytes
    g_byte_array_unref(bytes);
    g_task_return_pointer(task, nullptr, nullptr);
    return;
  }
  g_task_return_pointer(task, g_byte_array_free_to_bytes(bytes), reinterpret_cast<GDestroyNotify>(g_bytes_unref));
}

void on_file_read(GObject *, GAsyncResult *result, gpointer)
{
  auto *read = static_cast<FileRead *>(g_task_get_task_data(G_TASK(result)));
  GBytes *contents = static_cast<GBytes *>(g_task_propagate_pointer(G_TASK(result), nullptr));
  qb_window *tab = qb_window_for_id(read->request->tab_id);
  qb_node *input = qb_window_node_ref_get(read->request->input);
  if (tab && qb_window_in_document(tab, input)) {
    keep_chosen(read->path.c_str(), read->fd);
    qb_form_set_file_selection(input, read->path.c_str());
    qb_form_set_file_contents(input, contents);
    guint32 id = tab->id;
    qb_window_dispatch_event(tab, input, "input");
    if ((tab = qb_window_for_id(id)) && (input = qb_window_node_ref_get(read->request->input)))
      qb_window_dispatch_event(tab, input, "change");
    if ((tab = qb_window_for_id(id)))
      qb_window_document_changed(tab);
  } else {
    close(read->fd);
  }
  if (contents)
    g_bytes_unref(contents);
}

void on_file_chosen(int fd, const char *path, gpointer data)
{
  std::unique_ptr<FileRequestRecord> record(static_cast<FileRequestRecord *>(data));
  if (fd >= 0 && path) {
    auto *read = new FileRead{std::move(record), path, fd};
    GTask *task = g_task_new(nullptr, nullptr, on_file_read, nullptr);
    g_task_set_task_data(task, read, [](gpointer p) { delete static_cast<FileRead *>(p); });
    g_task_run_in_thread(task, read_in_thread);
    g_object_unref(task);
  } else if (fd >= 0) {
    close(fd);
  }
}

} // namespace

int qb_window_open_chosen_file(const char *path)
{
  for (const ChosenFile &file : chosen_files())
    if (path && file.path == path)
      return dup(file.fd);
  return -1;
}

void qb_window_choose_file(qb_window *tab, qb_node *input)
{
  FileRequest request;
  request.kind = FileChoice::Open;
  request.title = "Choose file to upload";
  const char *accept = qb_element_get_attr(input, "accept");
  if (accept && *accept) {
    request.filter_name = accept;
    request.patterns = qb_accept_patterns(accept);
  }
  auto *record = new FileRequestRecord{tab->id, qb_window_node_ref_new(input)};
  qb_file_choose(tab->toplevel, request, on_file_chosen, record);
}
