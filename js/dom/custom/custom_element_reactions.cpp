// Upgrades and lifecycle callbacks of custom elements (see custom_elements.h). An
// upgraded element's wrapper takes its class's prototype and keeps the class in the
// hidden property __qb_ce_class; __qb_ce_connected is true while connectedCallback ran
// for its current connection.
#include "custom_elements_internal.h"

#include "events/events.h"
#include "dom/nodes/natives.h"
#include "qb_tree_walk.h"
#include "dom/nodes/tree_changes.h"

#include <cstring>

namespace qb::js {

namespace {

// Ties elements to page-defined classes and calls their prototype methods as the tree and
// attributes change. Walks first gather wrappers into rooted vectors and run page script only
// afterwards, because script can reshape the tree or replace the document. Upgrades meet in
// upgrade_element, whose JS::Construct comes back through super() into construct_custom_element,
// which hands out the element held in registry->constructing. The registry's construction_depth,
// walk_waiting and callback_depth keep nested script from starting further walks or attribute
// callbacks.
constexpr unsigned kHidden = 0; // writable, configurable, not enumerable
constexpr const char kClassKey[] = "__qb_ce_class";
constexpr const char kConnectedKey[] = "__qb_ce_connected";

// define() accepts only names with a hyphen, so this test spares other elements a registry lookup:
// "div" fails, "x-card" passes whether or not it is defined.
bool may_be_custom(const qb_node *node)
{
  return node->kind == QB_NODE_ELEMENT && node->name && strchr(node->name, '-');
}

// The class an element was upgraded to, NULL when none.
JSObject *class_of(JSContext *cx, JS::HandleObject wrapper)
{
  // A key that was never set reads as undefined and gives NULL. A failing read is cleared and
  // counts as not upgraded.
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, wrapper, kClassKey, &value)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return value.isObject() ? &value.toObject() : nullptr;
}

bool is_marked_connected(JSContext *cx, JS::HandleObject wrapper)
{
  // An element that was never marked reads as undefined, which ToBoolean turns into false.
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, wrapper, kConnectedKey, &value)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return JS::ToBoolean(value);
}

void mark_connected(JSContext *cx, JS::HandleObject wrapper, bool connected)
{
  // Defining, rather than setting, puts the flag on the wrapper itself whatever its prototype
  // chain holds.
  if (!JS_DefineProperty(cx, wrapper, kConnectedKey, connected ? JS::TrueHandleValue : JS::FalseHandleValue, kHidden))
    JS_ClearPendingException(cx);
}

// Calls the named method of the class's prototype (not of the element) with the
// element as `this`; a missing method is no error.
void call_callback(JSContext *cx, qb_js *page, JS::HandleObject wrapper, JS::HandleObject klass, const char *name,
                   const JS::HandleValueArray &arguments)
{
  // A halted page runs no more callbacks; the test sits here so that the connect, disconnect and
  // attribute paths share it.
  if (page->halted)
    return;
  JS::RootedValue proto(cx), method(cx), result(cx);
  // The prototype is read at each call, so a method the page replaced later is the one that runs.
  if (!JS_GetProperty(cx, klass, "prototype", &proto) || !proto.isObject()) {
    report_custom_element_error(cx, page, name);
    return;
  }
  JS::RootedObject proto_object(cx, &proto.toObject());
  if (!JS_GetProperty(cx, proto_object, name, &method)) {
    report_custom_element_error(cx, page, name);
    return;
  }
  if (!method.isObject() || !JS::IsCallable(&method.toObject()))
    return;
  // An exception ends here: callers go on as after a normal return.
  if (!JS_CallFunctionValue(cx, wrapper, method, arguments, &result))
    report_custom_element_error(cx, page, name);
}

