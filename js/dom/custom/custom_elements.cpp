// The `customElements` object: definitions by name, whenDefined promises and the
// explicit upgrade of a subtree (see custom_elements.h). The upgrades and callbacks
// themselves are in custom_element_reactions.cpp.
#include "custom_elements_internal.h"

#include "dom/nodes/natives.h"
#include "qb_css_match.h"
#include "qb_tree_walk.h"

#include <js/Promise.h>

#include <cstring>

namespace qb::js {

namespace {

// A letter a-z first; then a-z, digits, '-', '.' and '_'; at least one '-'.
bool is_valid_custom_name(std::string_view name)
{
  // "x-card" passes, "X-card" fails on its first letter, and "card" has only allowed characters
  // but no hyphen. The empty test must precede name[0].
  if (name.empty() || !g_ascii_islower(name[0]))
    return false;
  bool hyphen = false;
  for (char c : name) {
    if (c == '-')
      hyphen = true;
    else if (!g_ascii_islower(c) && !g_ascii_isdigit(c) && c != '.' && c != '_')
      return false;
  }
  return hyphen;
}

CustomElementRegistry &registry_for(qb_js *page)
{
  // Created on first use by define or whenDefined; code that only reads uses registry_of, which
  // never creates one.
  if (!page->custom_elements)
    page->custom_elements = std::make_unique<CustomElementRegistry>();
  return *page->custom_elements;
}

// The promises waiting for the name are resolved with the class.
void resolve_waiters(JSContext *cx, CustomElementRegistry &registry, const std::string &name,
                     JS::HandleObject constructor)
{
  JS::RootedObjectVector promises(cx);
  auto &waiters = registry.waiters;
  for (auto it = waiters.begin(); it != waiters.end();) {
    if (it->name == name) {
      // Promises move to a rooted vector and leave the list before any is resolved, because
      // resolving looks up `then` on the class, and a getter there can run page script.
      if (!promises.append(it->promise.get()))
        return;
      // erase returns the next entry, so the iterator advances only in the other branch.
      it = waiters.erase(it);
    } else {
      ++it;
    }
  }
  JS::RootedValue value(cx, JS::ObjectValue(*constructor));
  for (size_t i = 0; i < promises.length(); i++)
    if (!JS::ResolvePromise(cx, promises[i], value))
      JS_ClearPendingException(cx);
}

// The elements of the document with this name are upgraded in tree order.
void upgrade_named(JSContext *cx, qb_js *page, const std::string &name, JS::HandleObject constructor)
{
  if (!page->document || registry_of(page)->construction_depth > 0)
    return;
  // Wrappers are gathered before the first constructor runs, since constructors may change the
  // tree being walked.
  JS::RootedObjectVector wrappers(cx);
  walk_subtree(page->document, kUnlimitedDepth, [&](qb_node *node, int) {
    if (node->kind != QB_NODE_ELEMENT || !node->name)
      return WalkStep::descend;
    if (strcmp(node->name, "template") == 0)
      return WalkStep::skip;
    if (g_ascii_strcasecmp(node->name, name.c_str()) == 0)
      if (JSObject *wrapper = node_wrapper(cx, page, node); !wrapper || !wrappers.append(wrapper))
        return WalkStep::stop;
    return WalkStep::descend;
  });
  // A failed wrapper ends the walk early; its exception is dropped and the elements found until
  // then are still upgraded.
  JS_ClearPendingException(cx);
  for (size_t i = 0; i < wrappers.length(); i++)
    if (qb_node *node = node_of_object(page, wrappers[i]))
      upgrade_element(cx, page, node, constructor);
}

bool define(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  if (args.length() < 2)
    return throw_error(cx, JSEXN_TYPEERR, "customElements.define: name and class required");
  // All argument checks come before the registry is touched, so a rejected call defines nothing.
  if (!args[1].isObject() || !JS::IsConstructor(&args[1].toObject()))
    return throw_error(cx, JSEXN_TYPEERR, "customElements.define: class must be a constructor");
  Utf8Text name;
  if (!name.convert(cx, args[0]))
    return false;
  if (!is_valid_custom_name(name.view()))
    return throw_error(cx, JSEXN_TYPEERR, "customElements.define: invalid name '" + std::string(name.view()) + "'");
  args.rval().setUndefined();
  if (!page)
    return true;
  std::string key(name.view());
  JS::RootedObject constructor(cx, &args[1].toObject());
  CustomElementRegistry &registry = registry_for(page);
  // A second definition of a name replaces the first; elements upgraded from now on
  // take the new class.
  bool replaced = false;
  // Replacing in place keeps each name at one entry, so a lookup by name has a single answer.
  for (auto &definition : registry.definitions)
    if (definition.name == key) {
      definition.constructor = constructor;
      replaced = true;
    }
  if (!replaced) {
    registry.definitions.emplace_back();
    registry.definitions.back().name = key;
    registry.definitions.back().constructor = constructor;
  }
  // Registered before the upgrades, so page constructors run with the name already known to the
  // CSS side.
  qb_css_register_defined_element(key.c_str());
  // Existing elements are upgraded before the promises resolve, so code waiting on whenDefined
  // finds them already of the class.
  upgrade_named(cx, page, key, constructor);
  resolve_waiters(cx, registry, key, constructor);
  return true;
}

bool get(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  CustomElementRegistry *registry = registry_of(current_page(cx));
  if (args.length() == 0)
    return true;
  Utf8Text name;
  if (!name.convert(cx, args[0]))
    return false;
  // Defined names have no upper-case letters, so lowering the argument makes get("X-Card") find
  // "x-card".
  if (const auto *definition = registry ? registry->find(lower_ascii(name.view())) : nullptr)
    args.rval().setObject(*definition->constructor.get());
  return true;
}

bool get_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  CustomElementRegistry *registry = registry_of(current_page(cx));
  // args.get(0) is undefined when no argument was passed, so a missing argument gives null like an
  // unknown class. A class defined under two names yields the one defined first.
  if (registry && args.get(0).isObject())
    if (const auto *definition = registry->find(&args[0].toObject()))
      return return_string(cx, args, definition->name);
  return true;
}

bool when_defined(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  // A null executor leaves settling to native code. The promise exists before the name is checked,
  // so an invalid name rejects it instead of throwing.
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  if (args.length() == 0)
    return JS::RejectPromise(cx, promise, JS::UndefinedHandleValue);
  Utf8Text name;
  if (!name.convert(cx, args[0]))
    return false;
  if (!is_valid_custom_name(name.view())) {
    JS::RootedValue error(cx);
    // Thrown and taken back at once to obtain an error object; it must be cleared, or the call
    // would end with both a promise and a pending exception.
    throw_error(cx, JSEXN_SYNTAXERR, "Invalid custom element name");
    if (!JS_GetPendingException(cx, &error))
      return false;
    JS_ClearPendingException(cx);
    return JS::RejectPromise(cx, promise, error);
  }
  if (!page)
    return true;
  CustomElementRegistry &registry = registry_for(page);
  // No lowering is needed, as the check above refuses upper-case letters.
  if (const auto *definition = registry.find(std::string(name.view()))) {
    JS::RootedValue constructor(cx, JS::ObjectValue(*definition->constructor.get()));
    return JS::ResolvePromise(cx, promise, constructor);
  }
  // Each call adds its own entry, so two calls for one name hold two promises, and define resolves
  // both. Until then the registry keeps them alive through trace_custom_elements.
  registry.waiters.emplace_back();
  registry.waiters.back().name = std::string(name.view());
  registry.waiters.back().promise = promise;
  return true;
}

bool upgrade(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  // An argument that is no node of this page leaves nothing to do and is no error.
  if (qb_node *root = node_of_value(page, args.get(0)))
    upgrade_subtree(page, root);
  return true;
}

const JSFunctionSpec kRegistryFunctions[] = {
    JS_FN("define", define, 2, JSPROP_ENUMERATE),    JS_FN("get", get, 1, JSPROP_ENUMERATE),
    JS_FN("getName", get_name, 1, JSPROP_ENUMERATE), JS_FN("whenDefined", when_defined, 1, JSPROP_ENUMERATE),
    JS_FN("upgrade", upgrade, 1, JSPROP_ENUMERATE),  JS_FS_END,
};

} // namespace

