// Markup from script: the innerHTML and outerHTML setters and insertAdjacentHTML parse
// the text as a fragment in the context of the element it lands in, make the parsed
// nodes independent of the parser's backing and move them into the tree one by one with
// the usual bookkeeping. Script elements that arrive through markup are marked started
// and never run. Markup past the parse limits (qb_dom.h) is refused with a RangeError
// before anything changes, as is a replacement whose old nodes would take the page's
// detached nodes past their bound (detached_nodes.cpp).
#include "engine/engine.h"
#include "natives.h"
#include "tree_changes.h"

#include <memory>
#include <vector>

namespace qb::js {

namespace {

struct FragmentFree {
  void operator()(qb_node *node) const { qb_node_free(node); }
};
using Fragment = std::unique_ptr<qb_node, FragmentFree>;

// The markup parsed in the context of an element named `context` (NULL: body), with its
// scripts marked started; NULL when the parser fails.
Fragment parse_markup(const char *context, std::string_view markup)
{
  Fragment fragment(qb_html_parse_fragment_in(context, markup.data(), static_cast<gssize>(markup.size())));
  if (fragment)
    mark_scripts_started(fragment.get());
  return fragment;
}

// The fragment's top-level nodes, made independent of the parser's backing and taken
// out of its tree (which no page shows).
std::vector<qb_node *> take_top_level(qb_node *fragment)
{
  std::vector<qb_node *> nodes;
  for (qb_node *child = fragment->first_child; child; child = child->next_sibling) {
    qb_node_own_strings_deep(child);
    nodes.push_back(child);
  }
  for (qb_node *node : nodes)
    qb_node_remove(node);
  return nodes;
}

// Links the fragment's nodes under `parent` before `before` (NULL appends); false for
// no fragment (the parser failed).
bool insert_fragment(qb_js *page, Fragment fragment, qb_node *parent, qb_node *before)
{
  if (!fragment)
    return false;
  for (qb_node *fresh : take_top_level(fragment.get()))
    attach_node(page, parent, fresh, before);
  return true;
}

bool insert_markup(qb_js *page, const char *context, std::string_view markup, qb_node *parent, qb_node *before)
{
  return insert_fragment(page, parse_markup(context, markup), parent, before);
}

const char *element_name(const qb_node *node)
{
  return node && node->kind == QB_NODE_ELEMENT ? node->name : nullptr;
}

// The markup value of innerHTML and outerHTML: null gives the empty string.
bool markup_value(JSContext *cx, JS::HandleValue value, Utf8Text *text)
{
  if (value.isNull())
    return true;
  return text->convert(cx, value);
}

enum class Position { before_begin, after_begin, before_end, after_end, none };

Position position_of(std::string_view word)
{
  static const struct {
    const char *word;
    Position position;
  } kPositions[] = {{"beforebegin", Position::before_begin},
                    {"afterbegin", Position::after_begin},
                    {"beforeend", Position::before_end},
                    {"afterend", Position::after_end}};
  for (const auto &entry : kPositions)
    if (word.size() == strlen(entry.word) && g_ascii_strncasecmp(word.data(), entry.word, word.size()) == 0)
      return entry.position;
  return Position::none;
}

bool is_outer(Position position)
{
  return position == Position::before_begin || position == Position::after_end;
}

// Where a position next to `node` puts new nodes: the parent and the node to insert
// before (NULL appends). False when the position needs a parent the node lacks or the
// parent cannot hold children.
bool adjacent_place(qb_node *node, Position position, qb_node **parent, qb_node **before)
{
  switch (position) {
  case Position::before_begin:
    *parent = node->parent;
    *before = node;
    break;
  case Position::after_begin:
    *parent = node;
    *before = node->first_child;
    break;
  case Position::before_end:
    *parent = node;
    *before = nullptr;
    break;
  case Position::after_end:
    *parent = node->parent;
    *before = node->next_sibling;
    break;
  case Position::none:
    return false;
  }
  return *parent && ((*parent)->kind == QB_NODE_ELEMENT || (*parent)->kind == QB_NODE_DOCUMENT);
}

// insertAdjacentElement and insertAdjacentText: links `node` at the position; false when
// refused (unknown position, no parent, or the node would end up inside itself).
bool insert_adjacent_node(qb_js *page, qb_node *node, Position position, qb_node *inserted)
{
  qb_node *parent = nullptr;
  qb_node *before = nullptr;
  if (!adjacent_place(node, position, &parent, &before) || is_inclusive_ancestor(inserted, node) ||
      is_inclusive_ancestor(inserted, parent))
    return false;
  if (before == inserted)
    before = inserted->next_sibling;
  attach_node(page, parent, inserted, before);
  if (page)
    after_insertion(page, inserted);
  return true;
}

} // namespace

bool within_parse_limits(JSContext *cx, std::string_view markup)
{
  if (!qb_html_over_parse_limits(markup.data(), static_cast<gssize>(markup.size())))
    return true;
  return throw_error(cx, JSEXN_RANGEERR,
                     "out of memory: the markup is too large to parse (over " +
                         std::to_string(QB_HTML_MAX_PARSE_TAGS) + " tags or " +
                         std::to_string(QB_HTML_MAX_PARSE_BYTES >> 20) + " MiB)");
}

bool set_inner_html(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *element = this_node(cx, args);
  Utf8Text markup;
  if (!element || element->kind != QB_NODE_ELEMENT || !markup_value(cx, args.get(0), &markup))
    return unless_thrown(cx);
  if (!within_parse_limits(cx, markup.view()) || !children_may_leave(cx, page, element))
    return false;
  Fragment fragment = parse_markup(element->name, markup.view());
  remove_all_children(page, element);
  insert_fragment(page, std::move(fragment), element, nullptr);
  if (!page)
    return true;
  note_children_added(page, element);
  if (!in_template_content(element))
    after_insertion(page, element);
  return true;
}

bool set_outer_html(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  Utf8Text markup;
  if (!node || !node->parent || !markup_value(cx, args.get(0), &markup))
    return unless_thrown(cx);
  if (!within_parse_limits(cx, markup.view()) ||
      (page && !detached_memory_allows(cx, page, qb_node_subtree_bytes(node))))
    return false;
  qb_node *parent = node->parent;
  if (!insert_markup(page, element_name(parent), markup.view(), parent, node))
    return true;
  detach_node(page, node);
  if (page)
    after_insertion(page, parent);
  return true;
}

bool insert_adjacent_html(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  Utf8Text word, markup;
  if (!node || !arg_utf8(cx, args, 0, &word) || !arg_utf8(cx, args, 1, &markup))
    return unless_thrown(cx);
  if (!within_parse_limits(cx, markup.view()))
    return false;
  Position position = position_of(word.view());
  const char *context = is_outer(position) ? element_name(node->parent) : element_name(node);
  qb_node *parent = nullptr;
  qb_node *before = nullptr;
  if (!adjacent_place(node, position, &parent, &before) || !insert_markup(page, context, markup.view(), parent, before))
    return true;
  if (page) {
    note_dom_changed(page, false);
    after_insertion(page, parent);
  }
  return true;
}

bool insert_adjacent_element(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  Utf8Text word;
  qb_node *inserted = node_of_value(page, args.get(1));
  if (!node || !inserted || !arg_utf8(cx, args, 0, &word))
    return unless_thrown(cx);
  if (insert_adjacent_node(page, node, position_of(word.view()), inserted))
    args.rval().set(args[1]);
  return true;
}

bool insert_adjacent_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  Utf8Text word, text;
  if (!node || !page || !arg_utf8(cx, args, 0, &word) || !arg_utf8(cx, args, 1, &text))
    return unless_thrown(cx);
  // A refused text node stays with the page's detached nodes, which frees it.
  insert_adjacent_node(page, node, position_of(word.view()), new_script_text(page, text.view()));
  return true;
}

} // namespace qb::js
