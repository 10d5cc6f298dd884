// A played click, with the rules of a click in the window: a link in text is
// followed; a form control takes the focus, changes or submits; otherwise the clicked
// element and its ancestors are asked in turn (image maps, links, labels and their
// controls, fields, details summaries, checkboxes and radio buttons), and a click on
// nothing of that drops the focus. The page hears the press and "click" first and may
// cancel the click.
#include "headless.h"

#include "input/input_rules.h"
#include "qb_form.h"
#include "qb_form_data.h"
#include "qb_image_map.h"

#include <cstdio>

namespace {

bool in_document(qb_headless_page *page, const qb_node *node)
{
  for (const qb_node *up = node; up; up = up->parent)
    if (up == page->document)
      return true;
  return false;
}

void follow(qb_headless_page *page, const char *url)
{
  g_free(page->follow_url);
  page->follow_url = g_strdup(url);
}

// A link inside a frame's document that targets its own frame loads into the frame
// (the click waits for that load); any other link, resolved against its document's
// URL, is the page's to follow.
void follow_link(qb_headless_page *page, uint64_t frame, const char *href, const char *target)
{
  char *resolved = nullptr;
  if (frame && qb_js_follow_frame_link(page->js, frame, href, target, &resolved)) {
    headless_wait_for_frames(page);
    return;
  }
  follow(page, resolved ? resolved : href);
  g_free(resolved);
}

void check_changed(qb_headless_page *page, qb_node *input)
{
  headless_dispatch(page, input, "input");
  headless_dispatch(page, input, "change");
  headless_document_changed(page);
}

void toggle_check(qb_headless_page *page, qb_node *input)
{
  qb_form_toggle_check(page->document, input);
  check_changed(page, input);
}

bool is_check_input(const qb_node *node)
{
  return qb_input_is_type(node, "checkbox") || qb_input_is_type(node, "radio");
}

// A click on a checkbox or radio button: it changes before the page hears the click
// (the page's listeners read the new state) and changes back when the page cancels it.
void click_check(qb_headless_page *page, qb_node *input, double x, double y)
{
  qb_form_pre_check pre = qb_form_check_before_click(page->document, input);
  bool cancelled = headless_dispatch_click(page, input, x, y);
  if (!in_document(page, input))
    return;
  if (cancelled) {
    qb_form_undo_check(pre);
    headless_document_changed(page);
  } else if (pre.changed) {
    check_changed(page, input);
  }
}

void toggle_details(qb_headless_page *page, qb_node *details)
{
  headless_script_details_toggled(page, details, qb_details_toggle(details));
  headless_document_changed(page);
}

// The control under the point: focus, change or activate it.
void activate_control(qb_headless_page *page, qb_node *control, double x, double y)
{
  if (qb_element_effectively_disabled(control) || qb_element_effectively_inert(control)) {
    headless_set_focus(page, nullptr);
    return;
  }
  if (is_check_input(control)) {
    click_check(page, control, x, y);
    return;
  }
  if (headless_dispatch_click(page, control, x, y) || !in_document(page, control))
    return;
  if (qb_node_is_text_input(control)) {
    headless_set_focus(page, control);
  } else {
    // Selects and file inputs have no chooser here; buttons submit or reset.
    headless_set_focus(page, nullptr);
    headless_submit(page, control);
  }
}

// The area of an image map under the point becomes the page to follow.
bool follow_image_map(qb_headless_page *page, qb_box *box, double x, double y)
{
  const char *usemap = box && qb_node_is_element_named(box->node, "img") ? qb_element_get_attr(box->node, "usemap")
                                                                          : nullptr;
  if (!usemap || !*usemap)
    return false;
  double left = box->x + box->margin[QB_SIDE_LEFT] + box->border[QB_SIDE_LEFT] + box->padding[QB_SIDE_LEFT];
  double top = box->y + box->margin[QB_SIDE_TOP] + box->border[QB_SIDE_TOP] + box->padding[QB_SIDE_TOP];
  char *href = qb_image_map_resolve(page->document, usemap, nullptr, x - left, y - top, box->width, box->height);
  if (!href)
    return false;
  follow(page, href);
  g_free(href);
  return true;
}

// One node of the walk from the clicked element upwards: true when it acted.
bool act_on(qb_headless_page *page, qb_node *node)
{
  const char *href = qb_node_is_element_named(node, "a") ? qb_element_get_attr(node, "href") : nullptr;
  if (href && *href) {
    uint64_t frame = page->js ? qb_js_link_frame(page->js, node) : 0;
    follow_link(page, frame, href, qb_element_get_attr(node, "target"));
    return true;
  }
  if (qb_node_is_element_named(node, "label"))
    if (qb_node *control = qb_label_control(page->document, node))
      return act_on(page, control);
  if (qb_node_is_text_input(node) || qb_node_is_contenteditable_host(node)) {
    headless_set_focus(page, node);
    return true;
  }
  if (qb_node_is_element_named(node, "summary") && qb_node_is_element_named(node->parent, "details")) {
    toggle_details(page, node->parent);
    return true;
  }
  if (is_check_input(node)) {
    toggle_check(page, node);
    return true;
  }
  return false;
}

void activate_element(qb_headless_page *page, qb_node *element, qb_box *box, double x, double y)
{
  if (qb_element_effectively_inert(element)) {
    headless_set_focus(page, nullptr);
    return;
  }
  if (is_check_input(element) && !qb_element_effectively_disabled(element)) {
    click_check(page, element, x, y);
    return;
  }
  qb_box *root = page->box_root;
  if (headless_dispatch_click(page, element, x, y) || !in_document(page, element))
    return;
  // The page's "click" may have laid the page out again: the box is found afresh.
  if (page->box_root != root) {
    box = page->box_root ? qb_box_hit_test(page->box_root, x, y) : nullptr;
    if (box && box->node != element)
      box = nullptr;
  }
  if (follow_image_map(page, box, x, y))
    return;
  for (qb_node *node = element; node; node = node->parent)
    if (act_on(page, node))
      return;
  // A click on empty space (or on an element around a field) focuses nothing; only a
  // button submits or resets (a click on the form's own space does not).
  headless_set_focus(page, nullptr);
  if (qb_form_is_submit_trigger(element) || qb_form_is_reset_trigger(element))
    headless_submit(page, element);
}

// A link inside text under the point: its "click", then the link. True when there was one.
bool click_text_link(qb_headless_page *page, double x, double y)
{
  qb_box_link *link = qb_box_hit_link_range(page->box_root, x, y);
  if (!link)
    return false;
  fprintf(stderr, "[headless] click hit <a>\n");
  qb_node *anchor = link->anchor;
  if (anchor && qb_element_effectively_inert(anchor)) {
    headless_set_focus(page, nullptr);
    return true;
  }
  // The link's strings belong to the box tree, which the page's handler may replace;
  // its frame is named before the handler may end the frame's document.
  char *href = g_strdup(link->href);
  char *target = g_strdup(link->target);
  uint64_t frame = anchor && page->js ? qb_js_link_frame(page->js, anchor) : 0;
  if (!(anchor && headless_dispatch_click(page, anchor, x, y)) && href && *href)
    follow_link(page, frame, href, target);
  g_free(href);
  g_free(target);
  return true;
}

// The element under the point that hears the press and the release.
qb_node *element_at(qb_headless_page *page, double x, double y)
{
  return page->box_root ? qb_box_hit_element(page->box_root, x, y) : nullptr;
}

// The click proper, between the press and the release.
void click_at(qb_headless_page *page, double x, double y)
{
  if (!page->box_root || click_text_link(page, x, y))
    return;
  qb_node *control = qb_box_hit_form_dom(page->box_root, x, y);
  qb_box *box = nullptr;
  qb_node *element = qb_box_hit_element_at(page->box_root, x, y, &box, nullptr);
  qb_node *target = control ? control : element;
  fprintf(stderr, "[headless] click hit <%s>\n", target && target->kind == QB_NODE_ELEMENT && target->name
                                                      ? target->name
                                                      : "(text)");
  if (control)
    activate_control(page, control, x, y);
  else if (element)
    activate_element(page, element, box, x, y);
  else
    headless_set_focus(page, nullptr);
}

} // namespace

// As in the window: the press reaches the page first, then the click does what the
// thing under the point does, then the release goes to the pressed element while it
// is still in the document (unless the click left the page).
void headless_click(qb_headless_page *page, double x, double y)
{
  fprintf(stderr, "[headless] click %g,%g\n", x, y);
  qb_node *pressed = page->js ? element_at(page, x, y) : nullptr;
  if (pressed)
    headless_dispatch_press(page, pressed, x, y, true);
  click_at(page, x, y);
  if (pressed && !page->follow_url && in_document(page, pressed))
    headless_dispatch_press(page, pressed, x, y, false);
}
