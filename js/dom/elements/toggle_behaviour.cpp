// Popovers and details elements: showPopover(), hidePopover(), togglePopover() and
// popoverTargetElement, the light dismiss of auto popovers, and the toggle events of
// details elements with the closing of the others of their name group.
#include "dom/nodes/attribute_changes.h"
#include "element_behaviour.h"
#include "element_natives.h"
#include "qb_dom_state.h"
#include "dom/nodes/natives.h"
#include "qb_tree_walk.h"

#include <deque>
#include <vector>

namespace qb::js {

namespace {

// The flag on the node is the only record of a popover being open, so it is what the walks and
// checks here read; mark_open is where this code writes it.
bool popover_open(const qb_node *element)
{
  return element->flags & QB_NODE_POPOVER_OPEN;
}

// Only flips the bit and fires nothing. popover_set wraps it with the events, so script-visible
// changes should go through that.
void mark_open(qb_node *element, bool show)
{
  if (show)
    element->flags |= QB_NODE_POPOVER_OPEN;
  else
    element->flags &= ~QB_NODE_POPOVER_OPEN;
}

// An auto popover closes the others when it opens and goes on a light dismiss.
bool is_auto_popover(const qb_node *element)
{
  // A missing attribute gives false, an empty one or "auto" in any letter case gives true, and
  // another value such as "manual" gives false. Such popovers are neither closed by others nor by
  // a light dismiss.
  const char *kind = qb_element_get_attr(element, "popover");
  return kind && (!*kind || g_ascii_strcasecmp(kind, "auto") == 0);
}

// The node counts as its own ancestor. A NULL node skips the loop and gives false, which is how
// hide_auto_popovers with no `keep` comes to close them all.
bool is_inclusive_ancestor(const qb_node *ancestor, const qb_node *node)
{
  for (; node; node = node->parent)
    if (node == ancestor)
      return true;
  return false;
}

// "beforetoggle" or "toggle" with its oldState and newState; true when cancelled.
bool fire_toggle(qb_js *page, qb_node *element, const char *type, bool was_open, bool cancelable)
{
  // The new state is derived as the opposite of the old: was_open true gives oldState "open" and
  // newState "closed". Callers must therefore fire only for a real change of state.
  return fire_filled(page, element, type, false, cancelable, [&](JSContext *cx, JS::HandleObject event) {
    return define_text_field(cx, event, "oldState", was_open ? "open" : "closed") &&
           define_text_field(cx, event, "newState", was_open ? "closed" : "open");
  });
}

// Hides the open auto popovers of the document that do not hold `keep` (NULL: all).
void hide_auto_popovers(qb_js *page, qb_node *keep)
{
  if (!page || !page->document)
    return;
  // The popovers are collected before any is closed, because closing fires events whose handlers
  // can change the tree during the walk.
  std::vector<qb_node *> open;
  walk_subtree(page->document, kUnlimitedDepth, [&](qb_node *node, int) {
    if (node->kind == QB_NODE_ELEMENT && popover_open(node) && is_auto_popover(node) &&
        !is_inclusive_ancestor(node, keep))
      open.push_back(node);
    return true;
  });
  // The innermost first, as each one's events may change the others.
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (node_is_connected(page, *it))
      popover_set(page, *it, false);
}

} // namespace

// Changes the state between two events: handlers of "beforetoggle" still see the old state, those
// of "toggle" the new one. Asking for the state the element already has does nothing and fires
// nothing.
void popover_set(qb_js *page, qb_node *element, bool show)
{
  if (!element || popover_open(element) == show)
    return;
  // Without a page there is no script to tell, so just the flag changes.
  if (!page) {
    mark_open(element, show);
    return;
  }
  // The nested calls made here pass show as false, so they do not come back to this branch.
  // Popovers that contain the element stay open, which lets nested ones stack.
  if (show && is_auto_popover(element))
    hide_auto_popovers(page, element);
  bool was_open = !show;
  // The event fires in both directions, but its result counts only when showing; a hide cannot be
  // cancelled.
  if (fire_toggle(page, element, "beforetoggle", was_open, show) && show)
    return;
  // A handler that called showPopover() or hidePopover() on this element has already run the whole
  // change, "toggle" included, so going on would announce it twice.
  if (popover_open(element) == show) // a handler got there first
    return;
  mark_open(element, show);
  note_dom_changed(page, true);
  fire_toggle(page, element, "toggle", was_open, false);
}

// Fires the events of `details` and closes its open group members, but does not touch the "open"
// attribute of `details` itself. Opening B while A of the same group is open gives: beforetoggle
// B, beforetoggle A, toggle A, toggle B.
void details_set_open(qb_js *page, qb_node *details, bool opening)
{
  if (!page || !details)
    return;
  fire_toggle(page, details, "beforetoggle", !opening, false);
  // Read after the event above, so a name changed by its handler is the one that counts. A missing
  // or empty name forms no group.
  const char *name = qb_element_get_attr(details, "name");
  if (opening && name && *name && page->document) {
    std::string group = name;
    std::deque<qb_node *> queue{page->document};
    std::vector<qb_node *> others;
    // A breadth-first walk of the whole document; a child is queued whether or not it matches, so
    // nested details are found too.
    while (!queue.empty()) {
      qb_node *node = queue.front();
      queue.pop_front();
      for (qb_node *child = node->first_child; child; child = child->next_sibling) {
        const char *child_name = qb_element_get_attr(child, "name");
        if (child != details && qb_node_is_element_named(child, "details") && child_name && group == child_name &&
            qb_element_get_attr(child, "open"))
          others.push_back(child);
        queue.push_back(child);
      }
    }
    // Closing starts only once the walk is over, since these handlers may rearrange the tree. The
    // attribute goes between the two events, in the same order as in popover_set.
    for (qb_node *other : others) {
      fire_toggle(page, other, "beforetoggle", true, false);
      qb_element_remove_attr(other, "open");
      note_dom_changed(page, true);
      fire_toggle(page, other, "toggle", true, false);
    }
  }
  fire_toggle(page, details, "toggle", !opening, false);
}

// A receiver that is not an element is ignored: the call returns undefined and throws nothing.
// hidePopover() does the same.
bool element_show_popover(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_node(cx, args);
  if (element && element->kind == QB_NODE_ELEMENT)
    popover_set(current_page(cx), element, true);
  return true;
}

bool element_hide_popover(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_node(cx, args);
  if (element && element->kind == QB_NODE_ELEMENT)
    popover_set(current_page(cx), element, false);
  return true;
}

bool element_toggle_popover(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  qb_node *element = this_node(cx, args);
  if (!element || element->kind != QB_NODE_ELEMENT)
    return true;
  // Only a real boolean forces a state. Any other argument, such as 1 or "true", is treated as
  // absent and the current state is flipped.
  bool wanted = args.get(0).isBoolean() ? args[0].toBoolean() : !popover_open(element);
  popover_set(current_page(cx), element, wanted);
  args.rval().setBoolean(wanted);
  return true;
}

// The link is kept as an id in "popovertarget" and looked up on each read, so the answer follows
// changes to the document. The result stays null when the attribute is missing or empty.
bool element_get_popover_target_element(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  qb_node *element = this_node(cx, args);
  qb_js *page = current_page(cx);
  const char *id = element ? qb_element_get_attr(element, "popovertarget") : nullptr;
  if (!page || !page->document || !id || !*id)
    return true;
  return return_node(cx, args, qb_node_find_by_id(page->document, id));
}

bool element_set_popover_target_element(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_node(cx, args);
  qb_js *page = current_page(cx);
  if (!element || !page)
    return true;
  // Null and undefined both remove the link. Otherwise the target must be an element with a
  // non-empty id, as the id is all that can be stored; without one the attribute is left as it
  // was.
  if (args.get(0).isNullOrUndefined()) {
    remove_attr_notify(page, element, "popovertarget");
    return true;
  }
  qb_node *target = node_of_value(page, args[0]);
  const char *id = target && target->kind == QB_NODE_ELEMENT ? qb_element_get_attr(target, "id") : nullptr;
  if (id && *id) {
    std::string copy = id; // the attribute write may move the target's strings
    set_attr_notify(page, element, "popovertarget", copy.c_str());
  }
  return true;
}

} // namespace qb::js

using namespace qb::js;

// Entry point for the host rather than for script. The PageUse object lives until the function
// returns, so it spans the event handlers run inside.
void qb_js_details_toggle_open(qb_js *js, qb_node *details, int open)
{
  if (!js || !details)
    return;
  PageUse use(js);
  details_set_open(js, details, open != 0);
}

int qb_js_activate_popover_button(qb_js *js, qb_node *button)
{
  if (!js || !button)
    return 0;
  PageUse use(js);
  return activate_popover_button(js, button) ? 1 : 0;
}

// A target inside an open auto popover keeps that popover and those around it, while the others
// close. A NULL target closes them all.
void qb_js_popover_light_dismiss(qb_js *js, qb_node *target)
{
  if (!js)
    return;
  PageUse use(js);
  hide_auto_popovers(js, target);
}