// connectedCallback once per connection, for an element in the document.
void connect(JSContext *cx, qb_js *page, qb_node *element, JS::HandleObject wrapper, JS::HandleObject klass)
{
  if (!node_is_connected(page, element) || is_marked_connected(cx, wrapper))
    return;
  // Marked before the call: when connectedCallback itself causes another walk over this element,
  // the test above stops a second callback.
  mark_connected(cx, wrapper, true);
  call_callback(cx, page, wrapper, klass, "connectedCallback", JS::HandleValueArray::empty());
}

// The class's observedAttributes array (read anew each time) and its length; NULL when
// it is not an array.
JSObject *observed_attributes(JSContext *cx, JS::HandleObject klass, uint32_t *length)
{
  JS::RootedValue list(cx);
  bool is_array = false;
  // A throwing getter or proxy can leave an exception pending along with the NULL result, so
  // callers clear it.
  if (!JS_GetProperty(cx, klass, "observedAttributes", &list) || !list.isObject() ||
      !JS::IsArrayObject(cx, list, &is_array) || !is_array)
    return nullptr;
  JS::RootedObject array(cx, &list.toObject());
  if (!JS::GetArrayLength(cx, array, length))
    return nullptr;
  return array;
}

// The observed attribute entry that names `name` (ASCII case-insensitively), or
// undefined.
bool observed_entry(JSContext *cx, JS::HandleObject klass, const char *name, JS::MutableHandleValue out)
{
  out.setUndefined();
  uint32_t length = 0;
  JS::RootedObject array(cx, observed_attributes(cx, klass, &length));
  if (!array)
    return false;
  JS::RootedValue entry(cx);
  for (uint32_t i = 0; i < length; i++) {
    Utf8Text text;
    if (!JS_GetElement(cx, array, i, &entry) || !text.convert(cx, entry)) {
      JS_ClearPendingException(cx); // an entry that does not convert names nothing
      continue;
    }
    // On a match `out` holds the entry as the class spells it, which may differ in case from
    // `name`.
    if (g_ascii_strcasecmp(text.c_str(), name) == 0) {
      out.set(entry);
      return true;
    }
  }
  return false;
}

bool string_or_null(JSContext *cx, const char *text, JS::MutableHandleValue out)
{
  // null tells the callback that the attribute is absent, as distinct from an empty string.
  if (!text) {
    out.setNull();
    return true;
  }
  return set_string(cx, out, text);
}

// After the constructor: one attributeChangedCallback for each observed attribute the
// element already has.
void replay_observed_attributes(JSContext *cx, qb_js *page, qb_node *element, JS::HandleObject wrapper,
                                JS::HandleObject klass)
{
  uint32_t length = 0;
  JS::RootedObject array(cx, observed_attributes(cx, klass, &length));
  if (!array) {
    JS_ClearPendingException(cx);
    return;
  }
  CustomElementRegistry *registry = registry_of(page);
  // While this is above 0, custom_attribute_changed returns early, so attributes written by a
  // replayed callback cause no nested callbacks.
  registry->callback_depth++;
  JS::RootedValueArray<3> arguments(cx);
  for (uint32_t i = 0; i < length && !page->halted; i++) {
    Utf8Text name;
    if (!JS_GetElement(cx, array, i, arguments[0]) || !name.convert(cx, arguments[0])) {
      JS_ClearPendingException(cx);
      continue;
    }
    // The value is read just before its own call, so a change made by an earlier callback is seen.
    // The lookup uses lower case while the callback gets the entry itself: "Size" looks up "size"
    // and passes "Size".
    const char *value = qb_element_get_attr(element, lower_ascii(name.view()).c_str());
    if (!value)
      continue;
    // The old value is null, as if the attribute had just been added. With observed ["a", "b"] and
    // only b="2" present, "a" is skipped and the one call gets ("b", null, "2").
    arguments[1].setNull();
    if (!set_string(cx, arguments[2], value))
      break;
    call_callback(cx, page, wrapper, klass, "attributeChangedCallback", arguments);
  }
  JS_ClearPendingException(cx);
  registry->callback_depth--;
}

