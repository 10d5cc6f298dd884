// The GTK application of the interactive browser: its start-up (chrome style,
// actions, accelerators), the command line, the first window, quitting, and the
// timed screenshots of --screenshot=.
#include "startup/startup.h"
#include "qb_app.h"
#include "window/features/window_features.h"
#include "window/window_internal.h"
#include "window_shell.h"

#include <initializer_list>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kApplicationId = "org.quillembrook.Browser";
constexpr int kDefaultScreenshotDelayMs = 3500;
// Ends a --screenshot-every= series, which would otherwise go on for as long as the browser runs.
constexpr int kMaxRepeatedScreenshots = 60;

// What the command line asked for, shared by the callbacks below. Both strings are owned here and
// released by free_shell_state.
struct ShellState {
  char *startup_url = nullptr;
  char *screenshot_path = nullptr;
  int screenshot_delay_ms = 0;
  // From 1 up, pictures repeat at this interval and screenshot_delay_ms is not used; 0 means a
  // single picture.
  int screenshot_every_ms = 0;
  // Attempts so far, which is also the number in the next repeated file's name.
  int screenshot_count = 0;
};

ShellState shell;

constexpr const char *kChromeStyle =
    "headerbar.qb-titlebar { min-height: 24px; padding: 0 2px; }\n"
    "headerbar.qb-titlebar button { min-height: 20px; min-width: 20px; padding: 0 4px; }\n"
    "headerbar.qb-titlebar windowcontrols button { min-height: 20px; min-width: 20px; }\n"
    "button.qb-tab { min-height: 18px; padding: 0 6px; }\n"
    "button.qb-tab-close { min-height: 16px; min-width: 16px; padding: 0; }\n"
    "box.qb-tab.suggested-action { background: alpha(currentColor, 0.1); border-radius: 6px; }\n"
    "box.qb-toolbar { padding: 4px 6px; border-bottom: 1px solid alpha(currentColor, 0.12); }\n"
    "box.qb-toolbar > button { min-height: 28px; min-width: 28px; padding: 0 6px; }\n"
    "box.qb-toolbar > entry { min-height: 28px; margin: 0 4px; }\n"
    "window.qb-about box.qb-about-content { padding: 24px 36px; }\n"
    "window.qb-about label.qb-about-name { font-size: 20pt; font-weight: 600; margin-top: 8px; }\n"
    "window.qb-about label.qb-about-version { font-size: 11pt; color: alpha(currentColor, 0.7); }\n"
    "window.qb-about label.qb-about-tagline { font-style: italic; color: alpha(currentColor, 0.65); margin-top: 12px; }\n"
    "window.qb-about label.qb-about-copy { font-size: 9pt; color: alpha(currentColor, 0.55); margin-top: 16px; }\n";

void add_icon_paths()
{
  GdkDisplay *display = gdk_display_get_default();
  const char *self = qb_app_self_exe();
  if (!display || !self)
    return;
  GtkIconTheme *theme = gtk_icon_theme_get_for_display(display);
  char *dir = g_path_get_dirname(self);
  // Relative to the executable's directory, so a program in /usr/bin finds /usr/share/icons
  // through the second entry. The paths are added without checking that they exist.
  for (const char *relative : {"share/icons", "../share/icons", "../../data/icons"}) {
    char *path = g_build_filename(dir, relative, nullptr);
    gtk_icon_theme_add_search_path(theme, path);
    g_free(path);
  }
  g_free(dir);
}

GtkWidget *active_window(GtkApplication *app)
{
  GtkWindow *window = gtk_application_get_active_window(app);
  return window ? GTK_WIDGET(window) : nullptr;
}

void on_app_new_tab(GSimpleAction *, GVariant *, gpointer app)
{
  GtkWidget *window = active_window(GTK_APPLICATION(app));
  // Without a window there is nothing to hold a tab, so the action opens a window instead.
  if (!window) {
    qb_spawn_window(GTK_APPLICATION(app), nullptr);
    return;
  }
  if (qb_window *tab = qb_window_open_home_tab(window))
    qb_window_focus_url(tab);
}

void on_app_new_window(GSimpleAction *, GVariant *, gpointer app)
{
  qb_spawn_window(GTK_APPLICATION(app), nullptr);
}

