// Selector queries: querySelector and querySelectorAll of elements and of the document,
// matches, closest and getElementById. Three common shapes never reach the style
// engine: "#id", ".class" and a bare tag name answer from the document's indexes when
// the query root is in the document (querySelectorAll keeps its class and tag results in
// the query cache for the DOM generation), and from walks elsewhere. Results are in
// document order; template contents are never searched; a selector that does not parse
// matches nothing and throws nothing.
#include "dom/nodes/dom_state.h"
#include "dom/nodes/natives.h"
#include "qb_css_match.h"
#include "qb_css_selector.h"
#include "queries.h"
#include "dom/nodes/tree_changes.h"

namespace qb::js {

namespace {

bool is_identifier(std::string_view text)
{
  if (text.empty() || !(g_ascii_isalpha(text[0]) || text[0] == '_' || text[0] == '-'))
    return false;
  for (char c : text)
    if (!(g_ascii_isalnum(c) || c == '_' || c == '-'))
      return false;
  return true;
}

enum class Shape { id, class_name, tag, general };

struct Query {
  Shape shape = Shape::general;
  std::string_view name;
};

Query classify(std::string_view text)
{
  if (text.size() > 1 && text[0] == '#' && is_identifier(text.substr(1)))
    return {Shape::id, text.substr(1)};
  if (text.size() > 1 && text[0] == '.' && is_identifier(text.substr(1)))
    return {Shape::class_name, text.substr(1)};
  if (is_identifier(text))
    return {Shape::tag, text};
  return {Shape::general, text};
}

// One query: its root, whether the root itself may match (the document forms), and
// whether all matches are wanted.
struct Scope {
  qb_js *page;
  qb_node *root;
  bool include_root;
  bool all;
  bool indexed; // the root lies in the page's document: its indexes answer
};

// The matches of `test` by a walk from the root, at most one unless all are wanted.
template <class Test> std::vector<qb_node *> walk_matches(const Scope &scope, Test &&test)
{
  std::vector<qb_node *> found;
  for_each_element(scope.root, [&](qb_node *element) {
    if ((element != scope.root || scope.include_root) && test(element))
      found.push_back(element);
    return scope.all || found.empty();
  });
  return found;
}

bool has_class(qb_node *element, std::string_view token)
{
  return qb_node_has_class(element, token.data(), token.size());
}

std::vector<qb_node *> id_matches(const Scope &scope, const std::string &id)
{
  qb_node *doc = scope.page ? scope.page->document : nullptr;
  if (!scope.all && scope.indexed && doc->id_index && !qb_doc_id_is_shared(doc, id.c_str())) {
    qb_node *element = qb_node_find_by_id(doc, id.c_str());
    if (!element || (element == scope.root ? !scope.include_root : !is_descendant(scope.root, element)))
      return {};
    return {element};
  }
  return walk_matches(scope, [&id](qb_node *element) {
    const char *value = qb_element_get_attr(element, "id");
    return value && id == value;
  });
}

// The class and tag shapes: the index list below the root when the root is in the
// document (querySelectorAll results cached), a walk elsewhere.
template <class Test>
bool indexed_query(JSContext *cx, const JS::CallArgs &args, const Scope &scope, char kind, std::string_view name,
                   GPtrArray *list, bool has_index, Test &&test)
{
  if (!scope.indexed || !has_index) {
    std::vector<qb_node *> found = walk_matches(scope, test);
    if (scope.all)
      return return_node_list(cx, args, found);
    return return_node(cx, args, found.empty() ? nullptr : found.front());
  }
  if (scope.all && query_cache_find(scope.page, scope.root, kind, name, args.rval()))
    return true;
  std::vector<qb_node *> found = index_members_below(list, scope.root, scope.include_root);
  if (!scope.all)
    return return_node(cx, args, found.empty() ? nullptr : found.front());
  if (!return_node_list(cx, args, found))
    return false;
  query_cache_store(scope.page, scope.root, kind, name, args.rval());
  return true;
}

struct SelectorList {
  GPtrArray *list = nullptr;
  // Items that are not one whole selector are left out.
  explicit SelectorList(std::string_view text) : list(qb_css_parse_selector_list_depth(text.data(), text.size(), 0)) {}
  ~SelectorList()
  {
    if (list)
      g_ptr_array_free(list, TRUE);
  }
  SelectorList(const SelectorList &) = delete;
  SelectorList &operator=(const SelectorList &) = delete;
  bool empty() const { return !list || list->len == 0; }
  bool matches(qb_node *element) const { return qb_css_selector_list_matches(list, element); }
};

// `:scope` in the selectors stands for `scope` while it lives.
class MatchScope {
public:
  explicit MatchScope(qb_node *scope) : saved_(qb_css_set_match_scope(scope)) {}
  ~MatchScope() { qb_css_set_match_scope(saved_); }
  MatchScope(const MatchScope &) = delete;
  MatchScope &operator=(const MatchScope &) = delete;

private:
  qb_node *saved_;
};

std::vector<qb_node *> general_matches(const Scope &scope, std::string_view text)
{
  SelectorList selectors(text);
  if (selectors.empty())
    return {};
  MatchScope match_scope(scope.root);
  return walk_matches(scope, [&selectors](qb_node *element) { return selectors.matches(element); });
}

bool query(JSContext *cx, const JS::CallArgs &args, qb_js *page, qb_node *root, bool all, bool include_root)
{
  Utf8Text text;
  if (!root || !arg_utf8(cx, args, 0, &text) || text.empty()) {
    if (all)
      return return_node_list(cx, args, {});
    args.rval().setNull();
    return unless_thrown(cx);
  }
  Scope scope{page, root, include_root, all, is_indexed_place(page, root)};
  Query shape = classify(text.view());
  std::vector<qb_node *> found;
  switch (shape.shape) {
  case Shape::id:
    found = id_matches(scope, std::string(shape.name));
    break;
  case Shape::class_name: {
    std::string token(shape.name);
    qb_node *doc = page ? page->document : nullptr;
    return indexed_query(cx, args, scope, 'c', shape.name, qb_doc_class_index_lookup(doc, token.c_str()),
                         doc && doc->class_index, [&token](qb_node *element) { return has_class(element, token); });
  }
  case Shape::tag: {
    std::string tag(shape.name);
    qb_node *doc = page ? page->document : nullptr;
    return indexed_query(cx, args, scope, 'q', shape.name, qb_doc_tag_index_lookup(doc, tag.c_str()),
                         doc && doc->tag_index, [&tag](qb_node *element) {
                           return element->name && g_ascii_strcasecmp(element->name, tag.c_str()) == 0;
                         });
  }
  case Shape::general:
    found = general_matches(scope, text.view());
    break;
  }
  if (all)
    return return_node_list(cx, args, found);
  return return_node(cx, args, found.empty() ? nullptr : found.front());
}

// ":scope" alone, or first in a list, matches the receiver itself.
bool is_scope_alone(std::string_view text)
{
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string_view::npos || text.compare(at, 6, ":scope") != 0)
    return false;
  size_t rest = text.find_first_not_of(" \t", at + 6);
  return rest == std::string_view::npos || text[rest] == ',';
}

} // namespace

