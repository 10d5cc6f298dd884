// Attributes of elements: look-up with the engine's case rule, setting, removal
// and the parse bridge's borrowing append.
#include "node_internal.h"

#include <cstring>

using namespace qb::dom;

namespace {

bool is_class_name(const char *name)
{
  return g_ascii_strcasecmp(name, "class") == 0;
}

qb_attr *find_attr_ignoring_case(qb_node *element, const char *name, qb_attr **prev_out)
{
  qb_attr *prev = nullptr;
  for (qb_attr *a = element->attrs; a; prev = a, a = a->next) {
    if (g_ascii_strcasecmp(a->name, name) == 0) {
      if (prev_out)
        *prev_out = prev;
      return a;
    }
  }
  return nullptr;
}

void append_attr(qb_node *element, qb_attr *attr)
{
  qb_attr **tail = &element->attrs;
  while (*tail)
    tail = &(*tail)->next;
  *tail = attr;
}

} // namespace

namespace qb::dom {

qb_attr *append_attr_borrow_after(qb_node *element, qb_attr *tail, const char *name, const char *value)
{
  drop_class_tokens(element);
  qb_node_mark_changed(element);
  qb_attr *attr = g_new0(qb_attr, 1);
  attr->name = const_cast<char *>(name);
  attr->value = const_cast<char *>(value ? value : kEmpty);
  (tail ? tail->next : element->attrs) = attr;
  return attr;
}

void free_attr(qb_attr *attr)
{
  if (attr->flags & QB_ATTR_NAME_OWNED)
    g_free(attr->name);
  if (attr->flags & QB_ATTR_VALUE_OWNED)
    g_free(attr->value);
  g_free(attr);
}

} // namespace qb::dom

extern "C" {

// Matching rule: an upper-case query folds ASCII case for every stored name. A
// lower-case query (the common case: parsed HTML names are lower case) compares
// exactly, except that stored names beginning with an upper-case letter (set by
// scripts with their own spelling) also match ignoring case; so "viewbox" does not
// find the SVG attribute "viewBox", while "viewBox" finds either spelling.
const char *qb_element_get_attr(const qb_node *element, const char *name)
{
  if (!element || element->kind != QB_NODE_ELEMENT || !name)
    return nullptr;
  if (has_ascii_upper(name)) {
    for (const qb_attr *a = element->attrs; a; a = a->next)
      if (g_ascii_strcasecmp(a->name, name) == 0)
        return a->value;
    return nullptr;
  }
  for (const qb_attr *a = element->attrs; a; a = a->next)
    if (attr_name_matches_lower(a->name, name))
      return a->value;
  return nullptr;
}

void qb_element_set_attr(qb_node *el, const char *name, const char *value)
{
  g_return_if_fail(el != NULL);
  g_return_if_fail(el->kind == QB_NODE_ELEMENT);
  g_return_if_fail(name != NULL);
  qb_node_mark_changed(el);
  if (is_class_name(name))
    drop_class_tokens(el);
  char *copy = g_strdup(value ? value : "");
  if (qb_attr *attr = find_attr_ignoring_case(el, name, nullptr)) {
    if (attr->flags & QB_ATTR_VALUE_OWNED)
      g_free(attr->value);
    attr->value = copy;
    attr->flags |= QB_ATTR_VALUE_OWNED;
    return;
  }
  qb_attr *attr = g_new0(qb_attr, 1);
  attr->name = g_strdup(name);
  attr->value = copy;
  attr->flags = QB_ATTR_NAME_OWNED | QB_ATTR_VALUE_OWNED;
  append_attr(el, attr);
}

void qb_element_remove_attr(qb_node *element, const char *name)
{
  if (!element || element->kind != QB_NODE_ELEMENT || !name)
    return;
  if (is_class_name(name))
    drop_class_tokens(element);
  qb_attr *prev = nullptr;
  qb_attr *attr = find_attr_ignoring_case(element, name, &prev);
  if (!attr)
    return;
  qb_node_mark_changed(element);
  if (prev)
    prev->next = attr->next;
  else
    element->attrs = attr->next;
  free_attr(attr);
}

void qb_element_append_attr_borrow(qb_node *element, const char *name, const char *value)
{
  if (!element || element->kind != QB_NODE_ELEMENT || !name)
    return;
  qb_attr *tail = element->attrs;
  while (tail && tail->next)
    tail = tail->next;
  append_attr_borrow_after(element, tail, name, value);
}

} // extern "C"