// The subtree's elements that a walk would upgrade, in tree order, as wrappers (the
// callbacks run later may change the tree).
bool collect_candidates(JSContext *cx, qb_js *page, qb_node *root, JS::MutableHandleObjectVector out)
{
  const CustomElementRegistry *registry = registry_of(page);
  bool ok = true;
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
    // Skipping drops the whole subtree, so nothing below a template is gathered.
    if (is_template_element(node) || (node->flags & QB_NODE_TEMPLATE_CONTENT))
      return WalkStep::skip;
    // find compares exactly and defined names are lower case, so the node's name is lowered first.
    if (may_be_custom(node) && registry->find(lower_ascii(node->name))) {
      JSObject *wrapper = node_wrapper(cx, page, node);
      if (!wrapper || !out.append(wrapper)) {
        // The wrappers gathered so far stay in `out`; upgrade_subtree still upgrades them.
        ok = false;
        return WalkStep::stop;
      }
    }
    return WalkStep::descend;
  });
  return ok;
}

} // namespace

void report_custom_element_error(JSContext *cx, qb_js *page, const char *what)
{
  ExceptionText error = take_exception(cx);
  // Also reached without an exception, such as when a class's `prototype` is not an object; then
  // nothing is printed.
  if (!error.present || !error.readable)
    return;
  if (error.has_stack)
    console_printf(page, "custom element %s threw: %s\n%s", what, error.message.c_str(), error.stack.c_str());
  else
    console_printf(page, "custom element %s threw: %s", what, error.message.c_str());
}

void upgrade_element(JSContext *cx, qb_js *page, qb_node *element, JS::HandleObject constructor)
{
  CustomElementRegistry *registry = registry_of(page);
  JS::RootedObject wrapper(cx, node_wrapper(cx, page, element));
  if (!wrapper || !registry) {
    JS_ClearPendingException(cx);
    return;
  }
  // An element already of this class skips construction and goes straight to connect, so walking
  // it again is harmless to its state. If its name was redefined, the classes differ and it is
  // constructed again with the new one.
  if (class_of(cx, wrapper) != constructor.get()) {
    JS::RootedValue proto(cx), klass(cx, JS::ObjectValue(*constructor));
    JS::RootedObject result(cx);
    if (!JS_GetProperty(cx, constructor, "prototype", &proto))
      JS_ClearPendingException(cx);
    // Without a usable prototype object the wrapper keeps the one it has and the upgrade goes on.
    if (proto.isObject()) {
      JS::RootedObject proto_object(cx, &proto.toObject());
      if (!JS_SetPrototype(cx, wrapper, proto_object))
        JS_ClearPendingException(cx);
    }
    // Must come before JS::Construct: construct_custom_element compares this class with new.target
    // to decide that super() returns this element.
    if (!JS_DefineProperty(cx, wrapper, kClassKey, klass, kHidden))
      JS_ClearPendingException(cx);
    // Lets disconnect_subtree and custom_attribute_changed pick out upgraded elements without
    // reading a JS property.
    if (NodeBinding *binding = binding_of(wrapper))
      binding->custom = true;
    // Constructors nest when one creates another custom element. If A's constructor creates a B,
    // `constructing` goes from NULL to A, B, A and back to NULL.
    qb_node *saved = registry->constructing;
    registry->construction_depth++;
    registry->constructing = element;
    // A throwing constructor is only reported: the element keeps its class, and the attribute
    // replay and connect still follow.
    if (!page->halted && !JS::Construct(cx, klass, JS::HandleValueArray::empty(), &result))
      report_custom_element_error(cx, page, "constructor");
    // The registry is fetched again because the constructor may have led to reset_custom_elements,
    // which destroys it.
    registry = registry_of(page);
    if (!registry)
      return; // the constructor replaced the document
    registry->constructing = saved;
    registry->construction_depth--;
    // Comes before connect, so attributeChangedCallback has run for the initial attributes when
    // connectedCallback starts.
    replay_observed_attributes(cx, page, element, wrapper, constructor);
  }
  connect(cx, page, element, wrapper, constructor);
  // What a constructor inserted below the element waited for the outermost upgrade.
  registry = registry_of(page);
  // If A's constructor (depth 1) creates B, and B's constructor (depth 2) inserts a subtree, B's
  // upgrade ends at depth 1 and leaves the flag alone; A's ends at 0 and walks A's children. The
  // flag is cleared first because constructors run by that walk may set it again.
  if (registry && registry->construction_depth == 0 && registry->walk_waiting) {
    registry->walk_waiting = false;
    for (qb_node *child = element->first_child; child; child = child->next_sibling)
      upgrade_subtree(page, child);
  }
}

