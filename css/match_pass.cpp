// The matching pass: remembered :has() answers, so that :has() nested in :has() over a
// deep tree is searched once per anchor instead of once per path to it.
#include "match_internal.h"

#include "qb_css_match.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace {

// Holds per-thread answers that stay valid while a matching pass is open. The outermost pass takes
// a new number and frees the :has() table at its end; inner passes only move the counter.
// Languages live in a fixed table that is not cleared, because a slot counts only under the
// current pass number. Outside a pass, stores do nothing and lookups find nothing. The ancestor
// limit works independently of passes.
struct HasKey {
  const qb_css_selector *relative;
  const qb_node *anchor;
  const qb_node *scope;
  bool operator==(const HasKey &) const = default;
};

struct HasKeyHash {
  size_t operator()(const HasKey &k) const
  {
    // Multiplying at each step makes the order count, so the same two nodes swapped between anchor
    // and scope normally hash differently.
    auto mix = [](size_t h, const void *p) { return (h ^ reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull; };
    return mix(mix(mix(0, k.relative), k.anchor), k.scope);
  }
};

thread_local int t_open_passes = 0;
thread_local std::unordered_map<HasKey, bool, HasKeyHash> *t_has_results = nullptr;

// Remembered languages: a direct-mapped table, each slot valid for the pass that
// filled it (the outermost pass's number), so closing a pass costs nothing.
struct LanguageSlot {
  const qb_node *element = nullptr;
  const char *lang = nullptr;
  // Passes are numbered from 1, so a slot still at 0 does not match an open pass.
  guint64 pass = 0;
};
constexpr size_t kLanguageSlots = 1024;
thread_local guint64 t_pass_number = 0;

LanguageSlot &language_slot(const qb_node *element)
{
  static thread_local std::unique_ptr<std::array<LanguageSlot, kLanguageSlots>> slots;
  if (!slots)
    slots = std::make_unique<std::array<LanguageSlot, kLanguageSlots>>();
  // Dropping the low four address bits spreads neighbouring nodes over the slots. Nodes 16 KiB
  // apart share a slot, and the later store replaces the earlier one; the lookup compares the
  // element to notice this.
  return (*slots)[(reinterpret_cast<uintptr_t>(element) >> 4) % kLanguageSlots];
}

HasKey key_for(const qb_css_selector *relative, const qb_node *anchor)
{
  return {relative, anchor, qb_css_match_scope()};
}

} // namespace

namespace qb::css {

namespace {
thread_local guint32 t_ancestor_reach = G_MAXUINT32;
} // namespace

AncestorReach::AncestorReach(guint32 levels) : saved_(t_ancestor_reach)
{
  t_ancestor_reach = levels;
}

AncestorReach::~AncestorReach()
{
  // Each limit puts back the one it found, so nested limits must end in the reverse order of their
  // start.
  t_ancestor_reach = saved_;
}

guint32 ancestor_reach()
{
  return t_ancestor_reach;
}

MatchPass::MatchPass()
{
  if (t_open_passes++ == 0)
    t_pass_number++;
}

MatchPass::~MatchPass()
{
  if (--t_open_passes == 0) {
    delete t_has_results;
    t_has_results = nullptr;
  }
}

int has_memo_lookup(const qb_css_selector *relative, const qb_node *anchor)
{
  if (!t_has_results)
    return -1;
  auto it = t_has_results->find(key_for(relative, anchor));
  return it == t_has_results->end() ? -1 : it->second;
}

guint64 open_pass_number()
{
  return t_open_passes > 0 ? t_pass_number : 0;
}

void has_memo_store(const qb_css_selector *relative, const qb_node *anchor, bool result)
{
  if (t_open_passes == 0)
    return;
  if (!t_has_results)
    t_has_results = new std::unordered_map<HasKey, bool, HasKeyHash>();
  // emplace leaves an answer already held under this key unchanged.
  t_has_results->emplace(key_for(relative, anchor), result);
}

bool lang_memo_lookup(const qb_node *element, const char **lang)
{
  if (t_open_passes == 0)
    return false;
  const LanguageSlot &slot = language_slot(element);
  if (slot.element != element || slot.pass != t_pass_number)
    return false;
  *lang = slot.lang;
  return true;
}

void lang_memo_store(const qb_node *element, const char *lang)
{
  if (t_open_passes == 0)
    return;
  language_slot(element) = {element, lang, t_pass_number};
}

} // namespace qb::css
