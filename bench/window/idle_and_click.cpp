// What a window costs while nothing happens (CPU over 10 s of a still page, with one
// and with many tabs), and how soon a script's change reaches the screen after a
// click: the X server's pixels are read until the change shows. The click is made
// through the X server's test extension, so the time starts when the server has the
// button's release, not when a helper program has started.
#include "browser_run.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIdleSeconds = 10;
constexpr int kClicks = 7;
// Where the page starts below the window's header bar and toolbar (as in the tests).
constexpr int kPageTop = 80;

std::string write_page(const std::string &home, const char *name, const char *html)
{
  std::string path = home + "/" + name;
  g_file_set_contents(path.c_str(), html, -1, nullptr);
  return path;
}

// User plus system CPU time of a process, in seconds.
double cpu_seconds(GPid pid)
{
  std::string stat = proc_text(pid, "stat");
  size_t end = stat.rfind(')');
  unsigned long utime = 0, stime = 0;
  // Fields after the command: the state, 10 numbers, then utime and stime.
  if (end == std::string::npos ||
      sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return 0;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::string shell_out(const std::string &command)
{
  char *out = nullptr;
  g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
  std::string text = out ? out : "";
  g_free(out);
  return text.substr(0, text.find('\n'));
}

std::string window_titled(const std::string &display, const char *title)
{
  for (int i = 0; i < 300; i++) {
    std::string id = shell_out("env DISPLAY=" + display + " xdotool search --onlyvisible --name '" + title + "'");
    if (!id.empty())
      return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

bool is_blue(Display *x, unsigned long window, int px, int py)
{
  XImage *image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return false;
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return (pixel & 0xff) > 0xe0 && ((pixel >> 8) & 0xff) < 0x20 && ((pixel >> 16) & 0xff) < 0x20;
}

// One click on the button; the milliseconds from the server's receipt of the button's
// release until the pixel below it turns (or stops being) blue, or -1.
double one_click(Display *x, const std::string &window, bool becomes_blue)
{
  unsigned long id = std::stoul(window);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
  auto clicked = Clock::now();
  while (Clock::now() - clicked < std::chrono::seconds(10)) {
    if (is_blue(x, id, 500, kPageTop + 150) == becomes_blue)
      return std::chrono::duration<double, std::milli>(Clock::now() - clicked).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

} // namespace

void bench_idle_cpu(const std::string &display, const std::string &home, std::initializer_list<int> tab_counts)
{
  std::string url = file_url(write_page(home, "still.html",
                                        "<title>Still page</title><h1>A still page</h1><p>Nothing moves here.</p>"));
  for (int tabs : tab_counts) {
    Browser browser = start_browser(display, home, url, url);
    bool ok = wait_for_lines(browser, "[profile] paint", 1);
    send_new_tabs(display, tabs - 1);
    ok = ok && (tabs == 1 || wait_for_lines(browser, "[profile] render", tabs - 1));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // loads and indicators settle
    double before = cpu_seconds(browser.pid);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    double used = cpu_seconds(browser.pid) - before;
    printf("idle CPU, %2d tab%s of a still page over %d s: %.2f%%%s\n", tabs, tabs == 1 ? " " : "s", kIdleSeconds,
           100.0 * used / kIdleSeconds, ok ? "" : " (not all loaded)");
    stop_browser(browser);
  }
}

void bench_click_to_screen(const std::string &display, const std::string &home)
{
  std::string url = file_url(write_page(
      home, "click.html",
      "<title>Click page</title><body style='margin:0'>"
      "<button id=b style='display:block;width:300px;height:100px'>change</button>"
      "<div id=out style='background:#0000ff;font-size:100px;line-height:1;width:600px'></div><script>"
      "document.getElementById('b').addEventListener('click', function () { var out ="
      "  document.getElementById('out'); out.textContent = out.textContent ? '' : '.' });"
      "document.title = 'Click ready'</script></body>"));
  Browser browser = start_browser(display, home, url, url);
  std::string window = wait_for_lines(browser, "[profile] paint", 1) ? window_titled(display, "Click ready") : "";
  Display *x = XOpenDisplay(display.c_str());
  std::vector<double> times;
  if (x && !window.empty()) {
    shell_out("env DISPLAY=" + display + " xdotool mousemove --window " + window + " 100 " +
              std::to_string(kPageTop + 50));
    for (int i = 0; i < kClicks; i++) {
      double ms = one_click(x, window, i % 2 == 0);
      if (ms >= 0)
        times.push_back(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  if (x)
    XCloseDisplay(x);
  std::sort(times.begin(), times.end());
  if (times.empty())
    printf("click to screen: failed\n");
  else
    printf("click to screen of a script change: median %.0f ms, slowest %.0f ms (%zu clicks)\n",
           times[times.size() / 2], times.back(), times.size());
  stop_browser(browser);
}