void upgrade_subtree(qb_js *page, qb_node *root)
{
  CustomElementRegistry *registry = registry_of(page);
  if (!root || !registry || registry->definitions.empty() || in_template_content(root))
    return;
  // A constructor is running: the walk is only noted here, and upgrade_element makes it up when
  // the outermost construction ends.
  if (registry->construction_depth > 0) {
    registry->walk_waiting = true;
    return;
  }
  JSContext *cx = context();
  // Callers may be outside the page's realm; wrappers and script calls need it entered.
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedObjectVector wrappers(cx);
  if (!collect_candidates(cx, page, root, &wrappers))
    JS_ClearPendingException(cx);
  JS::RootedObject klass(cx);
  // Tested on each round, since a callback may have replaced the document and dropped the
  // registry.
  for (size_t i = 0; i < wrappers.length() && registry_of(page); i++) {
    // Node and definition are both looked up anew, as script run for an earlier element may have
    // changed either.
    qb_node *node = node_of_object(page, wrappers[i]);
    const auto *definition = node ? registry_of(page)->find(lower_ascii(node->name)) : nullptr;
    if (!definition)
      continue;
    // Copied into a rooted handle because `definition` points into the registry, which script can
    // change during the upgrade.
    klass = definition->constructor.get();
    upgrade_element(cx, page, node, klass);
  }
}

void upgrade_created_element(qb_js *page, qb_node *element)
{
  CustomElementRegistry *registry = registry_of(page);
  // There is no construction_depth test here, so an element created inside a constructor is
  // upgraded at once, nested in the outer upgrade.
  if (!registry || !may_be_custom(element))
    return;
  const auto *definition = registry->find(lower_ascii(element->name));
  if (!definition)
    return;
  JSContext *cx = context();
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedObject klass(cx, definition->constructor.get());
  upgrade_element(cx, page, element, klass);
}

void disconnect_subtree(qb_js *page, qb_node *root)
{
  // The root must still be in the document; called after the removal, this would do nothing.
  if (!has_custom_definitions(page) || !root || !node_is_connected(page, root))
    return;
  JSContext *cx = context();
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedObjectVector wrappers(cx);
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
    auto *binding = static_cast<NodeBinding *>(node->js_wrapper);
    // A node without a wrapper was never upgraded, as upgrades work through the wrapper.
    if (may_be_custom(node) && binding && binding->page == page && binding->custom)
      if (!wrappers.append(binding->wrapper.get()))
        return false;
    return true;
  });
  JS::RootedObject wrapper(cx), klass(cx);
  for (size_t i = 0; i < wrappers.length(); i++) {
    wrapper = wrappers[i];
    // Tested right before each call: if one disconnectedCallback removes a later element of this
    // list, the nested call has notified it and cleared its mark, so it is skipped here.
    if (!is_marked_connected(cx, wrapper))
      continue;
    // Cleared before the callback, so putting the element back into the document runs
    // connectedCallback again.
    mark_connected(cx, wrapper, false);
    klass = class_of(cx, wrapper);
    if (klass)
      call_callback(cx, page, wrapper, klass, "disconnectedCallback", JS::HandleValueArray::empty());
  }
}

