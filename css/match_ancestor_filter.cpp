// The ancestor Bloom filter of rule collection: counts of salted name hashes of
// the elements above the one being styled, pushed and popped by the tree walk.
#include "cascade_internal.h"
#include "match_internal.h"

#include <cstring>

namespace qb::css {

uint32_t filter_hash(char kind, const char *text, size_t length)
{
  uint32_t h = 2166136261u ^ static_cast<unsigned char>(kind);
  for (size_t i = 0; i < length; i++) {
    h ^= static_cast<unsigned char>(text[i]);
    h *= 16777619u;
  }
  return h ? h : 1;
}

void AncestorFilter::add(uint32_t hash, int delta)
{
  // Two probes from one hash; a saturated counter stays saturated (never underflows).
  for (uint32_t slot : {hash & 0xfffu, (hash >> 12) & 0xfffu}) {
    uint8_t &c = counts_[slot];
    if (c == 255)
      continue;
    c = static_cast<uint8_t>(c + delta);
  }
}

bool AncestorFilter::may_contain(uint32_t hash) const
{
  return counts_[hash & 0xfffu] && counts_[(hash >> 12) & 0xfffu];
}

namespace {

template <typename F> void for_each_name(qb_node *element, F &&f)
{
  if (element->name)
    f(filter_hash('t', element->name, strlen(element->name)));
  if (const char *id = qb_element_get_attr(element, "id"); id && *id)
    f(filter_hash('#', id, strlen(id)));
  const qb_class_tokens *tokens = element_class_tokens(element);
  for (guint32 i = 0; i < tokens->count; i++)
    f(filter_hash('.', tokens->tokens[i].start, tokens->tokens[i].length));
}

} // namespace

void AncestorFilter::push_element(qb_node *element)
{
  for_each_name(element, [this](uint32_t h) { add(h, 1); });
}

void AncestorFilter::pop_element(qb_node *element)
{
  for_each_name(element, [this](uint32_t h) { add(h, -1); });
}

} // namespace qb::css
