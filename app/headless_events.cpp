// What the headless driver tells its page's script host about the played input: one
// call per kind of event, each answering whether the page cancelled it. The host's
// dispatch is not in place yet: each call takes the host's mutation flag and
// answers "not cancelled", so every default happens; the host's dispatch fills these in.
#include "headless.h"

namespace {

// FIXME: the host's dispatch of each event goes here once it has one.
int deliver(qb_headless_page *page)
{
  if (page->js)
    qb_js_consume_mutated(page->js);
  return 0;
}

} // namespace

int headless_dispatch(qb_headless_page *page, qb_node *, const char *)
{
  return deliver(page);
}

int headless_dispatch_click(qb_headless_page *page, qb_node *, double, double)
{
  return deliver(page);
}

int headless_dispatch_key(qb_headless_page *page, qb_node *, const char *, const char *, const char *, int)
{
  return deliver(page);
}

int headless_dispatch_submit(qb_headless_page *page, qb_node *, qb_node *)
{
  return deliver(page);
}

void headless_script_focus(qb_headless_page *page, qb_node *)
{
  deliver(page);
}

void headless_script_details_toggled(qb_headless_page *page, qb_node *, int)
{
  deliver(page);
}

void headless_dispatch_drag(qb_headless_page *page, qb_node *, double, double, double, double)
{
  deliver(page);
}
