// The bookmark list and its file.
#include "qb_bookmarks.h"

#include <cstring>

namespace {

// GArray calls this for an item that is removed and for those left when the array is freed. It
// frees only the strings, since the struct itself is part of the array's storage.
void clear_bookmark(gpointer data)
{
  auto *bookmark = static_cast<qb_bookmark *>(data);
  g_free(bookmark->url);
  g_free(bookmark->title);
}

// Takes over path, which qb_bookmarks_free later frees.
qb_bookmarks *new_list(char *path)
{
  auto *list = g_new0(qb_bookmarks, 1);
  list->items = g_array_new(FALSE, TRUE, sizeof(qb_bookmark));
  g_array_set_clear_func(list->items, clear_bookmark);
  list->path = path;
  return list;
}

// Copies both strings; the array stores the struct by value and owns the copies from then on.
void append(qb_bookmarks *list, const char *url, const char *title)
{
  qb_bookmark bookmark{g_strdup(url), g_strdup(title)};
  g_array_append_val(list->items, bookmark);
}

// One line: the URL before the first TAB, the rest the title; a line without TAB is
// both.
void parse_line(qb_bookmarks *list, char *line)
{
  // Stripping comes before the search for a TAB, so a URL followed by a TAB and no title loses
  // that TAB and serves as its own title.
  char *text = g_strstrip(line);
  if (*text == '\0' || *text == '#')
    return;
  char *tab = strchr(text, '\t');
  if (!tab) {
    append(list, text, text);
    return;
  }
  *tab = '\0';
  // Only the first TAB separates, so later ones stay in the title until the next save turns them
  // into blanks.
  append(list, text, tab + 1);
}

// TAB, LF and CR would break the line format; they are written as blanks.
void append_field(GString *out, const char *text)
{
  for (const char *p = text ? text : ""; *p; p++)
    g_string_append_c(out, (*p == '\t' || *p == '\n' || *p == '\r') ? ' ' : *p);
}

} // namespace

char *qb_bookmarks_path(void)
{
  return g_build_filename(g_get_user_config_dir(), "quillembrook", "bookmarks.txt", nullptr);
}

qb_bookmarks *qb_bookmarks_load(void)
{
  qb_bookmarks *list = new_list(qb_bookmarks_path());
  char *dir = g_path_get_dirname(list->path);
  // Created on loading, because saving does not create the directory; 0700 keeps it to the user.
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  char *contents = nullptr;
  // A file that cannot be read gives an empty list with its path set, not null, so bookmarks can
  // still be added and saved.
  if (!g_file_get_contents(list->path, &contents, nullptr, nullptr))
    return list;
  // The newline at the end of the file yields one last empty string, which parse_line skips.
  char **lines = g_strsplit(contents, "\n", -1);
  for (char **line = lines; *line; line++)
    parse_line(list, *line);
  g_strfreev(lines);
  g_free(contents);
  return list;
}

void qb_bookmarks_free(qb_bookmarks *list)
{
  if (!list)
    return;
  g_array_unref(list->items);
  g_free(list->path);
  g_free(list);
}

guint qb_bookmarks_count(const qb_bookmarks *list)
{
  return list ? list->items->len : 0;
}

const qb_bookmark *qb_bookmarks_get(const qb_bookmarks *list, guint index)
{
  if (!list || index >= list->items->len)
    return nullptr;
  // Points into the array, so it holds only until the list next changes: adding may move the
  // storage, and removing shifts later items down.
  return &g_array_index(list->items, qb_bookmark, index);
}

int qb_bookmarks_contains(const qb_bookmarks *list, const char *url)
{
  if (!list || !url)
    return 0;
  for (guint i = 0; i < list->items->len; i++)
    if (strcmp(g_array_index(list->items, qb_bookmark, i).url, url) == 0)
      return 1;
  return 0;
}

// A URL already in the list keeps its old title, and nothing is written. Without a title the URL
// takes its place.
void qb_bookmarks_add(qb_bookmarks *list, const char *url, const char *title)
{
  if (!list || !url || qb_bookmarks_contains(list, url))
    return;
  append(list, url, title ? title : url);
  qb_bookmarks_save(list);
}

void qb_bookmarks_remove(qb_bookmarks *list, const char *url)
{
  if (!list || !url)
    return;
  for (guint i = 0; i < list->items->len; i++) {
    if (strcmp(g_array_index(list->items, qb_bookmark, i).url, url) == 0) {
      // This frees the item's strings, and url may be one of them, so url must not be read after
      // this line. Only the first match is removed, even if the file held the URL twice.
      g_array_remove_index(list->items, i);
      qb_bookmarks_save(list);
      return;
    }
  }
}

// Rewrites the whole file from the list, so lines skipped on loading, such as those starting with
// '#', are not kept. On failure the list in memory stays as it is and 0 is returned.
int qb_bookmarks_save(qb_bookmarks *list)
{
  if (!list || !list->path)
    return 0;
  GString *out = g_string_new(nullptr);
  for (guint i = 0; i < list->items->len; i++) {
    const qb_bookmark &bookmark = g_array_index(list->items, qb_bookmark, i);
    append_field(out, bookmark.url);
    g_string_append_c(out, '\t');
    append_field(out, bookmark.title);
    g_string_append_c(out, '\n');
  }
  GError *error = nullptr;
  // With the consistent flag, a crash during the write leaves either the old contents or the new,
  // not a mixture; 0600 lets only the user read the file.
  bool written = g_file_set_contents_full(list->path, out->str, static_cast<gssize>(out->len),
                                          G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error);
  if (!written) {
    g_warning("bookmarks: failed to write %s: %s", list->path, error->message);
    g_error_free(error);
  }
  g_string_free(out, TRUE);
  return written ? 1 : 0;
}
