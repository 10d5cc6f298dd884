// Process-wide state of the interactive browser and its accessors (main thread only,
// except qb_app_self_exe, which is set before any worker starts).
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct qb_bookmarks qb_bookmarks;

const char *qb_app_home_url(void);
void qb_app_set_home_url(const char *url);
qb_bookmarks *qb_app_bookmarks(void);
const char *qb_app_self_exe(void);

// Start-up's side: set the resolved executable path (owned copy) and the bookmark list
// (taken over), and free everything after the main loop.
void qb_app_set_self_exe(const char *path);
void qb_app_set_bookmarks_owned(qb_bookmarks *bookmarks, GDestroyNotify free_fn);
void qb_app_state_free(void);

G_END_DECLS
