// What the headless driver tells its page's script host about the played input: the
// same DOM events the window sends for the same input, each answering whether the page
// cancelled it so that the driver skips the default. The headless page never scrolls,
// so client and page coordinates are one. After every dispatch the host's mutation
// flag is taken: the driver lays the page out again after each action anyway.
#include "headless.h"

#include "qb_url.h"

namespace {

// Runs one dispatch of the page's host; the page's answer (1: cancelled).
template <typename Dispatch> int deliver(qb_headless_page *page, Dispatch &&dispatch)
{
  if (!page->js)
    return 0;
  int prevented = 0;
  dispatch(page->js, &prevented);
  qb_js_consume_mutated(page->js);
  return prevented;
}

int mouse(qb_headless_page *page, qb_node *node, const char *type, int buttons, double x, double y)
{
  return deliver(page, [&](qb_js *js, int *prevented) {
    qb_js_dispatch_mouse_event(js, node, type, 0, buttons, 0, x, y, x, y, 0, 0, 0, nullptr, prevented);
  });
}

int drag_event(qb_headless_page *page, qb_js_drag_session *session, qb_node *node, const char *type, int buttons,
               qb_node *related, double x, double y)
{
  return deliver(page, [&](qb_js *js, int *prevented) {
    qb_js_dispatch_drag_event(js, session, node, type, 0, buttons, x, y, x, y, 0, 0, 0, 0, related, prevented);
  });
}

// The element a drag ends over: the one under the point, else the body, else the document.
qb_node *drop_element_at(qb_headless_page *page, double x, double y)
{
  if (qb_node *element = page->box_root ? qb_box_hit_element(page->box_root, x, y) : nullptr)
    return element;
  qb_node *body = page->document ? qb_node_find_first_element(page->document, "body") : nullptr;
  return body ? body : page->document;
}

// What a dragged link or image carries: its resolved URL as text and as a URI list.
void offer_source_data(qb_headless_page *page, qb_js_drag_session *session, qb_node *source)
{
  const char *link = qb_node_is_element_named(source, "a")     ? qb_element_get_attr(source, "href")
                     : qb_node_is_element_named(source, "img") ? qb_element_get_attr(source, "src")
                                                               : nullptr;
  char *url = link && page->base_url ? qb_url_resolve(page->base_url, link) : nullptr;
  if (url) {
    qb_js_drag_session_set_data(session, "text/plain", url);
    qb_js_drag_session_set_data(session, "text/uri-list", url);
  }
  g_free(url);
}

} // namespace

int headless_dispatch(qb_headless_page *page, qb_node *node, const char *type)
{
  return deliver(page, [&](qb_js *js, int *prevented) { qb_js_dispatch_event(js, node, type, prevented); });
}

int headless_dispatch_click(qb_headless_page *page, qb_node *node, double x, double y)
{
  return mouse(page, node, "click", 0, x, y);
}

void headless_dispatch_press(qb_headless_page *page, qb_node *node, double x, double y, bool down)
{
  const char *pointer = down ? "pointerdown" : "pointerup";
  const char *twin = down ? "mousedown" : "mouseup";
  int buttons = down ? 1 : 0;
  mouse(page, node, pointer, buttons, x, y);
  mouse(page, node, twin, buttons, x, y);
}

int headless_dispatch_key(qb_headless_page *page, qb_node *node, const char *type, const char *key, const char *code,
                          int key_code)
{
  return deliver(page, [&](qb_js *js, int *prevented) {
    qb_js_dispatch_key_event(js, node, type, key, code, key_code, 0, 0, 0, 0, prevented);
  });
}

int headless_dispatch_submit(qb_headless_page *page, qb_node *form, qb_node *submitter)
{
  return deliver(page,
                 [&](qb_js *js, int *prevented) { qb_js_dispatch_submit_event(js, form, submitter, prevented); });
}

void headless_script_focus(qb_headless_page *page, qb_node *element)
{
  deliver(page, [&](qb_js *js, int *) { qb_js_set_focus(js, element); });
}

// The "toggle" of details reaches the page with the host's details work, as in the
// window; until then only the change is taken.
void headless_script_details_toggled(qb_headless_page *page, qb_node *, int)
{
  deliver(page, [](qb_js *, int *) {});
}

void headless_script_close_dialog(qb_headless_page *page, qb_node *dialog, const char *return_value)
{
  deliver(page, [&](qb_js *js, int *) { qb_js_dialog_close(js, dialog, return_value); });
}

void headless_dispatch_drag(qb_headless_page *page, qb_node *source, double x1, double y1, double x2, double y2)
{
  qb_js_drag_session *session = page->js ? qb_js_drag_session_new(page->js) : nullptr;
  if (!session)
    return;
  offer_source_data(page, session, source);
  if (!drag_event(page, session, source, "dragstart", 1, nullptr, x1, y1)) {
    // The page may have laid itself out again: the target is found after its listeners.
    qb_node *target = drop_element_at(page, x2, y2);
    bool accepted = false;
    if (target) {
      accepted |= drag_event(page, session, target, "dragenter", 1, nullptr, x2, y2) != 0;
      accepted |= drag_event(page, session, target, "dragover", 1, nullptr, x2, y2) != 0;
    }
    if (target && accepted)
      drag_event(page, session, target, "drop", 0, nullptr, x2, y2);
    drag_event(page, session, source, "dragend", 0, target, x2, y2);
  }
  qb_js_drag_session_free(session);
}
