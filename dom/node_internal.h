// Helpers shared by the files of the document tree.
#pragma once

#include "qb_dom.h"

#include <cstring>

namespace qb::dom {

// The shared record meaning "this element has no class tokens"; never freed.
qb_class_tokens *empty_class_tokens();
// Frees the element's class-token cache (unless shared) and clears the field.
void drop_class_tokens(qb_node *node);
// Frees an attribute's owned strings and the entry itself.
void free_attr(qb_attr *attr);
// Appends a borrowed attribute after `tail`, the element's last attribute (NULL when
// it has none), and returns the new one: the parse bridge adds a tag's attributes in
// linear time.
qb_attr *append_attr_borrow_after(qb_node *element, qb_attr *tail, const char *name, const char *value);
// The string that borrowed empty values point at.
extern const char kEmpty[];

inline bool is_ascii_upper(char c)
{
  return c >= 'A' && c <= 'Z';
}
inline bool has_ascii_upper(const char *s)
{
  for (; *s; ++s)
    if (is_ascii_upper(*s))
      return true;
  return false;
}

// Whether a stored attribute name answers a query without upper-case letters: the
// same bytes, or a stored name starting upper-case that equals it ignoring case.
inline bool attr_name_matches_lower(const char *stored, const char *query)
{
  if (stored[0] == query[0])
    return strcmp(stored, query) == 0;
  return is_ascii_upper(stored[0]) && stored[0] + 32 == query[0] && g_ascii_strcasecmp(stored, query) == 0;
}

// Class token separators: HTML's ASCII whitespace (tab, LF, FF, CR, space).
inline bool is_class_separator(char c)
{
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Calls fn(start, length) for each token of a class attribute value.
template <class Fn> void for_each_class_token(const char *value, Fn &&fn)
{
  const char *p = value;
  for (;;) {
    while (*p && is_class_separator(*p))
      ++p;
    if (!*p)
      return;
    const char *start = p;
    while (*p && !is_class_separator(*p))
      ++p;
    fn(start, static_cast<guint32>(p - start));
  }
}

// Forgets the native control state of a node (its chosen file and custom
// validity message, see qb_form.h and qb_form_validity.h).
void drop_native_state(qb_node *node);

// Runs the release callbacks for a node marked with qb_node_mark_external (qb_dom.h).
void notify_external_release(qb_node *node);

// Forgets what the id index keeps beside its table (called before the table dies).
void forget_id_index_extras(GHashTable *id_index);

} // namespace qb::dom
