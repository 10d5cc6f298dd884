/*
 * Runs one browser process in a temporary home and lets a test drive it from outside. Input goes
 * in through xdotool; results come back through window titles, screenshot files and the two log
 * files, which are polled with eventually because the browser works at its own pace. A session
 * starts its process in the constructor, and the destructor kills it if it is still running. The
 * free functions at the end check colours in a PNG and capture a window straight from the X
 * server.
 */
#include "browser_session.h"

#include "headless_fixture.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

namespace {

// How long quit and wait_for_exit_status let the process take to end before they answer -1.
constexpr auto kPatience = std::chrono::seconds(30);
// The browser writes at most 60 repeated screenshots; the tests take one every
// 500 ms, so a page has 30 s to show itself on a loaded machine or under the
// sanitizers.
constexpr int kScreenshots = 60;

// Children end with the test program, even when it is killed (a timeout), so no X
// server or browser is left behind.
void die_with_parent(gpointer)
{
  // Runs in the child between fork and exec; the setting survives the exec, so it applies to the
  // browser itself.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
}

bool exists_now(const std::string &path)
{
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

} // namespace


// A failed start is recorded as a test failure and leaves process_ null, since a constructor has
// no result to return.
BrowserSession::BrowserSession(const std::vector<std::string> &args, const EnvList &env)
{
  dir_ = std::make_unique<TempDir>();
  home_ = dir_->path();
  log_path_ = home_ + "/browser.log";
  GSubprocessLauncher *launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  EnvList all = headless_env(env);
  // These are set after the variables from headless_env with overwriting on, so they win over the
  // same names in `env`.
  all.emplace_back("HOME", home_);
  all.emplace_back("DISPLAY", test_display());
  all.emplace_back("QB_ALLOW_ROOT", "1");
  all.emplace_back("GSK_RENDERER", "cairo");
  all.emplace_back("QB_NO_WATCHDOG", "1");
  for (const auto &[name, value] : all)
    g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  g_subprocess_launcher_set_child_setup(launcher, die_with_parent, nullptr, nullptr);
  // Files rather than pipes: the browser can't block on a full pipe, and output() can read what
  // was written while it still runs.
  g_subprocess_launcher_set_stdout_file_path(launcher, log_path_.c_str());
  g_subprocess_launcher_set_stderr_file_path(launcher, (log_path_ + ".err").c_str());
  std::vector<const char *> argv{QB_EXE};
  for (const std::string &arg : args)
    argv.push_back(arg.c_str());
  // spawnv finds the end of the list by this null. The pointers before it borrow from `args`,
  // which outlives the call.
  argv.push_back(nullptr);
  GError *error = nullptr;
  process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  if (!process_) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  g_object_unref(launcher);
}

BrowserSession::~BrowserSession()
{
  if (process_) {
    // Zero patience still asks once, so a process that has already ended is not killed. The
    // members go after this body, so dir_ outlasts the process that uses it as its home.
    if (!wait_for_exit(std::chrono::milliseconds(0))) {
      g_subprocess_force_exit(process_);
      g_subprocess_wait(process_, nullptr, nullptr);
    }
    g_object_unref(process_);
  }
}

std::string BrowserSession::xdotool(const std::vector<std::string> &args)
{
  std::vector<const char *> argv{"xdotool"};
  for (const std::string &arg : args)
    argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  // g_environ_setenv takes the list over and may move it, so only the returned pointer is freed.
  // The test program's own DISPLAY stays as it was.
  char **env = g_environ_setenv(g_get_environ(), "DISPLAY", test_display().c_str(), TRUE);
  char *out = nullptr;
  // Blocks until xdotool ends. Its exit status is not asked for, so a search without a match and a
  // failed start both come back as empty text.
  g_spawn_sync(nullptr, const_cast<char **>(argv.data()), env,
               static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out,
               nullptr, nullptr, nullptr);
  g_strfreev(env);
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

std::string BrowserSession::wait_for_title(const std::string &text)
{
  std::string window;
  eventually([&] {
    std::string found = xdotool({"search", "--name", text});
    // xdotool prints one id per line and the first is taken: "123\n456\n" gives "123". Without a
    // newline, find gives npos and the whole text is kept.
    window = found.substr(0, found.find('\n'));
    return !window.empty();
  });
  if (window.empty())
    ADD_FAILURE() << "no window titled \"" << text << "\"; titles: "
                  << xdotool({"search", "--name", ".", "getwindowname", "%@"}) << "\noutput:\n" << output();
  return window;
}

void BrowserSession::click(const std::string &window, int x, int y)
{
  xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

void BrowserSession::key(const std::string &window, const std::string &chord)
{
  // The key command names no window and goes to whichever has the focus, so --sync must see the
  // focus arrive first.
  xdotool({"windowfocus", "--sync", window});
  xdotool({"key", "--clearmodifiers", chord});
}

std::string BrowserSession::key_until(const std::string &window, const std::string &chord, const std::string &title)
{
  key(window, chord);
  return wait_for_title(title);
}

bool BrowserSession::wait_for_screenshot(const std::string &base,
                                         const std::function<bool(const std::string &png)> &check)
{
  // Each number gets its own wait of up to 30 s; if neither the file nor a failure line turns up,
  // the whole search ends.
  for (int i = next_screenshot_; i < kScreenshots; i++) {
    char suffix[16];
    g_snprintf(suffix, sizeof suffix, "-%03d.png", i);
    std::string path = base + suffix;
    // A shot taken before the page was laid out is not written; the next one may be.
    auto failed = [&] { return output().find("failed to write " + path) != std::string::npos; };
    if (!eventually([&] { return exists_now(path) || failed(); }))
      return false;
    if (failed())
      continue;
    // The file is complete once the next one appears or the line about it is written.
    eventually([&] { return output().find(path) != std::string::npos; }, std::chrono::seconds(5));
    // The five-second wait above may run out, and then the file is checked as it stands.
    if (exists_now(path) && check(path)) {
      // Keeps this number, not the next one, so a later wait looks at the same shot again first.
      next_screenshot_ = i;
      return true;
    }
  }
  return false;
}

bool BrowserSession::wait_for_exit(std::chrono::milliseconds patience)
{
  // The identifier goes once GLib has reaped the process.
  bool ended = eventually([&] { return g_subprocess_get_identifier(process_) == nullptr; }, patience);
  // Returns at once here, and has to come before the exit status is read.
  if (ended)
    g_subprocess_wait(process_, nullptr, nullptr);
  return ended;
}

int BrowserSession::quit(const std::string &window)
{
  key(window, "ctrl+q");
  // A process ended by a signal has no exit status and gives -1, the same as one that did not end
  // in time.
  if (!wait_for_exit(kPatience) || !g_subprocess_get_if_exited(process_))
    return -1;
  return g_subprocess_get_exit_status(process_);
}

int BrowserSession::pid() const
{
  const char *id = process_ ? g_subprocess_get_identifier(process_) : nullptr;
  return id ? atoi(id) : 0;
}

void BrowserSession::signal(int number)
{
  if (process_)
    g_subprocess_send_signal(process_, number);
}

int BrowserSession::wait_for_exit_status()
{
  if (!process_ || !wait_for_exit(kPatience) || !g_subprocess_get_if_exited(process_))
    return -1;
  return g_subprocess_get_exit_status(process_);
}

std::string BrowserSession::output() const
{
  // All of standard output comes before all of standard error, so the order between the two is
  // lost.
  return read_file(log_path_) + read_file(log_path_ + ".err");
}

bool pixel_is(const std::string &png, int x, int y, uint32_t rgb)
{
  uint32_t pixel = pixel_at(png, x, y);
  // The signed result matters: an unsigned difference such as 3 - 5 would wrap to a huge number.
  // With the limit of 8, a channel of 0xf8 passes for 0xff (7 apart) and 0xf0 does not (15 apart).
  auto channel = [](uint32_t value, int shift) { return static_cast<int>((value >> shift) & 0xff); };
  for (int shift : {0, 8, 16})
    if (std::abs(channel(pixel, shift) - channel(rgb, shift)) > 8)
      return false;
  return (pixel >> 24) == 0xff;
}

bool capture_window(const std::string &window, const std::string &path, bool with_popups)
{
  Display *display = XOpenDisplay(test_display().c_str());
  if (!display)
    return false;
  // std::stoul throws on empty text, so check the id from wait_for_title before passing it here.
  Window id = static_cast<Window>(std::stoul(window));
  XWindowAttributes attributes{};
  XImage *image = nullptr;
  if (XGetWindowAttributes(display, id, &attributes)) {
    // Popups are windows of their own: the screen shows them over the window.
    Window source = with_popups ? attributes.root : id, child = 0;
    int x = 0, y = 0;
    // Finds where the window's top left corner lies on the screen, since the root image is read in
    // screen coordinates.
    if (with_popups)
      XTranslateCoordinates(display, id, source, 0, 0, &x, &y, &child);
    image = XGetImage(display, source, x, y, attributes.width, attributes.height, AllPlanes, ZPixmap);
  }
  bool written = false;
  if (image) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image->width, image->height);
    unsigned char *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // The top byte of an X pixel is not dependable as alpha, so it is set to opaque: 0x00ff0000 is
    // stored as 0xffff0000. pixel_is accepts nothing less than full alpha.
    for (int y = 0; y < image->height; y++)
      for (int x = 0; x < image->width; x++)
        reinterpret_cast<uint32_t *>(data + y * stride)[x] = 0xff000000u | (XGetPixel(image, x, y) & 0xffffff);
    // cairo must be told of pixels written behind its back before it uses the surface again.
    cairo_surface_mark_dirty(surface);
    written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return written;
}