// Every window goes; the application ends with the last one.
void on_app_quit(GSimpleAction *, GVariant *, gpointer app)
{
  // Destroying a window takes it off the application's own list, so the loop walks a copy. Only
  // the list is copied, not the windows.
  GList *windows = g_list_copy(gtk_application_get_windows(GTK_APPLICATION(app)));
  for (GList *w = windows; w; w = w->next)
    gtk_window_destroy(GTK_WINDOW(w->data));
  g_list_free(windows);
  g_application_quit(G_APPLICATION(app));
}

void add_app_actions(GtkApplication *app)
{
  const GActionEntry entries[] = {
      {"new-window", on_app_new_window, nullptr, nullptr, nullptr, {0, 0, 0}},
      {"new-tab", on_app_new_tab, nullptr, nullptr, nullptr, {0, 0, 0}},
      {"quit", on_app_quit, nullptr, nullptr, nullptr, {0, 0, 0}},
  };
  // The last argument reaches the handlers as their user data, which is why they cast it back to
  // the application. Being on the application's map gives these actions the "app." prefix used by
  // the accelerators.
  g_action_map_add_action_entries(G_ACTION_MAP(app), entries, G_N_ELEMENTS(entries), app);
}

void on_app_startup(GApplication *app, gpointer)
{
  add_icon_paths();
  qb_shell_load_chrome_style();
  add_app_actions(GTK_APPLICATION(app));
  qb_shell_watch_bookmarks();
  qb_shell_set_accelerators(GTK_APPLICATION(app));
}

gboolean timed_screenshot(gpointer data)
{
  GtkWidget *window = active_window(GTK_APPLICATION(data));
  qb_window *tab = qb_browser_active_tab(window);
  // Returning here also ends a repeating series; it does not resume when a tab appears later.
  if (!tab || !shell.screenshot_path)
    return G_SOURCE_REMOVE;
  bool repeating = shell.screenshot_every_ms >= 1;
  // The counter goes up even when writing fails, so the series runs from 000 to 059 and the check
  // below stops it after 60 attempts.
  std::string name = qb_screenshot_file_name(shell.screenshot_path, repeating, shell.screenshot_count++);
  if (qb_window_screenshot_to(tab, name.c_str()))
    fprintf(stderr, "[screenshot] wrote %s\n", name.c_str());
  else
    fprintf(stderr, "[screenshot] failed to write %s\n", name.c_str());
  return repeating && shell.screenshot_count < kMaxRepeatedScreenshots ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void start_screenshots(GApplication *app)
{
  // A repeating series takes its first picture after one interval, not after the delay. With no
  // path or an interval of 0 no timer is started.
  int interval = shell.screenshot_every_ms >= 1 ? shell.screenshot_every_ms : shell.screenshot_delay_ms;
  if (shell.screenshot_path && interval >= 1)
    g_timeout_add(static_cast<guint>(interval), timed_screenshot, app);
}

// The first page: the command line's, else QB_STARTUP_URL, else the home page.
const char *first_url()
{
  // An empty string counts as not given, here and for the variable. The result is borrowed, and
  // null tells on_app_activate to open the home page.
  if (shell.startup_url && *shell.startup_url)
    return shell.startup_url;
  const char *env = g_getenv("QB_STARTUP_URL");
  return env && *env ? env : nullptr;
}

void on_app_activate(GApplication *app, gpointer)
{
  qb_shell_watch_theme();
  // A recovered session replaces the normal first window, so a URL from the command line is not
  // opened in that case.
  if (qb_shell_restore_session(GTK_APPLICATION(app))) {
    start_screenshots(app);
    return;
  }
  GtkWidget *window = qb_browser_window_new(GTK_APPLICATION(app));
  qb_window *tab = qb_window_new(window);
  if (tab) {
    // The command line's URL is the user's own words, read like typed address text.
    const char *url = first_url();
    if (url)
      qb_window_navigate(tab, url, QB_LOAD_NEW, QB_NAV_USER_TYPED);
    else
      qb_window_go_home(tab);
  }
  // Asked for before the window is presented, so that it can appear maximized from the start.
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
  if (tab) {
    qb_window_activate(window, tab);
    qb_window_focus_url(tab);
  }
  start_screenshots(app);
}

int leading_number(const char *text)
{
  // Parsed in 64 bits and then clamped: "250ms" gives 250, "-5" and "abc" give 0, and "3000000000"
  // gives G_MAXINT instead of wrapping.
  return static_cast<int>(CLAMP(g_ascii_strtoll(text, nullptr, 10), 0, G_MAXINT));
}

// A local file named on the command line opens through its file URI.
char *startup_url_of(const char *arg)
{
  char *path = qb_startup_local_file(arg);
  char *uri = path ? g_filename_to_uri(path, nullptr, nullptr) : nullptr;
  g_free(path);
  // An argument that is no local file, or has no URI form, is passed on unchanged as address text.
  // Either way the caller owns the result.
  return uri ? uri : g_strdup(arg);
}

int on_app_command_line(GApplication *app, GApplicationCommandLine *command_line, gpointer)
{
  // The URL is per command line; the first argument without a leading "-" sets it again and later
  // ones are ignored.
  g_clear_pointer(&shell.startup_url, g_free);
  int argc = 0;
  char **argv = g_application_command_line_get_arguments(command_line, &argc);
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (g_str_has_prefix(arg, "--screenshot=")) {
      g_free(shell.screenshot_path);
      shell.screenshot_path = g_strdup(arg + strlen("--screenshot="));
      // Fills in the default only when no delay of at least 1 ms came earlier, so
      // "--screenshot-delay=" works on either side of this option.
      if (shell.screenshot_delay_ms < 1)
        shell.screenshot_delay_ms = kDefaultScreenshotDelayMs;
    } else if (g_str_has_prefix(arg, "--screenshot-delay=")) {
      shell.screenshot_delay_ms = leading_number(arg + strlen("--screenshot-delay="));
    } else if (g_str_has_prefix(arg, "--screenshot-every=")) {
      shell.screenshot_every_ms = leading_number(arg + strlen("--screenshot-every="));
    } else if (arg[0] != '-' && !shell.startup_url) {
      shell.startup_url = startup_url_of(arg);
    }
  }
  g_strfreev(argv);
  // With G_APPLICATION_HANDLES_COMMAND_LINE, GLib does not activate the application by itself;
  // without this call no window would open.
  g_application_activate(app);
  return 0;
}