// Compares exactly, so callers lower the name first where it may hold capitals. The result points
// into the registry and must not be used after the definitions change.
const CustomElementRegistry::Definition *CustomElementRegistry::find(std::string_view name) const
{
  for (const Definition &definition : definitions)
    if (definition.name == name)
      return &definition;
  return nullptr;
}

// Compares identity: a subclass of a defined class is not found unless it was defined itself.
const CustomElementRegistry::Definition *CustomElementRegistry::find(JSObject *constructor) const
{
  for (const Definition &definition : definitions)
    if (definition.constructor.get() == constructor)
      return &definition;
  return nullptr;
}

// NULL both for a NULL page and for a page that has not needed a registry yet, so callers test
// just the result.
CustomElementRegistry *registry_of(const qb_js *page)
{
  return page ? page->custom_elements.get() : nullptr;
}

std::string lower_ascii(std::string_view text)
{
  // Only A-Z change, whatever the locale; bytes of non-ASCII UTF-8 characters stay as they are.
  std::string lower(text);
  for (char &c : lower)
    c = g_ascii_tolower(c);
  return lower;
}

bool has_custom_definitions(const qb_js *page)
{
  const CustomElementRegistry *registry = registry_of(page);
  // A registry may exist without definitions, as whenDefined creates one to hold its promise.
  return registry && !registry->definitions.empty();
}

bool install_custom_elements(JSContext *cx, JS::HandleObject global)
{
  JS::RootedObject registry(cx, JS_NewPlainObject(cx));
  // The object becomes visible on the global only after its functions are in place; a failing step
  // ends the chain with false.
  return registry && JS_DefineFunctions(cx, registry, kRegistryFunctions) &&
         JS_DefineProperty(cx, global, "customElements", registry, JSPROP_ENUMERATE);
}

void trace_custom_elements(qb_js *page, JSTracer *trc)
{
  CustomElementRegistry *registry = registry_of(page);
  if (!registry)
    return;
  // The collector cannot see into this C++ registry: an edge left out here could be freed, or left
  // stale when its object moves. A new JS reference in the registry needs a line here too.
  for (auto &definition : registry->definitions)
    JS::TraceEdge(trc, &definition.constructor, "custom element class");
  for (auto &waiter : registry->waiters)
    JS::TraceEdge(trc, &waiter.promise, "whenDefined promise");
}

void reset_custom_elements(qb_js *page)
{
  // Destroys the registry, so pointers obtained earlier from registry_of are dead; code that runs
  // page script has to fetch it again.
  page->custom_elements.reset();
}

} // namespace qb::js
