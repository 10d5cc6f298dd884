// Collections by tag name, class name, `name` attribute and microdata item, of elements
// and of the document. Each is a snapshot NodeList in document order; the tag and class
// searches of the document's elements answer from its indexes and keep their lists in
// the query cache for the DOM generation. Template contents are never searched.
#include "dom/nodes/dom_state.h"
#include "dom/nodes/natives.h"
#include "queries.h"
#include "dom/nodes/tree_changes.h"

#include <set>

namespace qb::js {

namespace {

constexpr const char *kHtmlNamespace = "http://www.w3.org/1999/xhtml";

bool is_space(char c)
{
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::vector<std::string> split_words(std::string_view text)
{
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at]))
      at++;
    size_t start = at;
    while (at < text.size() && !is_space(text[at]))
      at++;
    if (at > start)
      words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

// The elements below `root` (never the root itself) for which `test` holds.
template <class Test> std::vector<qb_node *> descendants_where(qb_node *root, Test &&test)
{
  std::vector<qb_node *> found;
  for_each_element(root, [&](qb_node *element) {
    if (element != root && test(element))
      found.push_back(element);
    return true;
  });
  return found;
}

bool tag_matches(const qb_node *element, const std::string &name)
{
  return name == "*" || (element->name && g_ascii_strcasecmp(element->name, name.c_str()) == 0);
}

// A cached tag or class collection of `root`, computed by `compute` on a miss.
template <class Compute>
bool cached_collection(JSContext *cx, const JS::CallArgs &args, qb_js *page, qb_node *root, char kind,
                       std::string_view name, Compute &&compute)
{
  if (query_cache_find(page, root, kind, name, args.rval()))
    return true;
  if (!return_node_list(cx, args, compute()))
    return false;
  query_cache_store(page, root, kind, name, args.rval());
  return true;
}

std::vector<qb_node *> elements_by_tag(qb_js *page, qb_node *root, const std::string &name)
{
  if (name != "*" && is_indexed_place(page, root) && page->document->tag_index) {
    // The index holds every element of the document: no list means no element.
    GPtrArray *list = qb_doc_tag_index_lookup(page->document, name.c_str());
    return list ? index_members_below(list, root, false) : std::vector<qb_node *>{};
  }
  return descendants_where(root, [&name](qb_node *element) { return tag_matches(element, name); });
}

bool elements_by_tag_name(JSContext *cx, const JS::CallArgs &args, qb_node *root)
{
  qb_js *page = current_page(cx);
  Utf8Text name;
  if (!root || !arg_utf8(cx, args, 0, &name))
    return return_node_list(cx, args, {});
  std::string tag(name.view());
  return cached_collection(cx, args, page, root, 'T', name.view(), [&] { return elements_by_tag(page, root, tag); });
}

bool has_every_class(qb_node *element, const std::vector<std::string> &classes)
{
  for (const std::string &name : classes)
    if (!qb_node_has_class(element, name.c_str(), name.size()))
      return false;
  return true;
}

std::vector<qb_node *> elements_by_class(qb_js *page, qb_node *root, std::string_view names)
{
  std::vector<std::string> classes = split_words(names);
  if (classes.empty())
    return {};
  if (classes.size() == 1 && is_indexed_place(page, root) && page->document->class_index)
    return index_members_below(qb_doc_class_index_lookup(page->document, classes[0].c_str()), root, false);
  return descendants_where(root, [&classes](qb_node *element) { return has_every_class(element, classes); });
}

// getElementsByTagNameNS(namespace, localName): "*" or the HTML namespace, else nothing.
bool elements_by_tag_name_ns(JSContext *cx, const JS::CallArgs &args, qb_node *root)
{
  Utf8Text space, name;
  if (!root || args.length() < 2 || args[0].isNullOrUndefined() || !arg_utf8(cx, args, 0, &space) ||
      !arg_utf8(cx, args, 1, &name) || space.empty() || (space.view() != "*" && space.view() != kHtmlNamespace))
    return return_node_list(cx, args, {});
  std::string tag(name.view());
  return return_node_list(cx, args, descendants_where(root, [&tag](qb_node *element) { return tag_matches(element, tag); }));
}

qb_node *page_document(JSContext *cx)
{
  gc_stress_point(cx);
  qb_js *page = current_page(cx);
  return page ? page->document : nullptr;
}

bool token_set_has_all(const char *value, const std::set<std::string> &wanted)
{
  std::vector<std::string> present = split_words(value ? value : "");
  for (const std::string &token : wanted)
    if (std::find(present.begin(), present.end(), token) == present.end())
      return false;
  return true;
}

} // namespace

bool get_elements_by_tag_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return elements_by_tag_name(cx, args, this_node(cx, args));
}

bool document_get_elements_by_tag_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return elements_by_tag_name(cx, args, page_document(cx));
}

bool get_elements_by_tag_name_ns(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return elements_by_tag_name_ns(cx, args, this_node(cx, args));
}

bool document_get_elements_by_tag_name_ns(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return elements_by_tag_name_ns(cx, args, page_document(cx));
}

bool get_elements_by_class_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *root = this_node(cx, args);
  Utf8Text names;
  if (!root || !arg_utf8(cx, args, 0, &names))
    return return_node_list(cx, args, {});
  return return_node_list(cx, args, elements_by_class(current_page(cx), root, names.view()));
}

bool document_get_elements_by_class_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *root = page_document(cx);
  qb_js *page = current_page(cx);
  Utf8Text names;
  if (!root || !arg_utf8(cx, args, 0, &names))
    return return_node_list(cx, args, {});
  return cached_collection(cx, args, page, root, 'C', names.view(),
                           [&] { return elements_by_class(page, root, names.view()); });
}

bool document_get_elements_by_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *root = page_document(cx);
  Utf8Text name;
  if (!root || !arg_utf8(cx, args, 0, &name))
    return return_node_list(cx, args, {});
  return return_node_list(cx, args, descendants_where(root, [&name](qb_node *element) {
                            const char *value = qb_element_get_attr(element, "name");
                            return value && name.view() == value;
                          }));
}

// getItems(types): the top-level microdata items (itemscope without itemprop) whose
// itemtype lists every requested type.
bool document_get_items(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *root = page_document(cx);
  std::set<std::string> wanted;
  Utf8Text types;
  if (args.length() > 0 && !args[0].isNullOrUndefined() && !types.convert(cx, args[0]))
    return false;
  if (!types.empty())
    for (std::string &type : split_words(types.view()))
      wanted.insert(std::move(type));
  if (!root)
    return return_node_list(cx, args, {});
  std::vector<qb_node *> items;
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
    if (node->kind == QB_NODE_ELEMENT && qb_element_get_attr(node, "itemscope")) {
      const char *prop = qb_element_get_attr(node, "itemprop");
      if ((!prop || !*prop) && token_set_has_all(qb_element_get_attr(node, "itemtype"), wanted))
        items.push_back(node);
    }
    return true;
  });
  return return_node_list(cx, args, items);
}

} // namespace qb::js
