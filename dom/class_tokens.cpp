// The per-element cache of split class attribute values, used by class tests of
// selector matching.
#include "node_internal.h"

#include <cstring>

namespace qb::dom {

// One shared static value stands for "split, but no tokens", so that a null class_tokens can mean
// "not split yet". It must never be freed or filled.
qb_class_tokens *empty_class_tokens()
{
  static qb_class_tokens empty{};
  return &empty;
}

void drop_class_tokens(qb_node *node)
{
  if (node->class_tokens && node->class_tokens != empty_class_tokens())
    g_free(node->class_tokens);
  // Back to null, so the next class test splits the current value again.
  node->class_tokens = nullptr;
}

} // namespace qb::dom

using namespace qb::dom;

namespace {

qb_class_tokens *build_class_tokens(const qb_node *element)
{
  const char *value = qb_element_get_attr(element, "class");
  if (!value || !*value)
    return empty_class_tokens();
  // The first pass counts and the second fills, so header and tokens fit in one block that a
  // single g_free releases.
  guint32 count = 0;
  for_each_class_token(value, [&](const char *, guint32) { ++count; });
  if (count == 0)
    return empty_class_tokens();
  auto *tokens = static_cast<qb_class_tokens *>(g_malloc(sizeof(qb_class_tokens) + count * sizeof(qb_class_token)));
  tokens->count = 0;
  for_each_class_token(value, [&](const char *start, guint32 length) {
    // Tokens keep pointers, not copies of the text, so the cache must be dropped before the text
    // they point into goes away.
    tokens->tokens[tokens->count++] = {start, length};
  });
  return tokens;
}

} // namespace

extern "C" gboolean qb_node_has_class(qb_node *element, const char *token, gsize length)
{
  if (!element || element->kind != QB_NODE_ELEMENT || !token)
    return FALSE;
  if (!element->class_tokens)
    element->class_tokens = build_class_tokens(element);
  const qb_class_tokens *tokens = element->class_tokens;
  for (guint32 i = 0; i < tokens->count; ++i) {
    const qb_class_token &t = tokens->tokens[i];
    if (t.length == length && memcmp(t.start, token, length) == 0)
      return TRUE;
  }
  return FALSE;
}
