// Queries from script: selectors (querySelector, querySelectorAll, matches, closest),
// getElementById and getElementsByTagName. Template contents are not searched.
#include "natives.h"
#include "qb_css_match.h"
#include "qb_css_selector.h"
#include "qb_tree_walk.h"

#include <memory>

namespace qb::js {

namespace {

struct SelectorList {
  GPtrArray *list = nullptr;
  ~SelectorList()
  {
    if (list)
      g_ptr_array_free(list, TRUE);
  }
  bool matches(qb_node *element) const
  {
    for (guint i = 0; i < list->len; i++)
      if (qb_css_selector_matches(static_cast<const qb_css_selector *>(g_ptr_array_index(list, i)), element))
        return true;
    return false;
  }
};

bool parse_selectors(JSContext *cx, const JS::CallArgs &args, SelectorList *out)
{
  std::string text;
  if (!arg_text(cx, args, 0, &text))
    return JS_IsExceptionPending(cx) ? false : throw_error(cx, JSEXN_TYPEERR, "a selector is required");
  out->list = qb_css_parse_selector_list(text.c_str());
  if (!out->list || out->list->len == 0)
    return throw_error(cx, JSEXN_ERR, "SyntaxError: '" + text + "' is not a valid selector");
  return true;
}

// The elements below `root` in document order (the root itself excluded) for which
// `want` holds; at most one when `first_only`.
template <typename Want> std::vector<qb_node *> descendants(qb_node *root, bool first_only, Want want)
{
  std::vector<qb_node *> found;
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int depth) {
    if (depth == 0 || node->kind != QB_NODE_ELEMENT)
      return WalkStep::descend;
    if (want(node)) {
      found.push_back(node);
      if (first_only)
        return WalkStep::stop;
    }
    return qb_node_is_element_named(node, "template") ? WalkStep::skip : WalkStep::descend;
  });
  return found;
}

bool select(JSContext *cx, unsigned argc, JS::Value *vp, bool first_only)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *root = this_node(cx, args);
  SelectorList selectors;
  if (!parse_selectors(cx, args, &selectors))
    return false;
  std::vector<qb_node *> found;
  if (root)
    found = descendants(root, first_only, [&selectors](qb_node *node) { return selectors.matches(node); });
  if (first_only)
    return return_node(cx, args, found.empty() ? nullptr : found.front());
  return return_nodes(cx, args, found);
}

} // namespace

bool query_selector(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return select(cx, argc, vp, true);
}

bool query_selector_all(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return select(cx, argc, vp, false);
}

bool element_matches(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  SelectorList selectors;
  if (!parse_selectors(cx, args, &selectors))
    return false;
  args.rval().setBoolean(node && node->kind == QB_NODE_ELEMENT && selectors.matches(node));
  return true;
}

bool element_closest(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  SelectorList selectors;
  if (!parse_selectors(cx, args, &selectors))
    return false;
  while (node && !(node->kind == QB_NODE_ELEMENT && selectors.matches(node)))
    node = node->parent;
  return return_node(cx, args, node);
}

bool get_element_by_id(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *root = this_node(cx, args);
  std::string id;
  if (!root || !arg_text(cx, args, 0, &id) || id.empty())
    return return_node(cx, args, nullptr);
  if (root->id_index)
    return return_node(cx, args, static_cast<qb_node *>(g_hash_table_lookup(root->id_index, id.c_str())));
  std::vector<qb_node *> found = descendants(root, true, [&id](qb_node *node) {
    const char *value = qb_element_get_attr(node, "id");
    return value && id == value;
  });
  return return_node(cx, args, found.empty() ? nullptr : found.front());
}

bool get_elements_by_tag_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *root = this_node(cx, args);
  std::string name;
  if (!root || !arg_text(cx, args, 0, &name))
    return return_nodes(cx, args, {});
  for (char &c : name)
    c = g_ascii_tolower(c);
  bool all = name == "*";
  return return_nodes(cx, args, descendants(root, false, [&](qb_node *node) {
                        return all || (node->name && g_ascii_strcasecmp(node->name, name.c_str()) == 0);
                      }));
}

} // namespace qb::js