bool query_selector(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return query(cx, args, current_page(cx), this_node(cx, args), false, false);
}

bool query_selector_all(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return query(cx, args, current_page(cx), this_node(cx, args), true, false);
}

bool document_query_selector(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  gc_stress_point(cx);
  qb_js *page = current_page(cx);
  return query(cx, args, page, page ? page->document : nullptr, false, true);
}

bool document_query_selector_all(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  gc_stress_point(cx);
  qb_js *page = current_page(cx);
  return query(cx, args, page, page ? page->document : nullptr, true, true);
}

bool element_matches(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  Utf8Text text;
  args.rval().setBoolean(false);
  if (!node || node->kind != QB_NODE_ELEMENT || !arg_utf8(cx, args, 0, &text))
    return unless_thrown(cx);
  if (is_scope_alone(text.view())) {
    args.rval().setBoolean(true);
    return true;
  }
  SelectorList selectors(text.view());
  MatchScope scope(node);
  args.rval().setBoolean(!selectors.empty() && selectors.matches(node));
  return true;
}

bool element_closest(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  Utf8Text text;
  if (!node || node->kind != QB_NODE_ELEMENT || !arg_utf8(cx, args, 0, &text))
    return return_node(cx, args, nullptr);
  if (is_scope_alone(text.view()))
    return return_node(cx, args, node);
  SelectorList selectors(text.view());
  if (selectors.empty())
    return return_node(cx, args, nullptr);
  MatchScope scope(node);
  qb_node *at = node;
  while (at && at->kind == QB_NODE_ELEMENT && !selectors.matches(at))
    at = at->parent;
  return return_node(cx, args, at && at->kind == QB_NODE_ELEMENT ? at : nullptr);
}

// getElementById: the first element of the receiver's subtree (itself included) with
// that id, from the index when the receiver is in the document.
bool get_element_by_id(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *root = this_node(cx, args);
  Utf8Text id;
  if (!root || !arg_utf8(cx, args, 0, &id) || id.empty())
    return return_node(cx, args, nullptr);
  qb_node *doc = page ? page->document : nullptr;
  if (is_indexed_place(page, root) && doc->id_index && !qb_doc_id_is_shared(doc, id.c_str())) {
    qb_node *element = qb_node_find_by_id(doc, id.c_str());
    return return_node(cx, args, element && (element == root || is_descendant(root, element)) ? element : nullptr);
  }
  Scope scope{page, root, true, false, false};
  std::vector<qb_node *> found = id_matches(scope, std::string(id.view()));
  return return_node(cx, args, found.empty() ? nullptr : found.front());
}

} // namespace qb::js
