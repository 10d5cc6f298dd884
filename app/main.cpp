// Program start-up and shut-down: the process-wide services in a fixed order, the
// sandbox before anything reads the command line's pages, and the hand-over to the
// headless driver or to the browser window.
#include "qb_app.h"
#include "qb_bookmarks.h"
#include "qb_config.h"
#include "qb_cache.h"
#include "qb_debug_log.h"
#include "qb_font.h"
#include "qb_headless.h"
#include "qb_image.h"
#include "qb_js.h"
#include "qb_media.h"
#include "qb_net.h"
#include "qb_profiler.h"
#include "qb_sandbox.h"
#include "qb_watchdog.h"
#include "qb_window.h"
#include "qb_ws.h"
#include "startup/startup.h"

#include <cstdio>

namespace {

constexpr int kRootRefusedStatus = 77;
// How long shut-down waits for the workers of closed WebSockets.
constexpr int kWebSocketWaitMs = 2000;

void init_self_exe(const char *argv0)
{
  char *path = qb_startup_resolve_self_exe(argv0);
  if (!path)
    g_debug("init_self_exe: could not resolve own binary path; new-window will run in-process");
  qb_app_set_self_exe(path);
  g_free(path);
}

// The services a page run needs, started after configuration and stopped in reverse
// order by stop_page_services.
void start_page_services(const qb_headless_options &options)
{
  qb_net_init();
  if (options.debug_mask & (1u << QB_DLOG_NET))
    qb_net_set_log_fetches(1);
  qb_cache_init();
  qb_bcache_init();
  qb_font_init();
}

void stop_page_services()
{
  qb_js_engine_shutdown();
  qb_font_shutdown();
  qb_bcache_shutdown();
  qb_cache_shutdown();
  // WebSocket workers end before the network layer they use; then the network layer
  // waits for its outstanding fetches.
  qb_ws_wait_workers(kWebSocketWaitMs);
  qb_net_shutdown();
}

// Built-in pages read the executable path on fetch threads, so the application state
// goes only after the network layer has stopped.
void stop_process_state()
{
  qb_app_state_free();
  qb_config_shutdown();
}

int print_config()
{
  char *dump = qb_config_dump();
  fputs(dump, stdout);
  g_free(dump);
  stop_process_state();
  return 0;
}

int run_headless(qb_headless_options options)
{
  start_page_services(options);
  // Headless runs may read local files from any page; the browser window keeps them to
  // local pages and the user's own loads.
  qb_net_set_allow_file_urls(1);
  // A local file named on the command line is loaded through its file URI.
  char *file_uri = nullptr;
  if (char *path = qb_startup_local_file(options.url)) {
    file_uri = g_filename_to_uri(path, nullptr, nullptr);
    g_free(path);
  }
  if (file_uri)
    options.url = file_uri;
  int status = qb_headless_run(&options);
  g_free(file_uri);
  stop_page_services();
  stop_process_state();
  return status;
}

// The browser window: the renderer choice, the services, the GTK application.
int run_interactive(int argc, char **argv, const qb_startup_command &command)
{
  const qb_config *config = qb_config_get();
  qb_startup_choose_renderer(command.gsk_renderer ? command.gsk_renderer : config ? config->gsk_renderer : nullptr);
  if (!qb_shell_open_display()) {
    stop_process_state();
    return QB_EXIT_NO_DISPLAY;
  }
  qb_app_set_home_url(config && config->home_url ? config->home_url : "");
  start_page_services(command.options);
  qb_app_set_bookmarks_owned(qb_bookmarks_load(), reinterpret_cast<GDestroyNotify>(qb_bookmarks_free));
  if (qb_watchdog_is_child(argc, argv))
    qb_watchdog_child_arm_hang_monitor(config ? config->js_eval_budget_ms : 0);
  qb_shell_set_session_path(qb_watchdog_child_session_arg(argc, argv));
  int status = qb_shell_run(argc, argv);
  stop_page_services();
  stop_process_state();
  return status;
}

} // namespace

int main(int argc, char **argv)
{
  if (!qb_security_refuse_root())
    return kRootRefusedStatus;
  init_self_exe(argc > 0 ? argv[0] : nullptr);
  qb_config_init();
  // The supervisor restarts a crashed or hung browser; it needs the own executable to
  // start it, and without one this process is the browser itself.
  const qb_config *config = qb_config_get();
  if (qb_app_self_exe() && qb_watchdog_should_supervise(argc, argv, config ? config->watchdog_enabled : 0)) {
    int result = qb_watchdog_run_supervisor(qb_app_self_exe(), argc, argv);
    stop_process_state();
    return result;
  }
  qb_watchdog_child_test_crash(argc, argv);
  qb_security_win32_mitigations_init();

  // Reading the options changes nothing yet; the sandbox needs the paths they name.
  qb_startup_command command;
  qb_startup_parse_command_line(argc, argv, &command);
  if (argc > 1)
    qb_startup_register_named_paths(argc, argv, command.options.url);
  // Helper processes are forked before the sandbox: the media broker first, which
  // stays outside it to start players (only the window offers them), then the SVG
  // helper, which confines itself.
  if (!command.headless && !command.print_config)
    qb_media_broker_start();
  qb_media_set_open_uri_handler(qb_app_open_uri_in_tab);
  if (!command.print_config)
    qb_svg_helper_start(qb_app_self_exe());
  // The browser window's files (uploads, saves) go through a broker that stays outside
  // the sandbox and opens only what the user picks.
  if (!command.headless && !command.print_config)
    qb_file_broker_start();
  // The profiler's gdb runs under a helper of its own, outside the sandbox too.
  if (!command.headless && !command.print_config)
    qb_profiler_helper_start();
  if (!command.headless)
    qb_startup_use_private_tmp();
  qb_security_sandbox_init(qb_app_self_exe());
  qb_security_seccomp_init();
  qb_debug_log_init();
  g_log_set_writer_func(qb_app_log_writer, nullptr, nullptr);

  if (command.proxy)
    qb_net_set_proxy_override(command.proxy);
  if (command.print_config)
    return print_config();
  if (command.headless)
    return run_headless(command.options);

  return run_interactive(argc, argv, command);
}