// Runs once the main loop has ended, since the timer callbacks use the strings and the session
// path released here.
void free_shell_state()
{
  g_clear_pointer(&shell.startup_url, g_free);
  g_clear_pointer(&shell.screenshot_path, g_free);
  qb_shell_unwatch_bookmarks();
  qb_shell_stop_session_saves();
  qb_closed_urls_free();
  qb_window_free_logo_frames();
  qb_window_table_free();
}

} // namespace

void qb_shell_load_chrome_style(void)
{
  GdkDisplay *display = gdk_display_get_default();
  if (!display)
    return;
  GtkCssProvider *provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kChromeStyle, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display keeps its own reference to the provider, so the style stays in force.
  g_object_unref(provider);
}

int qb_shell_open_display(void)
{
  // NB: GTK ends the process from inside the application when it finds no display;
  // asking first lets start-up stop its services in order instead.
  if (gtk_init_check())
    return 1;
  const char *display = g_getenv("DISPLAY");
  fprintf(stderr, "quillembrook: cannot open display: %s\n", display ? display : "");
  return 0;
}

int qb_shell_run(int argc, char **argv)
{
  // Non-unique: a second start runs as a process of its own instead of handing its command line to
  // the first. The other flag routes the arguments to on_app_command_line.
  GtkApplication *app =
      gtk_application_new(kApplicationId, static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                                         G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app, "startup", G_CALLBACK(on_app_startup), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(on_app_activate), nullptr);
  g_signal_connect(app, "command-line", G_CALLBACK(on_app_command_line), nullptr);
  // Has an effect only if qb_shell_set_session_path was called with a path before this.
  qb_shell_start_session_saves(app);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  // The save timer still holds the application pointer after the unref; this removes it before
  // another main loop could fire it.
  free_shell_state();
  return status;
}
