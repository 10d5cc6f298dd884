// The bookmark list: URL and title pairs kept in bookmarks.txt beside the
// configuration file, one "URL<TAB>title" line each. Every change rewrites the file
// whole (mode 0600, replaced atomically). Main thread only.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct qb_bookmark {
  char *url;   // owned
  char *title; // owned
} qb_bookmark;

typedef struct qb_bookmarks {
  GArray *items; // of qb_bookmark, in file order; removing one frees its strings
  char *path;    // owned
} qb_bookmarks;

// A new list from the file; a missing or unreadable file gives an empty list. Creates
// the product's configuration folder (mode 0700). Never NULL.
qb_bookmarks *qb_bookmarks_load(void);
void qb_bookmarks_free(qb_bookmarks *list);
guint qb_bookmarks_count(const qb_bookmarks *list);
// Borrowed; NULL for a NULL list or an index out of range.
const qb_bookmark *qb_bookmarks_get(const qb_bookmarks *list, guint index);
// Whether an entry has exactly this URL.
int qb_bookmarks_contains(const qb_bookmarks *list, const char *url);
// Appends (url, title or the URL when title is NULL) unless the URL is present; only a
// real append rewrites the file.
void qb_bookmarks_add(qb_bookmarks *list, const char *url, const char *title);
// Removes the first entry with that URL and rewrites the file; nothing when absent.
void qb_bookmarks_remove(qb_bookmarks *list, const char *url);
// Rewrites the file; 0 (after a logged warning) when it could not be written.
int qb_bookmarks_save(qb_bookmarks *list);
// The file's path: bookmarks.txt in the product's configuration folder. New string.
char *qb_bookmarks_path(void);

G_END_DECLS
