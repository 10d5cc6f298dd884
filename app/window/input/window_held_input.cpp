// Input that comes while one of the page's scripts runs the main loop from inside: the
// page cannot hear it then (nor can a click's default action or a typed letter follow
// it), so it waits, in order, until the script is done, and so does everything behind
// it: a letter typed after a held click goes into the field that click focuses.
#include "window_input.h"

#include "qb_js.h"

#include <deque>

namespace {

struct HeldInput {
  qb_window_page_ticket page;
  std::function<void(qb_window *)> act;
};

std::deque<HeldInput> g_held;
guint g_held_timer = 0;
constexpr guint kHeldRetryMs = 5;

bool page_busy(const qb_window *tab)
{
  return tab->js && qb_js_is_pumping(tab->js);
}

gboolean replay_held(gpointer)
{
  while (!g_held.empty()) {
    qb_window *tab = qb_window_page_ticket_tab(g_held.front().page);
    if (tab && page_busy(tab))
      return G_SOURCE_CONTINUE;
    // NB: taken off the queue first: what it does may pump the loop and hold more.
    std::function<void(qb_window *)> act = std::move(g_held.front().act);
    g_held.pop_front();
    if (tab)
      act(tab);
  }
  g_held_timer = 0;
  return G_SOURCE_REMOVE;
}

} // namespace

bool qb_window_hold_input(qb_window *tab, std::function<void(qb_window *)> act)
{
  if (g_held.empty() && !page_busy(tab))
    return false;
  g_held.push_back({qb_window_page_ticket_of(tab), std::move(act)});
  if (!g_held_timer)
    g_held_timer = g_timeout_add(kHeldRetryMs, replay_held, nullptr);
  return true;
}
