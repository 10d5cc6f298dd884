// The real browser under Xvfb for the window tests: one X server for the whole test
// program, one browser process per test, driven with xdotool and checked through the
// window title and the browser's own screenshots.
#pragma once

#include "program_run.h"
#include "x_server.h"

#include <gio/gio.h>

#include <chrono>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Roughly where the page starts inside the window, below the header bar and the
// toolbar; what the tests click is tall enough not to depend on the theme.
constexpr int kPageTop = 80;


class BrowserSession {
public:
  // Starts the browser with `args` (a URL, --screenshot options) in the test home;
  // `env` adds variables (the CA bundle of a TLS server). It runs without its
  // supervisor unless `args` ask for one (--watchdog).
  explicit BrowserSession(const std::vector<std::string> &args, const EnvList &env = {});
  ~BrowserSession();
  BrowserSession(const BrowserSession &) = delete;
  BrowserSession &operator=(const BrowserSession &) = delete;

  // Waits until a window's title contains `text`; its X window id, or "" after a
  // generous while (the failure names the titles seen and the program's output).
  std::string wait_for_title(const std::string &text);
  // xdotool with the display set; its standard output.
  std::string xdotool(const std::vector<std::string> &args);
  // Clicks at a point of the window, in window coordinates.
  void click(const std::string &window, int x, int y);
  // Gives the window the keyboard focus and sends a key chord ("ctrl+t").
  void key(const std::string &window, const std::string &chord);
  // Sends a key chord and waits for the title that should follow; the window id.
  std::string key_until(const std::string &window, const std::string &chord, const std::string &title);
  // Waits for a screenshot among --screenshot-every's files (path "-NNN.png") that
  // satisfies `check`; false when none did before they ran out. A later wait starts
  // from the screenshot that satisfied the one before.
  bool wait_for_screenshot(const std::string &base, const std::function<bool(const std::string &png)> &check);
  // Quits through the Primary+Q accelerator; the exit status (-1 when it had to be killed).
  int quit(const std::string &window);
  // The program's process id, a signal to it, and its exit status once it ended by
  // itself (-1 when it did not, in time or at all).
  int pid() const;
  void signal(int number);
  int wait_for_exit_status();
  std::string output() const;
  const std::string &home() const { return home_; }

private:
  bool wait_for_exit(std::chrono::milliseconds patience);
  std::unique_ptr<TempDir> dir_;
  GSubprocess *process_ = nullptr;
  std::string log_path_;
  std::string home_;
  int next_screenshot_ = 0;
};

// Asks `ready` every 40 ms until it answers true, for up to `patience` (30 s unless
// told); its last answer.
template <typename Ready> bool eventually(Ready &&ready, std::chrono::milliseconds patience = std::chrono::seconds(30))
{
  auto end = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < end) {
    if (ready())
      return true;
    g_usleep(40000);
  }
  return ready();
}

// The window as the X server shows it (header bar and toolbar included), written as a
// PNG at `path`; false when it could not be read. `with_popups`: as the screen shows
// it, with the menus and popovers open over it.
bool capture_window(const std::string &window, const std::string &path, bool with_popups = false);
// True when the PNG's pixel at (x, y) has this colour (0xRRGGBB), within a small tolerance.
bool pixel_is(const std::string &png, int x, int y, uint32_t rgb);
