// Media for an external player: the browser hands video and audio URLs to a small
// broker process it forks before it confines itself, and the broker starts the player
// (the first of mpv, vlc, celluloid, totem, mplayer, ffplay on the PATH, else the
// desktop's default application for video or audio). Nothing in the confined browser
// starts a program. Main thread only, except the broker, which is its own process.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

G_BEGIN_DECLS

// A URL a player may be given: not empty, no leading "-", at most 8192 bytes, no byte
// below 0x20, and an http, https, ftp, rtsp or rtmp URL (or, with local_allowed, a
// file URL or an absolute path).
int qb_media_url_ok(const char *url, int local_allowed);

// Forks the broker once; later launches go through it. Before the sandbox.
void qb_media_broker_start(void);

// Opens a URL in a new tab of a window: the "Get" buttons of the missing-tool alerts.
typedef void (*qb_media_open_uri_fn)(GtkWidget *window, const char *url);
void qb_media_set_open_uri_handler(qb_media_open_uri_fn handler);

// Hands a media URL (is_page: a streaming site's page, which the player resolves) to
// the player through the broker; 1 when it was handed on. A missing player or
// resolver is explained in an alert over `window` (none without a window).
int qb_media_launch_external(GtkWidget *window, const char *url, int is_video, int is_page);

// Starts a player for the URL from this process (the broker's side); 1 when one was
// started, else the default application's result.
int qb_media_spawn_player(const char *url);
// The desktop's default application for a video or audio URL (by its file name,
// else for common video and audio types); never one for another kind of content.
// NULL when there is none.
GAppInfo *qb_media_default_app(const char *url);
// A modal alert over the window with a "Get <tool>" button that opens the tool's page.
void qb_media_show_missing_alert(GtkWidget *window, const char *message, const char *tool, const char *tool_url);

G_END_DECLS
