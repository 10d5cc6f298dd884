// Starting a player: the first player program on the PATH, else the desktop's default
// application for video or audio. Runs in the broker, outside the browser's sandbox.
#include "qb_media.h"

#include <cstring>
#include <initializer_list>

namespace {

const char *const kPlayers[] = {"mpv", "vlc", "celluloid", "totem", "mplayer", "ffplay"};
const char *const kFallbackTypes[] = {"video/mp4", "video/webm", "video/x-matroska", "audio/mpeg"};

char *find_player()
{
  for (const char *name : kPlayers)
    if (char *path = g_find_program_in_path(name))
      return path;
  return nullptr;
}

bool is_media_type(const char *type)
{
  return type && (g_str_has_prefix(type, "video/") || g_str_has_prefix(type, "audio/"));
}

// The last path component of the URL, without query and fragment.
char *file_name_of(const char *url)
{
  char *copy = g_strdup(url);
  copy[strcspn(copy, "?#")] = '\0';
  char *slash = strrchr(copy, '/');
  char *name = g_strdup(slash ? slash + 1 : copy);
  g_free(copy);
  return name;
}

} // namespace

GAppInfo *qb_media_default_app(const char *url)
{
  if (!url)
    return nullptr;
  char *name = file_name_of(url);
  gboolean uncertain = TRUE;
  char *type = *name ? g_content_type_guess(name, nullptr, 0, &uncertain) : nullptr;
  g_free(name);
  char *mime = type ? g_content_type_get_mime_type(type) : nullptr;
  // NB: only a player: a page's URL never picks the application for another kind of
  // content.
  GAppInfo *app = !uncertain && is_media_type(mime) ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
  g_free(mime);
  g_free(type);
  for (const char *fallback : kFallbackTypes) {
    if (app)
      break;
    app = g_app_info_get_default_for_type(fallback, FALSE);
  }
  return app;
}

int qb_media_spawn_player(const char *url)
{
  if (char *player = find_player()) {
    char *argv[] = {player, const_cast<char *>(url), nullptr};
    GError *error = nullptr;
    GPid pid = 0;
    // Nobody waits for the player: whoever runs this ignores SIGCHLD.
    bool started = g_spawn_async(nullptr, argv, nullptr,
                                 static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                          G_SPAWN_STDERR_TO_DEV_NULL),
                                 nullptr, nullptr, &pid, &error);
    if (started)
      g_spawn_close_pid(pid);
    else
      g_warning("qb_media: failed to launch %s: %s", player, error && error->message ? error->message : "unknown error");
    g_clear_error(&error);
    g_free(player);
    if (started)
      return 1;
  }
  GAppInfo *app = qb_media_default_app(url);
  if (!app)
    return 0;
  GList *uris = g_list_append(nullptr, const_cast<char *>(url));
  bool launched = g_app_info_launch_uris(app, uris, nullptr, nullptr);
  g_list_free(uris);
  g_object_unref(app);
  return launched ? 1 : 0;
}
