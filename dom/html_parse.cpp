// HTML parsing into the document tree over gumbo.
#include "html_parse.h"

#include "html_names.h"
#include "markup_bounds.h"
#include "node_internal.h"
#include "parse_arena.h"
#include "qb_dom_state.h"
#include "qb_tree_walk.h"

#include <gumbo.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifndef QB_GUMBO_VERSION
#define QB_GUMBO_VERSION "0.10.1"
#endif

namespace qb::dom {

namespace {

// The backing of a parsed tree: gumbo's output lives in the arena, so releasing
// the arena releases it. NB: gumbo_destroy_output walks the tree recursively,
// which a deeply nested page could overflow; dropping the arena needs no walk.
struct ParsedDocument {
  ParseArena arena;
  BoundedMarkup markup; // what gumbo read, when it differs from the source
};

// The attributes set aside from start tags, parsed, by the tag they came from (its
// position in the markup gumbo read, as gumbo's original_tag gives it).
using SetAsideIndex = std::unordered_map<const char *, std::vector<const GumboAttribute *>>;

void destroy_parsed_document(void *data)
{
  delete static_cast<ParsedDocument *>(data);
}

void *gumbo_allocate(void *userdata, size_t size)
{
  return static_cast<ParseArena *>(userdata)->allocate(size);
}

void gumbo_release(void *userdata, void *ptr)
{
  static_cast<ParseArena *>(userdata)->release(ptr);
}

GumboOutput *run_gumbo(ParsedDocument &doc, GumboTag context, GumboNamespaceEnum context_ns, std::string_view text)
{
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = gumbo_allocate;
  options.deallocator = gumbo_release;
  options.userdata = &doc.arena;
  options.max_errors = 0; // parse errors are not reported; do not keep them
  options.fragment_context = context;
  options.fragment_namespace = context_ns;
  return gumbo_parse_with_options(&options, text.data(), text.size());
}

// The children of the body of a parsed document.
const GumboVector *body_children(const GumboOutput *output)
{
  const GumboNode *html = output ? output->root : nullptr;
  if (!html || html->type != GUMBO_NODE_ELEMENT)
    return nullptr;
  for (unsigned i = 0; i < html->v.element.children.length; ++i) {
    auto *child = static_cast<const GumboNode *>(html->v.element.children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
      return &child->v.element.children;
  }
  return nullptr;
}

// Parses the groups of set-aside attributes as the attributes of empty elements of
// one document (inside svg or math where their tag was), so that gumbo decodes
// their values and adjusts their names as in their own tag.
SetAsideIndex parse_set_aside(ParsedDocument &doc, const char *source)
{
  std::string markup;
  for (const SetAsideAttributes &aside : doc.markup.set_aside) {
    const char *wrapper = aside.ns == MarkupNamespace::svg ? "svg" : aside.ns == MarkupNamespace::mathml ? "math" : "";
    markup += *wrapper ? std::string("<") + wrapper + ">" : "";
    for (const std::string &group : aside.groups)
      markup += "<x " + group + "></x>";
    markup += *wrapper ? std::string("</") + wrapper + ">" : "";
  }
  SetAsideIndex index;
  const GumboVector *body = body_children(run_gumbo(doc, GUMBO_TAG_LAST, GUMBO_NAMESPACE_HTML, markup));
  unsigned next = 0;
  for (const SetAsideAttributes &aside : doc.markup.set_aside) {
    const GumboVector *holders = body;
    unsigned first = next;
    if (aside.ns != MarkupNamespace::html && body && next < body->length) {
      holders = &static_cast<const GumboNode *>(body->data[next++])->v.element.children;
      first = 0;
    } else {
      next += static_cast<unsigned>(aside.groups.size());
    }
    std::vector<const GumboAttribute *> &attributes = index[source + aside.tag_offset];
    for (unsigned i = first; holders && i < first + aside.groups.size() && i < holders->length; ++i) {
      auto *holder = static_cast<const GumboNode *>(holders->data[i]);
      if (holder->type != GUMBO_NODE_ELEMENT)
        continue;
      const GumboVector &attrs = holder->v.element.attributes;
      for (unsigned k = 0; k < attrs.length; ++k)
        attributes.push_back(static_cast<const GumboAttribute *>(attrs.data[k]));
    }
  }
  return index;
}

// Parses `text` within the markup bounds; the attributes set aside go to `set_aside`.
GumboOutput *parse_bounded(ParsedDocument &doc, GumboTag context, GumboNamespaceEnum context_ns, const char *text,
                           size_t length, SetAsideIndex &set_aside)
{
  bound_markup({text, length}, kMaxParsedDepth, doc.markup);
  std::string_view source = doc.markup.rewritten ? std::string_view(doc.markup.text) : std::string_view(text, length);
  GumboOutput *output = run_gumbo(doc, context, context_ns, source);
  if (output && !doc.markup.set_aside.empty())
    set_aside = parse_set_aside(doc, source.data());
  return output;
}

ElementNamespace to_namespace(GumboNamespaceEnum ns)
{
  switch (ns) {
  case GUMBO_NAMESPACE_HTML:
    return ElementNamespace::html;
  case GUMBO_NAMESPACE_SVG:
    return ElementNamespace::svg;
  case GUMBO_NAMESPACE_MATHML:
    return ElementNamespace::mathml;
  }
  return ElementNamespace::html;
}

// Attributes named data-qb-* are left out of parsed markup, so that no page can pass
// one off as the engine's. Gumbo lower-cases attribute names: a prefix test suffices.
bool is_private_attribute(const char *name)
{
  return strncmp(name, "data-qb-", 8) == 0;
}

class TreeConverter {
public:
  TreeConverter(ParseArena &arena, ForeignElements *foreign, const SetAsideIndex &set_aside)
      : arena_(arena), foreign_(foreign), set_aside_(set_aside)
  {
  }

  // Appends copies of `children` (and their subtrees) to `parent`, iteratively.
  // `parent` stands at depth 0; a node that would stand deeper than kMaxParsedDepth
  // joins its parent's parent instead, after the parent, so that whatever nests past
  // the cap lies at the cap's depth in document order.
  void convert_children(const GumboVector &children, qb_node *parent)
  {
    std::vector<Frame> stack{{&children, 0, parent, 0}};
    while (!stack.empty()) {
      Frame &top = stack.back();
      if (top.next == top.children->length) {
        stack.pop_back();
        continue;
      }
      auto *source = static_cast<const GumboNode *>(top.children->data[top.next++]);
      qb_node *target = top.parent;
      int depth = top.parent_depth + 1;
      qb_node *node = convert_node(*source);
      if (!node)
        continue;
      qb_node_append_child(target, node);
      if (node->kind != QB_NODE_ELEMENT || !source->v.element.children.length)
        continue;
      if (depth < kMaxParsedDepth)
        stack.push_back({&source->v.element.children, 0, node, depth}); // `top` is stale now
      else
        stack.push_back({&source->v.element.children, 0, target, depth - 1});
    }
  }

private:
  struct Frame {
    const GumboVector *children;
    unsigned next;
    qb_node *parent;
    int parent_depth; // below the node the conversion started at
  };

  qb_node *convert_node(const GumboNode &source)
  {
    switch (source.type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return convert_element(source.v.element);
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE:
      return borrowed_text(QB_NODE_TEXT, source.v.text.text);
    case GUMBO_NODE_COMMENT:
      return borrowed_text(QB_NODE_COMMENT, source.v.text.text);
    case GUMBO_NODE_DOCUMENT:
      return qb_node_new_document();
    }
    return nullptr;
  }

  qb_node *borrowed_text(qb_node_kind kind, const char *text)
  {
    qb_node *node = kind == QB_NODE_TEXT ? qb_node_new_text(nullptr) : qb_node_new_comment(nullptr);
    qb_node_set_text_borrow(node, text ? text : "");
    return node;
  }

  qb_node *convert_element(const GumboElement &element)
  {
    qb_node *node = qb_node_new_element(nullptr);
    qb_node_set_name_borrow(node, element_name(element, arena_));
    qb_attr *tail = nullptr;
    for (unsigned i = 0; i < element.attributes.length; ++i)
      tail = append_attribute(node, tail, *static_cast<const GumboAttribute *>(element.attributes.data[i]));
    if (!set_aside_.empty())
      append_set_aside(node, tail, element);
    if (foreign_ && element.tag_namespace != GUMBO_NAMESPACE_HTML)
      foreign_->emplace(node, to_namespace(element.tag_namespace));
    return node;
  }

  qb_attr *append_attribute(qb_node *node, qb_attr *tail, const GumboAttribute &attr)
  {
    const char *name = attribute_name(attr, arena_);
    if (!*name || is_private_attribute(name))
      return tail;
    return append_attr_borrow_after(node, tail, name, attr.value ? attr.value : "");
  }

  // The attributes set aside from the element's tag follow gumbo's, the first of
  // each name winning as in the tokenizer.
  void append_set_aside(qb_node *node, qb_attr *tail, const GumboElement &element)
  {
    auto found = set_aside_.find(element.original_tag.data);
    if (found == set_aside_.end())
      return;
    std::unordered_set<std::string_view> names;
    for (qb_attr *a = node->attrs; a; a = a->next)
      names.insert(a->name);
    for (const GumboAttribute *attr : found->second)
      if (names.insert(attribute_name(*attr, arena_)).second)
        tail = append_attribute(node, tail, *attr);
  }

  ParseArena &arena_;
  ForeignElements *foreign_;
  const SetAsideIndex &set_aside_;
};

bool is_shadow_mode(const char *mode)
{
  return mode && (g_ascii_strcasecmp(mode, "open") == 0 || g_ascii_strcasecmp(mode, "closed") == 0);
}

// Declarative shadow roots: a template with shadowrootmode (else shadowroot) of
// open or closed becomes a div marked as its parent's shadow root (a native flag),
// whose children are the shadow tree.
void rewrite_shadow_roots(qb_node *root)
{
  walk_subtree(root, kUnlimitedDepth, [](qb_node *node, int depth) {
    if (depth == 0 || node->kind != QB_NODE_ELEMENT || !node->name || g_ascii_strcasecmp(node->name, "template") != 0)
      return true;
    const char *mode = qb_element_get_attr(node, "shadowrootmode");
    if (!mode)
      mode = qb_element_get_attr(node, "shadowroot");
    if (!is_shadow_mode(mode))
      return true;
    bool closed = g_ascii_strcasecmp(mode, "closed") == 0;
    qb_node_set_name_borrow(node, "div");
    qb_node_mark_shadow_root(node, closed);
    return true;
  });
}

// Gumbo's tag for a context element name (ASCII case ignored); GUMBO_TAG_UNKNOWN
// when gumbo has no tag of that name.
GumboTag context_tag(const char *context)
{
  if (!context || !*context)
    return GUMBO_TAG_UNKNOWN;
  char *lower = g_ascii_strdown(context, -1);
  GumboTag tag = gumbo_tag_enum(lower);
  g_free(lower);
  return tag == GUMBO_TAG_LAST ? GUMBO_TAG_UNKNOWN : tag;
}

GumboNamespaceEnum to_gumbo(ElementNamespace ns)
{
  switch (ns) {
  case ElementNamespace::html:
    return GUMBO_NAMESPACE_HTML;
  case ElementNamespace::svg:
    return GUMBO_NAMESPACE_SVG;
  case ElementNamespace::mathml:
    return GUMBO_NAMESPACE_MATHML;
  }
  return GUMBO_NAMESPACE_HTML;
}

} // namespace

qb_node *parse_document(const char *text, std::size_t length, ForeignElements *foreign)
{
  if (qb_html_over_parse_limits(text, static_cast<gssize>(length)))
    return nullptr;
  auto *doc = new ParsedDocument;
  SetAsideIndex set_aside;
  GumboOutput *output = parse_bounded(*doc, GUMBO_TAG_LAST, GUMBO_NAMESPACE_HTML, text, length, set_aside);
  if (!output || !output->document) {
    delete doc;
    return nullptr;
  }
  qb_node *root = qb_node_new_document();
  // The doctype is not a node of gumbo's tree: the document's children are the
  // comments around the html element and the html element itself.
  TreeConverter(doc->arena, foreign, set_aside).convert_children(output->document->v.document.children, root);
  if (output->document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS)
    root->flags |= QB_NODE_QUIRKS;
  rewrite_shadow_roots(root);
  qb_node_attach_backing(root, doc, destroy_parsed_document);
  return root;
}

qb_node *parse_fragment(const char *context, ElementNamespace context_ns, const char *text, std::size_t length,
                        ForeignElements *foreign)
{
  if (qb_html_over_parse_limits(text, static_cast<gssize>(length)))
    return nullptr;
  GumboTag tag = context_tag(context);
  GumboNamespaceEnum ns = to_gumbo(context_ns);
  if (tag == GUMBO_TAG_UNKNOWN) {
    tag = GUMBO_TAG_BODY; // an unknown context parses as the content of body
    ns = GUMBO_NAMESPACE_HTML;
  }
  auto *doc = new ParsedDocument;
  SetAsideIndex set_aside;
  GumboOutput *output = parse_bounded(*doc, tag, ns, text, length, set_aside);
  if (!output || !output->root || output->root->type != GUMBO_NODE_ELEMENT) {
    delete doc;
    return nullptr;
  }
  // In fragment mode gumbo's html element stands for the context: its children
  // are the fragment's nodes.
  qb_node *root = qb_node_new_document();
  TreeConverter(doc->arena, foreign, set_aside).convert_children(output->root->v.element.children, root);
  qb_node_attach_backing(root, doc, destroy_parsed_document);
  return root;
}

} // namespace qb::dom

namespace {

std::size_t effective_length(const char *text, gssize length)
{
  return length < 0 ? strlen(text) : static_cast<std::size_t>(length);
}

} // namespace

extern "C" {

qb_node *qb_html_parse(const char *text, gssize length)
{
  if (!text)
    return nullptr;
  return qb::dom::parse_document(text, effective_length(text, length), nullptr);
}

qb_node *qb_html_parse_fragment_in(const char *context, const char *text, gssize length)
{
  if (!text)
    return nullptr;
  return qb::dom::parse_fragment(context, qb::dom::ElementNamespace::html, text, effective_length(text, length),
                                 nullptr);
}

const char *qb_html_engine_name(void)
{
  return "gumbo";
}

const char *qb_html_engine_version(void)
{
  return QB_GUMBO_VERSION;
}

} // extern "C"
