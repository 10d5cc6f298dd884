// The text and markup of a node: textContent (read and written), innerHTML and
// outerHTML (read).
#include "natives.h"
#include "qb_text.h"

namespace qb::js {

namespace {

bool return_owned_text(JSContext *cx, const JS::CallArgs &args, char *text)
{
  bool ok = return_string(cx, args, text ? text : "");
  g_free(text);
  return ok;
}

} // namespace

bool get_text_content(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node) {
    args.rval().setNull();
    return true;
  }
  return return_owned_text(cx, args, qb_node_collect_all_text(node));
}

// Character data takes the text; any other node loses its children to one new text
// node (none for the empty string).
bool set_text_content(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  if (!node || !page)
    return true;
  std::string text;
  if (!args.get(0).isNullOrUndefined() && !to_utf8(cx, args.get(0), &text))
    return false;
  if (node->kind == QB_NODE_TEXT || node->kind == QB_NODE_COMMENT) {
    qb_node_replace_text_owned(node, g_strdup(text.c_str()));
    note_dom_changed(page, false);
    return true;
  }
  while (node->first_child)
    remove_node(page, node->first_child);
  if (!text.empty()) {
    if (!insert_node(cx, page, node, new_script_text(page, text), nullptr))
      return false;
  }
  note_dom_changed(page, true);
  return true;
}

bool get_node_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node || (node->kind != QB_NODE_TEXT && node->kind != QB_NODE_COMMENT)) {
    args.rval().setNull();
    return true;
  }
  return return_string(cx, args, node->text ? node->text : "");
}

bool set_node_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  if (!page || !node || (node->kind != QB_NODE_TEXT && node->kind != QB_NODE_COMMENT))
    return true;
  std::string text;
  if (!args.get(0).isNullOrUndefined() && !to_utf8(cx, args.get(0), &text))
    return false;
  qb_node_replace_text_owned(node, g_strdup(text.c_str()));
  note_dom_changed(page, false);
  return true;
}

bool get_inner_html(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  return return_owned_text(cx, args, node ? qb_node_inner_html(node) : nullptr);
}

bool get_outer_html(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  return return_owned_text(cx, args, node ? qb_node_outer_html(node) : nullptr);
}

} // namespace qb::js
