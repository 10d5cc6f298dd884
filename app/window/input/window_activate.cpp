// What a click the page did not cancel does to the thing under the pointer: form
// controls (text fields take the focus, checkboxes and radio buttons change, selects
// open their options, file inputs the chooser, buttons submit or reset), video and
// audio, image maps, links, labels and their controls, and details summaries.
#include "window_input.h"

#include "qb_css_selector.h"
#include "qb_css_sheet.h"
#include "qb_form.h"
#include "qb_form_data.h"
#include "qb_image_map.h"
#include "qb_js.h"
#include "qb_layout.h"
#include "qb_media.h"

namespace {

bool is_check_input(const qb_node *node)
{
  return qb_input_is_type(node, "checkbox") || qb_input_is_type(node, "radio");
}

void open_file_chooser(qb_window *tab, qb_node *input)
{
  qb_window_set_focus(tab, nullptr);
  qb_window_choose_file(tab, input);
}

// A click on a checkbox or radio button: it changes before the page hears the click
// (the page's listeners read the new state) and changes back when the page cancels it.
void click_check(qb_window *tab, qb_node *input, GdkModifierType state, double x, double y)
{
  qb_form_pre_check pre = qb_form_check_before_click(tab->dom ? tab->dom : qb_node_root(input), input);
  qb_window_page_ticket page = qb_window_page_ticket_of(tab);
  bool cancelled = qb_window_dispatch_mouse(tab, input, "click", 0, state, nullptr, x, y);
  if (!(tab = qb_window_page_ticket_tab(page)) || !qb_window_in_document(tab, input))
    return;
  if (cancelled) {
    qb_form_undo_check(pre);
    qb_window_document_changed(tab);
    return;
  }
  if (tab->js) { // a click outside the open auto popovers closes them
    qb_window_script_light_dismiss(tab, input);
    if (!(tab = qb_window_page_ticket_tab(page)) || !qb_window_in_document(tab, input))
      return;
  }
  if (pre.changed)
    qb_window_check_changed(tab, input);
}

// The control of a form-control hit: focus, change, open or activate it.
void activate_control(qb_window *tab, qb_node *control, GdkModifierType state, double x, double y)
{
  if (qb_element_effectively_disabled(control) || qb_element_effectively_inert(control)) {
    qb_window_set_focus(tab, nullptr);
    return;
  }
  if (is_check_input(control)) {
    click_check(tab, control, state, x, y);
    return;
  }
  qb_window_page_ticket page = qb_window_page_ticket_of(tab);
  if (qb_window_dispatch_mouse(tab, control, "click", 0, state, nullptr, x, y) ||
      !(tab = qb_window_page_ticket_tab(page)) || !qb_window_in_document(tab, control))
    return;
  if (qb_node_is_text_input(control))
    qb_window_focus_for_typing(tab, control);
  else if (qb_input_is_type(control, "file"))
    open_file_chooser(tab, control);
  else if (qb_node_is_element_named(control, "select"))
    qb_window_open_select_popup(tab, control, x, y);
  else {
    qb_window_set_focus(tab, nullptr);
    qb_window_activate_form_control(tab, control);
  }
}

// What a click's default takes from the box under the pointer (the media it plays,
// the image-map area it follows), copied before the page hears the click: a listener
// that reads geometry lays the page out again and frees the box.
struct BoxAction {
  char *media = nullptr;
  int is_video = 0, is_page = 0;
  char *map_href = nullptr;
  char *map_target = nullptr;
  BoxAction() = default;
  BoxAction(const BoxAction &) = delete;
  BoxAction &operator=(const BoxAction &) = delete;
  ~BoxAction()
  {
    g_free(media);
    g_free(map_href);
    g_free(map_target);
  }
};

// The area of an image map under the point, if the box is an image with a map.
void resolve_image_map(qb_window *tab, qb_box *box, double x, double y, BoxAction &action)
{
  const char *usemap = qb_node_is_element_named(box->node, "img") ? qb_element_get_attr(box->node, "usemap") : nullptr;
  if (!usemap || !*usemap || !tab->dom)
    return;
  // The point in the image's own coordinates (an image in a line of text is placed
  // relative to its place there).
  double local_x = x, local_y = y;
  if (qb_box_hit_test_local(tab->box_root, x, y, &local_x, &local_y) != box) {
    local_x = x;
    local_y = y;
  }
  double left = box->x + box->margin[QB_SIDE_LEFT] + box->border[QB_SIDE_LEFT] + box->padding[QB_SIDE_LEFT];
  double top = box->y + box->margin[QB_SIDE_TOP] + box->border[QB_SIDE_TOP] + box->padding[QB_SIDE_TOP];
  const char *target = nullptr;
  action.map_href =
      qb_image_map_resolve(tab->dom, usemap, &target, local_x - left, local_y - top, box->width, box->height);
  action.map_target = action.map_href ? g_strdup(target) : nullptr;
}

void plan_box_action(qb_window *tab, qb_box *box, double x, double y, BoxAction &action)
{
  if (!box)
    return;
  if (!qb_window_media_target(tab, box, &action.media, &action.is_video, &action.is_page))
    resolve_image_map(tab, box, x, y, action);
}

void toggle_details(qb_window *tab, qb_node *details)
{
  qb_window_script_details_toggled(tab, details, qb_details_toggle(details));
  qb_window_document_changed(tab);
}

enum class Walk { Done, Continue };

// One node of the walk from the clicked element upwards.
Walk act_on(qb_window *tab, qb_node **node, GdkModifierType state, double x, double y)
{
  qb_node *n = *node;
  const char *href = qb_node_is_element_named(n, "a") ? qb_element_get_attr(n, "href") : nullptr;
  if (href && *href) {
    char *link = g_strdup(href);
    char *target = g_strdup(qb_element_get_attr(n, "target"));
    uint64_t frame = tab->js ? qb_js_link_frame(tab->js, n) : 0;
    qb_window_follow_link(tab, frame, link, target, state);
    g_free(link);
    g_free(target);
    return Walk::Done;
  }
  if (qb_node_is_element_named(n, "label")) {
    if (qb_node *control = qb_label_control(tab->dom, n)) {
      *node = control;
      return act_on(tab, node, state, x, y);
    }
  }
  if (qb_node_is_text_input(n) || qb_node_is_contenteditable_host(n)) {
    qb_window_focus_for_typing(tab, n);
    return Walk::Done;
  }
  if (qb_node_is_element_named(n, "select")) {
    qb_window_open_select_popup(tab, n, x, y);
    return Walk::Done;
  }
  if (qb_element_get_attr(n, "popovertarget") && tab->js && qb_window_script_popover_button(tab, n))
    return Walk::Done;
  if (qb_node_is_element_named(n, "summary") && qb_node_is_element_named(n->parent, "details")) {
    toggle_details(tab, n->parent);
    return Walk::Done;
  }
  if (is_check_input(n)) {
    qb_window_toggle_check(tab, n);
    return Walk::Done;
  }
  if (qb_input_is_type(n, "file")) {
    open_file_chooser(tab, n);
    return Walk::Done;
  }
  return Walk::Continue;
}

void activate_element(qb_window *tab, qb_node *element, qb_box *box, GdkModifierType state, double x, double y)
{
  if (qb_element_effectively_inert(element)) {
    qb_window_set_focus(tab, nullptr);
    return;
  }
  if (is_check_input(element) && !qb_element_effectively_disabled(element)) {
    click_check(tab, element, state, x, y);
    return;
  }
  BoxAction action;
  plan_box_action(tab, box, x, y, action);
  qb_window_page_ticket page = qb_window_page_ticket_of(tab);
  if (qb_window_dispatch_mouse(tab, element, "click", 0, state, nullptr, x, y) ||
      !(tab = qb_window_page_ticket_tab(page)) || !qb_window_in_document(tab, element))
    return;
  // A click outside the open auto popovers closes them (a popover button's own popover
  // is left to the button).
  if (tab->js && !qb_element_get_attr(element, "popovertarget")) {
    qb_window_script_light_dismiss(tab, element);
    if (!(tab = qb_window_page_ticket_tab(page)) || !qb_window_in_document(tab, element))
      return;
  }
  if (action.media) {
    qb_media_launch_external(tab->toplevel, action.media, action.is_video, action.is_page);
    return;
  }
  if (action.map_href) {
    qb_window_activate_link(tab, action.map_href, action.map_target, state);
    return;
  }
  for (qb_node *node = element; node; node = node->parent) {
    qb_node *acting = node;
    if (act_on(tab, &acting, state, x, y) == Walk::Done)
      return;
  }
  // NB: a click on empty space (or on an element around a field) focuses nothing;
  // only a button submits or resets (a click on the form's own space does not).
  qb_window_set_focus(tab, nullptr);
  if (qb_form_is_submit_trigger(element) || qb_form_is_reset_trigger(element))
    qb_window_activate_form_control(tab, element);
}

// A tick shows in the lines of the boxes it changed (the radio buttons of a group
// too) when no style selects a box by its state (:checked, the "checked" attribute)
// and the page's handlers changed nothing that waits for a layout; else the page is
// laid out again.
bool show_ticks_in_place(qb_window *tab)
{
  auto sheets = qb_window_current_layout_sheets(tab);
  if (!sheets)
    return false;
  int count = int(sheets->size());
  if ((qb_css_cascade_pseudo_classes(sheets->data(), count) & (guint64(1) << QB_PC_CHECKED)) ||
      qb_css_cascade_names_attribute(sheets->data(), count, "checked"))
    return false;
  char *base = qb_window_document_base(tab);
  bool done = qb_layout_refresh_toggles(tab->box_root, tab->style_table, qb_window_ringed_focus(tab), tab->caret_start,
                                        tab->caret_end, tab->image_cache, base);
  g_free(base);
  if (!done)
    return false;
  qb_window_give_js_layout(tab); // the scripts measure the lines anew
  qb_window_queue_draw(tab);
  return true;
}

} // namespace

void qb_window_click_default(qb_window *tab, qb_node *control, qb_node *element, qb_box *box, GdkModifierType state,
                             double x, double y)
{
  if (control) {
    activate_control(tab, control, state, x, y);
    return;
  }
  if (box && element)
    activate_element(tab, element, box, state, x, y);
}

void qb_window_activate_by_key(qb_window *tab, qb_node *element, GdkModifierType state)
{
  if (element && element->kind == QB_NODE_ELEMENT)
    activate_element(tab, element, nullptr, state, 0, 0);
}

void qb_window_toggle_check(qb_window *tab, qb_node *input)
{
  qb_form_toggle_check(tab->dom ? tab->dom : qb_node_root(input), input);
  qb_window_check_changed(tab, input);
}

void qb_window_check_changed(qb_window *tab, qb_node *input)
{
  qb_window_page_ticket page = qb_window_page_ticket_of(tab);
  qb_window_dispatch_event(tab, input, "input");
  if (!(tab = qb_window_page_ticket_tab(page)))
    return;
  qb_window_dispatch_event(tab, input, "change");
  if (!(tab = qb_window_page_ticket_tab(page)))
    return;
  if (!show_ticks_in_place(tab))
    qb_window_document_changed(tab);
}
