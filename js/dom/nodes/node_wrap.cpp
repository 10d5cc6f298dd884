// Node wrappers: creation on first use, identity, the release hook run when a node is
// freed, and finalization when the engine collects a wrapper that nothing keeps.
#include "node_wrap.h"
#include "tree_place.h"
#include "dom/geometry/svg_members.h"

#include "qb_tree_walk.h"

namespace qb::js {

namespace {

constexpr uint32_t kBindingSlot = 0;
constexpr uint32_t kTemplateContentSlot = 1;

NodeBinding *slot_binding(JSObject *object)
{
  return JS::GetMaybePtrFromReservedSlot<NodeBinding>(object, kBindingSlot);
}

// The free hook of every wrapped node.
void on_node_freed(qb_node *node)
{
  auto *binding = static_cast<NodeBinding *>(node->js_wrapper);
  if (!binding)
    return;
  qb_js *page = binding->page;
  if (page) {
    page->bindings.erase(binding);
    disown_detached_root(page, node);
    page->listeners.drop_node(node, page->dispatch_depth > 0);
    std::erase(page->inserted_queue, node);
    page->traced_trees.erase(node);
  }
  if (JSObject *wrapper = binding->wrapper.get())
    JS::SetReservedSlot(wrapper, kBindingSlot, JS::UndefinedValue());
  node->js_wrapper = nullptr;
  node->free_hook = nullptr;
  delete binding;
}

// A wrapper that nothing keeps was collected: the node is unreachable from script, so
// its listeners go too. A later wrap of the node makes a new object.
void finalize_element(JS::GCContext *, JSObject *object)
{
  NodeBinding *binding = slot_binding(object);
  if (!binding)
    return;
  if (qb_node *node = binding->node) {
    if (qb_js *page = binding->page) {
      page->bindings.erase(binding);
      page->listeners.drop_node(node, page->dispatch_depth > 0);
    }
    node->js_wrapper = nullptr;
    node->free_hook = nullptr;
  }
  delete binding;
}

// The listeners of a detached tree, and the wrappers of the nodes that have them: from
// any node of the tree script can walk to all others, so any live wrapper keeps them.
// A marking pass visits each tree once; other passes (moving) visit every time, since
// they must update every edge.
void trace_detached_tree(JSTracer *trc, qb_js *page, qb_node *node)
{
  qb_node *root = node;
  while (root->parent)
    root = root->parent;
  if (trc->isMarkingTracer()) {
    uint32_t gc = trc->gcNumberForMarking();
    if (page->traced_trees_gc != gc) {
      page->traced_trees.clear();
      page->traced_trees_gc = gc;
    }
    if (!page->traced_trees.insert(root).second)
      return;
  }
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *at, int) {
    auto *binding = static_cast<NodeBinding *>(at->js_wrapper);
    bool custom = binding && binding->custom;
    if (!custom && !page->listeners.has_any(at))
      return WalkStep::descend;
    page->listeners.trace_node(trc, at);
    if (binding && binding->page == page && at != node)
      JS::TraceEdge(trc, &binding->wrapper, "wrapper of a listening node");
    return WalkStep::descend;
  });
}

// A marked wrapper keeps its node's listeners alive (a detached node's: its tree's, and
// the objects of its tree's custom elements, which carry their class).
void trace_element(JSTracer *trc, JSObject *object)
{
  NodeBinding *binding = slot_binding(object);
  if (!binding || !binding->node || !binding->page)
    return;
  qb_js *page = binding->page;
  if (binding->kept || (page->listeners.empty() && !page->custom_elements))
    page->listeners.trace_node(trc, binding->node);
  else
    trace_detached_tree(trc, page, binding->node);
}

const JSClassOps kElementOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                finalize_element, nullptr, nullptr, trace_element};

NodeBinding *new_binding(JSContext *cx, qb_js *page, qb_node *node)
{
  JS::RootedObject proto(cx, wrapper_prototype(page, node));
  JS::RootedObject object(cx, JS_NewObjectWithGivenProto(cx, &kElementClass, proto));
  if (!object)
    return nullptr;
  auto *binding = new NodeBinding;
  binding->wrapper = object;
  binding->page = page;
  binding->node = node;
  binding->kept = node_is_connected(page, node);
  JS::SetReservedSlot(object, kBindingSlot, JS::PrivateValue(binding));
  node->js_wrapper = binding;
  node->free_hook = on_node_freed;
  page->bindings.insert(binding);
  return binding;
}