void custom_attribute_changed(qb_js *page, qb_node *element, const char *name, const char *old_value,
                              const char *new_value)
{
  CustomElementRegistry *registry = registry_of(page);
  auto *binding = static_cast<NodeBinding *>(element->js_wrapper);
  // The callback_depth test drops changes made inside an attributeChangedCallback; a callback that
  // writes its own observed attribute would otherwise recurse without end.
  if (!registry || registry->callback_depth > 0 || page->halted || !name || !binding || binding->page != page ||
      !binding->custom)
    return;
  JSContext *cx = context();
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedObject wrapper(cx, binding->wrapper.get());
  JS::RootedObject klass(cx, class_of(cx, wrapper));
  JS::RootedValueArray<3> arguments(cx);
  if (!klass || !observed_entry(cx, klass, name, arguments[0])) {
    JS_ClearPendingException(cx);
    return;
  }
  // Replaces the matched entry with the name as the caller gave it: for an entry "Size" and a
  // write to "size" the callback gets "size".
  if (!set_string(cx, arguments[0], name) || !string_or_null(cx, old_value, arguments[1]) ||
      !string_or_null(cx, new_value, arguments[2])) {
    JS_ClearPendingException(cx);
    return;
  }
  registry->callback_depth++;
  call_callback(cx, page, wrapper, klass, "attributeChangedCallback", arguments);
  // Fetched again, as the callback may have dropped the registry along with its counter.
  if (CustomElementRegistry *still = registry_of(page))
    still->callback_depth--;
}

bool construct_custom_element(JSContext *cx, const JS::CallArgs &args, bool *done)
{
  *done = false;
  qb_js *page = current_page(cx);
  CustomElementRegistry *registry = registry_of(page);
  // With `*done` still false, returning true leaves the call to the shared constructor's ordinary
  // handling.
  if (!registry || !args.isConstructing())
    return true;
  JS::RootedObject target(cx, &args.newTarget().toObject());
  // new.target is the class that `new` was applied to, even when this native is reached through
  // super() from a base class.
  const auto *definition = registry->find(target.get());
  if (!definition)
    return true;
  *done = true;
  // super() inside the constructor of an element being upgraded to this class: that
  // element.
  if (registry->constructing) {
    JS::RootedObject upgrading(cx, node_wrapper(cx, page, registry->constructing));
    if (!upgrading)
      return false;
    // The class must match: if X's constructor runs `new Y()`, `constructing` is X's element but
    // new.target is Y, so a separate element is made below.
    if (class_of(cx, upgrading) == target.get()) {
      args.rval().setObject(*upgrading);
      return true;
    }
  }
  // `new X()`: a new detached element of the defined name, already of the class.
  qb_node *element = new_script_element(page, definition->name);
  JS::RootedObject wrapper(cx, node_wrapper(cx, page, element));
  JS::RootedValue proto(cx), klass(cx, JS::ObjectValue(*target));
  // Failures here return false with the exception left pending for the script that ran `new`,
  // unlike in upgrade_element, which clears them.
  if (!wrapper || !JS_GetProperty(cx, target, "prototype", &proto))
    return false;
  if (proto.isObject()) {
    JS::RootedObject proto_object(cx, &proto.toObject());
    if (!JS_SetPrototype(cx, wrapper, proto_object))
      return false;
  }
  // The constructor is already running, so upgrade_element is not used. With the class recorded, a
  // later walk over the inserted element finds it upgraded and only connects it.
  if (!JS_DefineProperty(cx, wrapper, kClassKey, klass, kHidden))
    return false;
  if (NodeBinding *binding = binding_of(wrapper))
    binding->custom = true;
  args.rval().setObject(*wrapper);
  return true;
}

} // namespace qb::js
