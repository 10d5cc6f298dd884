// Process-wide state of the interactive browser.
#include "qb_app.h"

namespace {

struct AppState {
  char *self_exe = nullptr;
  char *home_url = nullptr;
  qb_bookmarks *bookmarks = nullptr;
  GDestroyNotify bookmarks_free = nullptr;
};

AppState app;

} // namespace

const char *qb_app_home_url(void)
{
  // Never null: an empty string stands in before a URL is set and after qb_app_state_free.
  return app.home_url ? app.home_url : "";
}

void qb_app_set_home_url(const char *url)
{
  // The old string is freed before the new one is copied, so url must not be the pointer returned
  // by qb_app_home_url.
  g_free(app.home_url);
  app.home_url = g_strdup(url ? url : "");
}

qb_bookmarks *qb_app_bookmarks(void)
{
  return app.bookmarks;
}

const char *qb_app_self_exe(void)
{
  return app.self_exe;
}

void qb_app_set_self_exe(const char *path)
{
  g_free(app.self_exe);
  app.self_exe = g_strdup(path);
}

void qb_app_set_bookmarks_owned(qb_bookmarks *bookmarks, GDestroyNotify free_fn)
{
  // The old list is released with the function that came with it; a list set with a null free_fn
  // is left alone.
  if (app.bookmarks && app.bookmarks_free)
    app.bookmarks_free(app.bookmarks);
  app.bookmarks = bookmarks;
  app.bookmarks_free = free_fn;
}

void qb_app_state_free(void)
{
  qb_app_set_bookmarks_owned(nullptr, nullptr);
  g_clear_pointer(&app.self_exe, g_free);
  g_clear_pointer(&app.home_url, g_free);
}
