// Which script elements run, and in which phase: the type and attribute table of the
// script host, and the walks that collect a subtree's scripts in document order.
#include "scripts.h"

#include "meta_policy.h"

#include "qb_tree_walk.h"

#include <glib.h>

namespace qb::js {

namespace {

bool has_attr(const qb_node *element, const char *name)
{
  return qb_element_get_attr(element, name) != nullptr;
}

bool type_is(const char *type, const char *value)
{
  return g_ascii_strcasecmp(type, value) == 0;
}

// A present, non-empty type that is none of the three the host runs.
bool refused_type(const char *type)
{
  return type && *type && !type_is(type, "text/javascript") && !type_is(type, "application/javascript") &&
         !type_is(type, "module");
}

bool is_started(const qb_node *element)
{
  return element->flags & QB_NODE_SCRIPT_STARTED;
}

// Visits the script elements of a subtree in document order, without entering
// template contents or script elements; stops when `visit` returns false. With
// `policy_metas`, the head's policy meta elements are visited too, in their place.
template <typename Visit> void walk_scripts(qb_node *root, Visit visit, bool policy_metas = false)
{
  walk_subtree(root, kUnlimitedDepth, [&visit, policy_metas](qb_node *node, int) {
    if (node->kind != QB_NODE_ELEMENT)
      return WalkStep::descend;
    if (qb_node_is_element_named(node, "template"))
      return WalkStep::skip;
    if (qb_node_is_element_named(node, "script") || (policy_metas && is_policy_meta(node)))
      return visit(node) ? WalkStep::skip : WalkStep::stop;
    return WalkStep::descend;
  });
}

} // namespace

bool is_module_script(const qb_node *element)
{
  const char *type = qb_element_get_attr(element, "type");
  return type && type_is(type, "module");
}

void script_phase_of(qb_node *element, std::vector<ScriptEntry> &list)
{
  if (is_started(element))
    return;
  const char *type = qb_element_get_attr(element, "type");
  bool module = is_module_script(element);
  if (refused_type(type) || (!module && has_attr(element, "nomodule"))) {
    mark_started(element);
    return;
  }
  bool async = has_attr(element, "async");
  bool src = has_attr(element, "src");
  ScriptPhase phase = ScriptPhase::Blocking;
  if (module)
    phase = async ? ScriptPhase::Async : ScriptPhase::Deferred;
  else if (src && async)
    phase = ScriptPhase::Async;
  else if (src && has_attr(element, "defer"))
    phase = ScriptPhase::Deferred;
  list.push_back({element, phase});
}

void collect_scripts(qb_node *root, std::vector<ScriptEntry> &list)
{
  if (!root || qb_node_is_element_named(root, "template"))
    return;
  walk_scripts(root, [&list](qb_node *script) {
    script_phase_of(script, list);
    return true;
  });
}

void collect_document_scripts(qb_node *document, std::vector<ScriptEntry> &list)
{
  walk_scripts(
      document,
      [&list](qb_node *node) {
        if (qb_node_is_element_named(node, "script"))
          script_phase_of(node, list);
        else
          list.push_back({node, ScriptPhase::Policy});
        return true;
      },
      true);
}

bool subtree_has_unstarted_script(qb_node *node)
{
  if (!node || qb_node_is_element_named(node, "template"))
    return false;
  bool found = false;
  walk_scripts(node, [&found](qb_node *script) {
    found = !is_started(script);
    return !found;
  });
  return found;
}

} // namespace qb::js
