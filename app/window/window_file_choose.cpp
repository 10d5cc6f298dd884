// The file chooser of a file input. The chosen file's path becomes native state of
// the input (never an attribute a page could read or forge), and the file itself,
// opened by the file broker outside the sandbox, is kept open until it is uploaded.
#include "window_input.h"

#include "file_broker.h"
#include "qb_form.h"

#include <unistd.h>

#include <deque>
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

struct FileRequestRecord {
  guint32 tab_id;
  qb_node *input; // borrowed: checked against the document before use
};

void on_file_chosen(int fd, const char *path, gpointer data)
{
  auto *record = static_cast<FileRequestRecord *>(data);
  qb_window *tab = qb_window_for_id(record->tab_id);
  bool usable = fd >= 0 && path && tab && tab->dom && qb_node_contains_limited(tab->dom, record->input);
  if (usable) {
    keep_chosen(path, fd);
    qb_form_set_file_selection(record->input, path);
    qb_window_dispatch_event(tab, record->input, "input");
    qb_window_dispatch_event(tab, record->input, "change");
    qb_window_document_changed(tab);
  } else if (fd >= 0) {
    close(fd);
  }
  g_free(record);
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
  auto *record = g_new0(FileRequestRecord, 1);
  *record = {tab->id, input};
  qb_file_choose(tab->toplevel, request, on_file_chosen, record);
}
