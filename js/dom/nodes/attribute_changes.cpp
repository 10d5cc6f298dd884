// Attribute changes with their notifications (see attribute_changes.h).
#include "attribute_changes.h"
#include "dom/elements/image_loads.h"

#include "dom/custom/custom_elements.h"
#include "dom/observers/mutation_observer.h"
#include "frames/frame_documents.h"
#include "tree_changes.h"
#include "qb_dom_text.h"

#include <cstring>

namespace qb::js {

namespace {

bool is_named(const char *name, const char *wanted)
{
  return g_ascii_strcasecmp(name, wanted) == 0;
}

bool has_ascii_upper(const char *text)
{
  for (; *text; ++text)
    if (g_ascii_isupper(*text))
      return true;
  return false;
}

// Elements inside svg or math (and not back in HTML through foreignObject) are foreign.
bool is_foreign_element(const qb_node *element)
{
  for (const qb_node *at = element; at && at->kind == QB_NODE_ELEMENT; at = at->parent) {
    if (!at->name)
      continue;
    if (strcmp(at->name, "svg") == 0 || strcmp(at->name, "math") == 0)
      return true;
    if (strcmp(at->name, "foreignObject") == 0 && at != element)
      return false;
  }
  return false;
}

void reindex(qb_js *page, qb_node *element, const char *name, const char *old_value)
{
  // The element's place decides, not the element: a template element is indexed itself
  // (only its content is not).
  if (!element->parent || !is_indexed_place(page, element->parent))
    return;
  const char *value = qb_element_get_attr(element, name);
  if (is_named(name, "id")) {
    if (old_value && *old_value)
      qb_doc_id_index_unregister(page->document, old_value, element);
    if (value && *value)
      qb_doc_id_index_register(page->document, value, element);
  } else {
    if (old_value)
      qb_doc_class_index_unregister(page->document, old_value, element);
    if (value)
      qb_doc_class_index_register(page->document, value, element);
  }
}

// What an element does when one of its own attributes changes.
void element_reactions(qb_js *page, qb_node *element, const char *name, const char *old_value)
{
  if (is_named(name, "src"))
    image_source_changed(page, element);
  if (is_named(name, "src") || is_named(name, "srcdoc"))
    frame_source_changed(page, element);
  custom_attribute_changed(page, element, name, old_value, qb_element_get_attr(element, name));
}

// The old value is copied only when someone reads it: the id and class indexes, the
// mutation records, custom elements.
bool old_value_needed(const qb_js *page, const char *name)
{
  return page && (observes_mutations(page) || is_named(name, "id") || is_named(name, "class") ||
                  has_custom_definitions(page));
}

} // namespace

const char *attribute_lookup_name(const qb_node *element, const char *name, std::string &scratch)
{
  if (!has_ascii_upper(name) || is_foreign_element(element))
    return name;
  scratch = name;
  for (char &c : scratch)
    c = g_ascii_tolower(c);
  return scratch.c_str();
}

bool is_valid_attribute_name(std::string_view name)
{
  if (name.empty())
    return false;
  for (char c : name)
    if (g_ascii_isspace(c) || c == '\0' || strchr("\"'/<>=", c))
      return false;
  return true;
}

void attr_changed(qb_js *page, qb_node *element, const char *name, const char *old_value)
{
  if (!page)
    return;
  if (is_named(name, "id") || is_named(name, "class")) {
    page->dom_generation++;
    reindex(page, element, name, old_value);
  }
  if (observes_mutations(page))
    queue_mutation(page, MutationType::attributes, element, nullptr, nullptr, nullptr, nullptr, name, old_value);
}

void set_attr_notify(qb_js *page, qb_node *element, const char *name, std::string_view value)
{
  const char *current = qb_element_get_attr(element, name);
  bool had = current != nullptr;
  std::string old = had && old_value_needed(page, name) ? current : "";
  g_autofree char *stored = qb_dom_text_store(value.data(), value.size());
  qb_element_set_attr(element, name, stored);
  if (!page)
    return;
  note_attribute_changed(page, element, name);
  attr_changed(page, element, name, had ? old.c_str() : nullptr);
  element_reactions(page, element, name, had ? old.c_str() : nullptr);
}

void remove_attr_notify(qb_js *page, qb_node *element, const char *name)
{
  const char *current = qb_element_get_attr(element, name);
  if (!current)
    return;
  std::string old = current;
  qb_element_remove_attr(element, name);
  if (!page)
    return;
  note_attribute_changed(page, element, name);
  attr_changed(page, element, name, old.c_str());
  element_reactions(page, element, name, old.c_str());
}

} // namespace qb::js
