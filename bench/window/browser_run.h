// The browser under the benchmark's X server: started on a page with the profile
// lines on, its standard error read for them, its new tabs opened, and ended; and the
// idle and click measurements of a running window (idle_and_click.cpp).
#pragma once

#include <glib.h>

#include <initializer_list>
#include <string>
#include <vector>

struct Browser {
  GPid pid = 0;
  int err = -1;
  std::string pending;
};

Browser start_browser(const std::string &display, const std::string &home, const std::string &url,
                      const std::string &home_url);
// Reads the browser's standard error until a line holds `marker` n times in all.
bool wait_for_lines(Browser &browser, const char *marker, int n);
// The lines holding `marker` the browser writes to its standard error within `ms`.
std::vector<std::string> lines_within(Browser &browser, const char *marker, int ms);
// The text of a file of the process's /proc folder ("" when unreadable).
std::string proc_text(GPid pid, const char *file);
long peak_rss_kib(GPid pid);
void stop_browser(Browser &browser);
void send_new_tabs(const std::string &display, int count);
std::string file_url(const std::string &path);

// The CPU the browser uses over 10 s on a still page, with each number of tabs.
void bench_idle_cpu(const std::string &display, const std::string &home, std::initializer_list<int> tab_counts);
// The time from a click to the screen (the X server's pixels) showing the change the
// click's listener made, the median of several clicks.
void bench_click_to_screen(const std::string &display, const std::string &home);
// The window's redraws while a selection is dragged over a long page (the page's URL),
// scrolled halfway down (selection_redraw.cpp).
void bench_selection_redraw(const std::string &display, const std::string &home, const std::string &url);
