#include "x_server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The server ends with the test program, even when it is killed (a timeout).
void server_dies_with_parent(gpointer)
{
  prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// The letters beyond ASCII that the tests type get keys of their own before any
// client starts. NB: otherwise xdotool binds a spare key for each such letter just for
// the moment of typing it, and a client that reads the key after the binding is undone
// sees nothing.
void bind_extra_letters(const std::string &display)
{
  Display *x = XOpenDisplay(display.c_str());
  if (!x)
    return;
  const KeySym letters[] = {XStringToKeysym("eacute"), XStringToKeysym("odiaeresis"), XStringToKeysym("EuroSign")};
  int low = 0, high = 0, per_code = 0;
  XDisplayKeycodes(x, &low, &high);
  KeySym *map = XGetKeyboardMapping(x, static_cast<KeyCode>(low), high - low + 1, &per_code);
  size_t next = 0;
  for (int code = high; code >= low && next < G_N_ELEMENTS(letters); code--) {
    bool spare = true;
    for (int i = 0; i < per_code; i++)
      spare = spare && map[(code - low) * per_code + i] == NoSymbol;
    if (spare) {
      KeySym bound[2] = {letters[next], letters[next]};
      XChangeKeyboardMapping(x, code, 2, bound, 1);
      next++;
    }
  }
  XFree(map);
  XSync(x, False);
  XCloseDisplay(x);
}

// The X server lives as long as the test program.
struct XServer {
  GPid pid = 0;
  std::string display;
  XServer()
  {
    // NB: -noreset keeps the key bindings below when the last client goes.
    const char *argv[] = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
                          nullptr};
    int out = -1;
    GError *error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char **>(argv), nullptr,
                                  // NB: without DO_NOT_REAP_CHILD GLib forks twice, and the
                                  // server's parent would be the go-between that exits at once.
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                                           G_SPAWN_DO_NOT_REAP_CHILD),
                                  server_dies_with_parent, nullptr, &pid, nullptr, &out, nullptr, &error)) {
      ADD_FAILURE() << "Xvfb: " << error->message;
      g_error_free(error);
      return;
    }
    // Xvfb writes the number of the display it chose once it accepts clients.
    std::string number;
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n')
      number += c;
    close(out);
    display = ":" + number;
    bind_extra_letters(display);
  }
  ~XServer()
  {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      g_spawn_close_pid(pid);
    }
  }
};

} // namespace

const std::string &test_display()
{
  static XServer server;
  return server.display;
}
