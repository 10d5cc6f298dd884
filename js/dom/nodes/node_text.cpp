// The text and markup of a node: textContent, innerText and outerText (one getter: all
// descendant text), their setters and the `text` setter, innerHTML and outerHTML (read).
#include "attribute_changes.h"
#include "dom/observers/mutation_observer.h"
#include "dom/ranges/live_ranges.h"
#include "natives.h"
#include "utf16_offsets.h"
#include "qb_text.h"
#include "tree_changes.h"
#include "qb_dom_text.h"

#include <cstring>

namespace qb::js {

namespace {

// Takes ownership of text, which must come from the GLib allocator, and frees it whether or not
// return_string succeeds. Null is answered as the empty string, and g_free accepts it.
bool return_owned_text(JSContext *cx, const JS::CallArgs &args, char *text)
{
  bool ok = return_string(cx, args, text ? text : "");
  g_free(text);
  return ok;
}

bool is_character_data(const qb_node *node)
{
  return node->kind == QB_NODE_TEXT || node->kind == QB_NODE_COMMENT;
}

// A nullable text value: null gives the empty string.
bool nullable_text(JSContext *cx, JS::HandleValue value, Utf8Text *text)
{
  // For null the target is left as constructed. False means that the conversion failed, and
  // callers then change nothing.
  return value.isNull() || text->convert(cx, value);
}

} // namespace

// Empty text leaves the node with no children rather than with an empty text node. The page may be
// null, in which case the change is not noted.
void replace_with_text(qb_js *page, qb_node *node, std::string_view text)
{
  remove_all_children(page, node);
  if (!text.empty())
    attach_node(page, node, new_script_text(page, text), nullptr);
  if (page)
    note_dom_changed(page, true, node);
}

void change_character_data(qb_js *page, qb_node *node, std::string_view text)
{
  // Copied before the replacement, since the mutation record queued below reports the former text
  // and the node no longer holds it by then.
  std::string old = node->text ? node->text : "";
  qb_node_replace_text_owned(node, qb_dom_text_store(text.data(), text.size()));
  if (!page)
    return;
  if (node->kind == QB_NODE_TEXT)
    note_text_changed(page, node);
  else
    note_dom_changed(page, false, node);
  // Queued only once the node holds its new text, and only if something observes; old is still
  // alive for the call.
  if (observes_mutations(page))
    queue_mutation(page, MutationType::character_data, node, nullptr, nullptr, nullptr, nullptr, nullptr,
                   old.c_str());
}

// Replaces the whole data and then tells the live ranges. Range offsets count UTF-16 units, not
// UTF-8 bytes: going from "né" to "abcd" reports 2 units replaced by 4 at offset 0, although "né"
// takes 3 bytes.
void set_character_data(qb_js *page, qb_node *node, std::string_view text)
{
  // Has to be measured before the change, which discards the old text.
  size_t old_units = utf16_length(node->text ? node->text : "");
  change_character_data(page, node, text);
  if (page)
    ranges_text_replaced(page, node, 0, old_units, utf16_length(text));
}

bool get_text_content(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node) {
    args.rval().setNull();
    return true;
  }
  // Text and comments answer with their own data; other nodes have the text beneath them collected
  // into a fresh string, which return_owned_text frees.
  if (is_character_data(node))
    return return_string(cx, args, node->text ? node->text : "");
  return return_owned_text(cx, args, qb_node_collect_all_text(node));
}

// Elements and fragments take one text node for their children; text and comments take
// the text as their data.
bool set_text_content(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  Utf8Text text;
  if (!node || !nullable_text(cx, args.get(0), &text))
    return unless_thrown(cx);
  if (is_character_data(node))
    set_character_data(page, node, text.view());
  else if (node->kind == QB_NODE_ELEMENT || is_fragment(node)) {
    // Asked before the first change, so a refusal leaves the tree as it was. Returning false tells
    // the engine that the call failed.
    if (!children_may_leave(cx, page, node))
      return false;
    replace_with_text(page, node, text.view());
  }
  return true;
}

// The `text` setter of option, a, script and title elements.
bool set_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *node = this_node(cx, args);
  // The call is passed on with the same vp, so set_text_content reads the receiver and the value
  // afresh. On other elements the write has no effect.
  for (const char *name : {"option", "a", "script", "title"})
    if (qb_node_is_element_named(node, name))
      return set_text_content(cx, argc, vp);
  return true;
}

// innerText and outerText: the children become the lines of the text as text nodes with
// a br element for every line feed.
bool set_inner_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *element = this_node(cx, args);
  Utf8Text text;
  if (!element || element->kind != QB_NODE_ELEMENT || !nullable_text(cx, args.get(0), &text))
    return unless_thrown(cx);
  if (!children_may_leave(cx, page, element))
    return false;
  remove_all_children(page, element);
  std::string_view rest = text.view();
  // Each round takes one line. For "a\n\nb" the children become a, br, br, b: the empty middle
  // line adds no text node, only its br. A trailing line feed leaves a br as the last child.
  while (!rest.empty()) {
    size_t line_end = rest.find('\n');
    std::string_view line = rest.substr(0, line_end);
    if (!line.empty())
      attach_node(page, element, new_script_text(page, line), nullptr);
    // The last line has no line feed and so no br. Leaving here also keeps npos out of the
    // line_end + 1 below, which would wrap to 0, remove nothing and loop forever.
    if (line_end == std::string_view::npos)
      break;
    attach_node(page, element, new_script_element(page, "br"), nullptr);
    rest.remove_prefix(line_end + 1);
  }
  if (page)
    note_dom_changed(page, true);
  return true;
}

// Null for everything but text and comments, unlike get_text_content, which collects the text
// below an element.
bool get_node_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node || !is_character_data(node)) {
    args.rval().setNull();
    return true;
  }
  return return_string(cx, args, node->text ? node->text : "");
}

bool set_node_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *node = this_node(cx, args);
  Utf8Text text;
  // On other nodes the write is ignored, and the value is not even converted.
  if (node && is_character_data(node) && nullable_text(cx, args.get(0), &text))
    set_character_data(current_page(cx), node, text.view());
  return unless_thrown(cx);
}

bool get_inner_html(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  // Without a node the null pointer becomes the empty string in return_owned_text, which also
  // frees the markup built here. get_outer_html works the same way.
  return return_owned_text(cx, args, node ? qb_node_inner_html(node) : nullptr);
}

bool get_outer_html(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  return return_owned_text(cx, args, node ? qb_node_outer_html(node) : nullptr);
}

} // namespace qb::js
