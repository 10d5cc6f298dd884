// The document's element lists: all, forms, images and scripts by tag, links and
// anchors by attribute, and the lists this engine keeps empty (style sheets, embeds,
// plugins, applets). Each read gives a new list.
#include "document_object.h"
#include "dom/nodes/natives.h"
#include "dom/queries/queries.h"

#include <deque>

namespace qb::js {

namespace {

// The elements of the document level by level (children of each node in order).
template <class Keep> std::vector<qb_node *> breadth_first(qb_node *document, Keep &&keep)
{
  std::vector<qb_node *> found;
  if (!document)
    return found;
  std::deque<qb_node *> queue{document};
  while (!queue.empty()) {
    qb_node *node = queue.front();
    queue.pop_front();
    for (qb_node *child = node->first_child; child; child = child->next_sibling) {
      if (child->kind != QB_NODE_ELEMENT)
        continue;
      if (keep(child))
        found.push_back(child);
      queue.push_back(child);
    }
  }
  return found;
}

qb_node *page_document(JSContext *cx)
{
  qb_js *page = current_page(cx);
  return page ? page->document : nullptr;
}

// The elements of one tag in document order: from the tag index when the document has
// one, else by a walk.
bool tag_list(JSContext *cx, unsigned argc, JS::Value *vp, const char *tag)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *document = page_document(cx);
  if (document && document->tag_index)
    return return_node_list(cx, args, index_members_below(qb_doc_tag_index_lookup(document, tag), document, false));
  return return_node_list(cx, args, breadth_first(document, [&](qb_node *element) {
                            return element->name && g_ascii_strcasecmp(element->name, tag) == 0;
                          }));
}

bool document_all(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_node_list(cx, JS::CallArgsFromVp(argc, vp), breadth_first(page_document(cx), [](qb_node *) {
                            return true;
                          }));
}

bool document_forms(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return tag_list(cx, argc, vp, "form");
}

bool document_images(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return tag_list(cx, argc, vp, "img");
}

bool document_scripts(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return tag_list(cx, argc, vp, "script");
}

bool document_links(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_node_list(cx, JS::CallArgsFromVp(argc, vp), breadth_first(page_document(cx), [](qb_node *element) {
                            return (qb_node_is_element_named(element, "a") || qb_node_is_element_named(element, "area")) &&
                                   qb_element_get_attr(element, "href");
                          }));
}

bool document_anchors(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_node_list(cx, JS::CallArgsFromVp(argc, vp), breadth_first(page_document(cx), [](qb_node *element) {
                            return qb_node_is_element_named(element, "a") && qb_element_get_attr(element, "name");
                          }));
}

const JSPropertySpec kListAccessors[] = {
    JS_PSGS("all", document_all, setter_noop, 0),
    JS_PSGS("forms", document_forms, setter_noop, 0),
    JS_PSGS("images", document_images, setter_noop, 0),
    JS_PSGS("scripts", document_scripts, setter_noop, 0),
    JS_PSGS("links", document_links, setter_noop, 0),
    JS_PSGS("anchors", document_anchors, setter_noop, 0),
    JS_PSGS("styleSheets", getter_empty_array, setter_noop, 0),
    JS_PSGS("embeds", getter_empty_array, setter_noop, 0),
    JS_PSGS("plugins", getter_empty_array, setter_noop, 0),
    JS_PSGS("applets", getter_empty_array, setter_noop, 0),
    JS_PS_END,
};

} // namespace

bool define_document_lists(JSContext *cx, JS::HandleObject document)
{
  return JS_DefineProperties(cx, document, kListAccessors);
}

} // namespace qb::js