void set_subtree_kept(qb_node *root, bool kept)
{
  walk_subtree(root, kUnlimitedDepth, [kept](qb_node *node, int) {
    auto *binding = static_cast<NodeBinding *>(node->js_wrapper);
    if (binding && binding->kept != kept) {
      // Reading the object marks it for a collection already under way, so a wrapper
      // that becomes kept cannot be swept by it.
      (void)binding->wrapper.get();
      binding->kept = kept;
    }
    return true;
  });
}

} // namespace

const JSClass kElementClass = {"Element", JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE, &kElementOps,
                               nullptr, nullptr, nullptr};

JSObject *node_wrapper(JSContext *cx, qb_js *page, qb_node *node)
{
  if (auto *binding = static_cast<NodeBinding *>(node->js_wrapper)) {
    if (binding->page == page)
      return binding->wrapper.get();
    // NB: a node is wrapped by one page only; another page asking gets nothing.
    JS_ReportErrorASCII(cx, "node belongs to another page");
    return nullptr;
  }
  NodeBinding *binding = new_binding(cx, page, node);
  return binding ? binding->wrapper.get() : nullptr;
}

bool wrap_node(JSContext *cx, qb_js *page, qb_node *node, JS::MutableHandleValue out)
{
  if (!node || !page) {
    out.setNull();
    return true;
  }
  if (node == page->document && page->document_object) {
    out.setObject(*page->document_object.get());
    return true;
  }
  JSObject *wrapper = node_wrapper(cx, page, node);
  if (!wrapper)
    return false;
  out.setObject(*wrapper);
  return true;
}

NodeBinding *binding_of(JSObject *object)
{
  if (!object || JS::GetClass(object) != &kElementClass)
    return nullptr;
  NodeBinding *binding = slot_binding(object);
  return binding && binding->node ? binding : nullptr;
}

qb_node *node_of_value(qb_js *page, JS::HandleValue value)
{
  return value.isObject() ? node_of_object(page, &value.toObject()) : nullptr;
}

qb_node *node_of_object(qb_js *page, JSObject *object)
{
  if (!object)
    return nullptr;
  if (page && page->document && object == page->document_object.get())
    return page->document;
  NodeBinding *binding = binding_of(object);
  return binding ? binding->node : nullptr;
}

qb_node *this_node(JSContext *cx, const JS::CallArgs &args)
{
  gc_stress_point(cx);
  if (!args.thisv().isObject())
    return nullptr;
  JSObject *object = &args.thisv().toObject();
  if (NodeBinding *binding = binding_of(object))
    return binding->node;
  qb_js *page = current_page(cx);
  if (page && page->document && object == page->document_object.get())
    return page->document;
  return nullptr;
}

bool node_is_connected(const qb_js *page, const qb_node *node)
{
  return page && page->document && node && tree_place(node).root == page->document;
}

void note_subtree_attached(qb_js *page, qb_node *root, bool was_connected, bool connected)
{
  disown_detached_root(page, root);
  // The wrappers of a tree outside the document are all held weakly already: moving
  // it under another such tree changes nothing, and skipping the walk keeps a chain
  // that script builds by wrapping it in one new parent after another linear.
  if (was_connected || connected)
    set_subtree_kept(root, connected);
}

void note_subtree_detached(qb_js *page, qb_node *root)
{
  set_subtree_kept(root, false);
  own_detached_root(page, root, qb_node_subtree_bytes(root));
}

void adopt_script_node(qb_js *page, qb_node *node)
{
  own_detached_root(page, node, qb_node_subtree_bytes(node));
}

JS::Value template_content_of(JSObject *wrapper)
{
  if (!wrapper || JS::GetClass(wrapper) != &kElementClass)
    return JS::UndefinedValue();
  return JS::GetReservedSlot(wrapper, kTemplateContentSlot);
}

void keep_template_content(JSObject *wrapper, JS::HandleValue content)
{
  if (wrapper && JS::GetClass(wrapper) == &kElementClass)
    JS::SetReservedSlot(wrapper, kTemplateContentSlot, content);
}

void unlink_binding(NodeBinding *binding)
{
  if (JSObject *wrapper = binding->wrapper.get())
    JS::SetReservedSlot(wrapper, kBindingSlot, JS::UndefinedValue());
  if (binding->node) {
    binding->node->js_wrapper = nullptr;
    binding->node->free_hook = nullptr;
  }
  delete binding;
}

void unlink_all_bindings(qb_js *page)
{
  for (NodeBinding *binding : page->bindings)
    unlink_binding(binding);
  page->bindings.clear();
}

} // namespace qb::js
