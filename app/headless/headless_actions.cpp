// The --act= language of headless runs: actions separated by ";" ("click X,Y",
// "drag X1,Y1 X2,Y2", "type TEXT", "key NAME", "wait MS"), played in order against
// the page with a layout before the first and after each one.
#include "headless.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr gint64 kMaxWaitMs = 600000;

std::string trimmed(std::string_view text)
{
  while (!text.empty() && g_ascii_isspace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back()))
    text.remove_suffix(1);
  return std::string(text);
}

void wait_action(qb_headless_page *page, const char *rest)
{
  gint64 ms = CLAMP(g_ascii_strtoll(rest, nullptr, 10), 0, kMaxWaitMs);
  fprintf(stderr, "[headless] wait %lims\n", static_cast<long>(ms));
  if (ms > 0)
    headless_period(page, static_cast<int>(ms));
}

void run_action(qb_headless_page *page, const std::string &piece)
{
  const char *text = piece.c_str();
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (piece.size() > 5 && piece.starts_with("click ")) {
    if (sscanf(text + 6, " %lf , %lf", &x1, &y1) == 2)
      headless_click(page, x1, y1);
  } else if (piece.starts_with("drag ")) {
    if (sscanf(text + 5, " %lf , %lf %lf , %lf", &x1, &y1, &x2, &y2) == 4)
      headless_drag(page, x1, y1, x2, y2);
  } else if (piece.starts_with("type ")) {
    fprintf(stderr, "[headless] type \"%s\"\n", text + 5);
    headless_type_text(page, MIN(page->caret_start, page->caret_end), MAX(page->caret_start, page->caret_end),
                       text + 5);
  } else if (piece.starts_with("key ")) {
    fprintf(stderr, "[headless] key %s\n", text + 4);
    headless_key(page, trimmed(text + 4).c_str());
  } else if (piece.starts_with("wait ")) {
    wait_action(page, text + 5);
  } else {
    fprintf(stderr, "[headless] unknown action: %s\n", text);
  }
}

} // namespace

void headless_run_actions(qb_headless_page *page, const char *actions)
{
  // The played input needs the lines' geometry (links inside text, carets).
  page->geometry_read = true;
  headless_relayout(page);
  std::string_view rest = actions ? actions : "";
  while (!rest.empty() && !page->follow_url) {
    size_t end = rest.find(';');
    std::string piece = trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (piece.empty())
      continue;
    run_action(page, piece);
    // Played input changes states the scripts' change records do not see.
    page->host_changed = true;
    headless_relayout(page);
  }
}
