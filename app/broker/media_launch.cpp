// The browser's side of the external player: checking the URL and what is installed,
// explaining what is missing, and handing the URL to the broker.
#include "broker_internal.h"
#include "qb_media.h"

#include <initializer_list>

namespace {

constexpr const char *kPlayerPage = "https://mpv.io/installation/";
constexpr const char *kResolverPage = "https://github.com/yt-dlp/yt-dlp#installation";

// While this is null, accepting an alert only closes it.
qb_media_open_uri_fn open_uri_handler = nullptr;

// Lives from the showing of an alert until on_alert_response, which frees it.
struct MissingAlert {
  GtkWidget *window; // weak
  char *tool_url;
};

bool on_path(std::initializer_list<const char *> names)
{
  for (const char *name : names) {
    char *path = g_find_program_in_path(name);
    // Freed before the test because only whether the pointer was null still matters; the string is
    // not read again.
    g_free(path);
    if (path)
      return true;
  }
  return false;
}

// These are the names in kPlayers of media_player.cpp, and the two lists must stay in step: a name
// listed only here would pass this check, yet the broker would not look for it.
bool player_installed()
{
  return on_path({"mpv", "vlc", "celluloid", "totem", "mplayer", "ffplay"});
}

void on_alert_response(GtkDialog *dialog, int response, gpointer data)
{
  auto *alert = static_cast<MissingAlert *>(data);
  if (response == GTK_RESPONSE_ACCEPT && open_uri_handler && alert->window)
    open_uri_handler(alert->window, alert->tool_url);
  // The weak pointer's address lies inside the alert, so it is unregistered before the alert is
  // freed. If the window went first, GObject has already set the field to null and nothing is left
  // to remove.
  if (alert->window)
    g_object_remove_weak_pointer(G_OBJECT(alert->window), reinterpret_cast<gpointer *>(&alert->window));
  g_free(alert->tool_url);
  g_free(alert);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

// Whether the tools this URL needs are there; explains what is missing when not.
bool tools_present(GtkWidget *window, const char *url, bool is_video, bool is_page)
{
  bool player = player_installed();
  // A page needs a resolver as well as a player: with mpv alone a page is refused here, while a
  // direct media URL goes on.
  if (player && is_page && !on_path({"yt-dlp", "youtube-dl"})) {
    qb_media_show_missing_alert(window,
                                "Playing a streaming page like this needs yt-dlp so the media player can resolve the "
                                "video. Install yt-dlp and try again.",
                                "yt-dlp", kResolverPage);
    return false;
  }
  if (player)
    return true;
  // For a page the default application is not considered, so without a listed player it ends here.
  if (is_page) {
    qb_media_show_missing_alert(window,
                                "This looks like a streaming page.\n\nQuillembrook plays it by handing the link to an "
                                "external player. Install mpv to play it.",
                                "mpv", kPlayerPage);
    return false;
  }
  // Only a lookup, so the reference is dropped at once: the broker makes the same choice itself
  // when it finds no listed player.
  if (GAppInfo *app = qb_media_default_app(url)) {
    g_object_unref(app);
    return true;
  }
  char *message = g_strdup_printf("No media player was found.\n\nQuillembrook plays %s by handing the link to an "
                                  "external player. Install mpv to play this content.",
                                  is_video ? "video" : "audio");
  qb_media_show_missing_alert(window, message, "mpv", kPlayerPage);
  g_free(message);
  return false;
}

} // namespace

void qb_media_set_open_uri_handler(qb_media_open_uri_fn handler)
{
  open_uri_handler = handler;
}

void qb_media_show_missing_alert(GtkWidget *window, const char *message, const char *tool, const char *tool_url)
{
  // Also covers a null window: no alert appears, and the caller is not told.
  if (!GTK_IS_WINDOW(window))
    return;
  // The message is passed as an argument of "%s", so a percent sign in it is shown as it stands.
  GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(window),
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", message);
  char *get = g_strdup_printf("Get %s", tool);
  gtk_dialog_add_button(GTK_DIALOG(dialog), get, GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Close", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_free(get);
  auto *alert = g_new0(MissingAlert, 1);
  alert->window = window;
  alert->tool_url = g_strdup(tool_url);
  // If the window is destroyed while the dialog is open, this sets alert->window to null, which
  // the response handler tests before using it.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer *>(&alert->window));
  g_signal_connect(dialog, "response", G_CALLBACK(on_alert_response), alert);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Returns 1 once the URL is written to the broker, which does not report whether a player started;
// 0 when the URL is refused, a tool is missing or the broker is gone.
int qb_media_launch_external(GtkWidget *window, const char *url, int is_video, int is_page)
{
  if (!url || !*url || !qb_media_url_ok(url, !is_page))
    return 0;
  if (!tools_present(window, url, is_video, is_page))
    return 0;
  // NB: never started from here: the browser's system-call filter has no way to start
  // a program, and the broker is the one process that may.
  if (qb_media_broker_send(url))
    return 1;
  g_warning("qb_media: the media broker is not running; no player can be started");
  return 0;
}
