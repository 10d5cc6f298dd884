// What a redraw of the window costs on a long page: a selection dragged across the
// view, scrolled well down the page, redraws it at each pointer step without a new
// layout. The browser's "[profile] paint" lines give each redraw's time.
#include "browser_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSteps = 30;

void xdotool(const std::string &display, const std::string &args)
{
  std::string command = "DISPLAY=" + display + " xdotool " + args;
  if (system(command.c_str()) != 0)
    fprintf(stderr, "xdotool failed: %s\n", args.c_str());
}

std::vector<double> paint_times(const std::vector<std::string> &lines)
{
  std::vector<double> times;
  for (const std::string &line : lines) {
    size_t at = line.find("total=");
    if (at != std::string::npos)
      times.push_back(strtod(line.c_str() + at + 6, nullptr));
  }
  std::sort(times.begin(), times.end());
  return times;
}

} // namespace

void bench_selection_redraw(const std::string &display, const std::string &home, const std::string &url)
{
  Browser browser = start_browser(display, home, url, url);
  bool ok = wait_for_lines(browser, "[profile] paint", 1);
  xdotool(display, "mousemove 640 400 click --repeat 150 --delay 10 5");
  lines_within(browser, "[profile] paint", 1500); // the scroll's own redraws
  std::string drag = "mousemove 20 300 mousedown 1";
  for (int i = 1; i <= kSteps; i++)
    drag += " mousemove " + std::to_string(20 + i * 30) + " " + std::to_string(300 + i * 10) + " sleep 0.03";
  xdotool(display, drag + " mouseup 1");
  std::vector<double> times = paint_times(lines_within(browser, "[profile] paint", 1000));
  if (!ok || times.empty())
    printf("redraw while selecting: failed\n");
  else
    printf("redraw while selecting on %s: median %.1f ms, slowest %.1f ms (%zu redraws)\n",
           strrchr(url.c_str(), '/') + 1, times[times.size() / 2], times.back(), times.size());
  stop_browser(browser);
}
