// The user's selection in the window as the page hears of it: "selectionchange" at the
// document, queued for when the page's scripts may run.
#include "events.h"
#include "host.h"

void qb_js_set_selection(qb_js *js, const char *text, int has_selection, double x, double y, double width,
                         double height)
{
  using namespace qb::js;
  if (!js)
    return;
  std::string now = text ? text : "";
  bool changed = js->window_selection != (has_selection != 0) || js->window_selection_text != now;
  js->window_selection_text = std::move(now);
  js->window_selection = has_selection != 0;
  double rect[4] = {x, y, width, height};
  std::copy(rect, rect + 4, js->window_selection_rect);
  if (!changed || !js->document)
    return;
  defer_script_work(js, [](qb_js *page) {
    if (page->document)
      fire_event(page, page->document, "selectionchange", false, false);
  });
}
