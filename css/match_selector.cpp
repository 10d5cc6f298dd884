// Selector matching, right to left (Selectors Level 4 § 16). Combinators
// backtrack: when the nearest fitting ancestor or sibling leads nowhere, the next
// one is tried, so `a > b c` finds an outer `a > b` above an inner `b`. The search
// is iterative (an explicit stack of candidates, never recursion per compound), and
// the classic pruning keeps it near linear: once a descendant search has run out
// of ancestors, no candidate further right can do better, and likewise for a
// sibling search that ran out of siblings.
#include "match_internal.h"

#include "qb_css_match.h"

#include <cstring>
#include <vector>

using namespace qb::css;

namespace {

// How far a failure reaches (the names follow the usual engine terms).
enum class Outcome { matched, fails_locally, fails_all_siblings, fails_completely };

int combinator_at(const qb_css_selector *sel, guint i)
{
  return g_array_index(sel->combinators, int, i);
}

const qb_css_compound *compound_at(const qb_css_selector *sel, guint i)
{
  return static_cast<const qb_css_compound *>(g_ptr_array_index(sel->compounds, i));
}

bool is_sibling_combinator(int code)
{
  return code == QB_CSS_COMBINATOR_NEXT_SIBLING || code == QB_CSS_COMBINATOR_SUBSEQUENT_SIBLING;
}

// The first element compound i - 1 is tried against, for compound i standing at `from`.
qb_node *first_candidate(int combinator, qb_node *from)
{
  return is_sibling_combinator(combinator) ? prev_element(from) : parent_element(from);
}

// The next candidate after `current`, or NULL when the combinator allows only one.
qb_node *next_candidate(int combinator, qb_node *current)
{
  switch (combinator) {
  case QB_CSS_COMBINATOR_CHILD:
  case QB_CSS_COMBINATOR_NEXT_SIBLING:
    return nullptr;
  case QB_CSS_COMBINATOR_SUBSEQUENT_SIBLING:
    return prev_element(current);
  default:
    return parent_element(current);
  }
}

// Whether a result coming back from the left ends the search of this combinator.
bool ends_search(int combinator, Outcome outcome)
{
  switch (combinator) {
  case QB_CSS_COMBINATOR_CHILD:
  case QB_CSS_COMBINATOR_NEXT_SIBLING:
    return true;
  case QB_CSS_COMBINATOR_SUBSEQUENT_SIBLING:
    return outcome != Outcome::fails_locally;
  default:
    return outcome == Outcome::matched || outcome == Outcome::fails_completely;
  }
}

Outcome exhausted(int combinator)
{
  return is_sibling_combinator(combinator) ? Outcome::fails_all_siblings : Outcome::fails_completely;
}

struct Frame {
  guint index;        // compound standing at the frame's start element
  qb_node *candidate; // current candidate for compound index - 1
  guint32 tried;      // candidates tried so far
};

// The next candidate, within the open ancestor reach for a descendant combinator.
qb_node *next_within_reach(int combinator, Frame &top)
{
  if (combinator == QB_CSS_COMBINATOR_DESCENDANT && ++top.tried >= ancestor_reach())
    return nullptr;
  return next_candidate(combinator, top.candidate);
}

enum class Step { descend, try_candidate, unwind, advance };

// Whether a sibling search from `from` may be long: more than a few element siblings
// come before it (a short one is searched as it stands).
bool many_siblings_before(const qb_node *from)
{
  int n = 0;
  for (const qb_node *s = prev_element(from); s; s = prev_element(s))
    if (++n > 32)
      return true;
  return false;
}

// The candidate stack: frames on the C++ stack for ordinary selectors, on the heap
// only past that (matching nests through :is() and :has(), so it cannot be shared).
class FrameStack {
public:
  bool empty() const { return size_ == 0; }
  Frame &back() { return size_ <= kInline ? inline_[size_ - 1] : spill_[size_ - kInline - 1]; }
  void push_back(Frame f)
  {
    if (size_ < kInline)
      inline_[size_] = f;
    else
      spill_.push_back(f);
    size_++;
  }
  void pop_back()
  {
    if (size_ > kInline)
      spill_.pop_back();
    size_--;
  }

private:
  static constexpr size_t kInline = 16;
  Frame inline_[kInline];
  std::vector<Frame> spill_;
  size_t size_ = 0;
};

} // namespace

bool qb::css::match_from(const qb_css_selector *sel, guint last, qb_node *subject)
{
  if (!qb_css_compound_matches(compound_at(sel, last), subject))
    return false;
  FrameStack stack;
  guint index = last;
  qb_node *from = subject;
  Outcome outcome = Outcome::fails_locally;
  Step step = Step::descend;
  for (;;) {
    switch (step) {
    case Step::descend: { // compound `index` stands at `from`; find compound index - 1
      if (index == 0) {
        outcome = Outcome::matched;
        step = Step::unwind;
        break;
      }
      int combinator = combinator_at(sel, index);
      if (combinator == QB_CSS_COMBINATOR_SUBSEQUENT_SIBLING && many_siblings_before(from)) {
        outcome = earlier_sibling_matches(sel, index, from) ? Outcome::matched : Outcome::fails_all_siblings;
        step = Step::unwind;
        break;
      }
      qb_node *candidate = first_candidate(combinator, from);
      if (!candidate) {
        outcome = exhausted(combinator);
        step = Step::unwind;
        break;
      }
      stack.push_back({index, candidate, 0});
      step = Step::try_candidate;
      break;
    }
    case Step::try_candidate: {
      const Frame &top = stack.back();
      if (qb_css_compound_matches(compound_at(sel, top.index - 1), top.candidate)) {
        index = top.index - 1;
        from = top.candidate;
        step = Step::descend;
      } else {
        step = Step::advance;
      }
      break;
    }
    case Step::unwind: // `outcome` came back from the top frame's candidate
      if (stack.empty())
        return outcome == Outcome::matched;
      if (ends_search(combinator_at(sel, stack.back().index), outcome)) {
        stack.pop_back();
        break;
      }
      step = Step::advance;
      break;
    case Step::advance: {
      Frame &top = stack.back();
      int combinator = combinator_at(sel, top.index);
      if (qb_node *next = next_within_reach(combinator, top)) {
        top.candidate = next;
        step = Step::try_candidate;
        break;
      }
      // A one-candidate combinator reports a local miss; a search reports running out.
      outcome = combinator == QB_CSS_COMBINATOR_CHILD || combinator == QB_CSS_COMBINATOR_NEXT_SIBLING
                    ? Outcome::fails_locally
                    : exhausted(combinator);
      stack.pop_back();
      step = Step::unwind;
      break;
    }
    }
  }
}

namespace {

bool compound_parts_match(const qb_css_compound *c, qb_node *element)
{
  // The first bytes are compared before the calls: most tests fail there.
  if (c->tag && !(c->tag[0] == '*' && c->tag[1] == '\0') &&
      (!element->name || element->name[0] != c->tag[0] || strcmp(c->tag, element->name) != 0))
    return false;
  if (c->id) {
    const char *id = qb_element_get_attr(element, "id");
    if (!id || id[0] != c->id[0] || strcmp(id, c->id) != 0)
      return false;
  }
  for (guint i = 0; i < c->classes->len; i++) {
    auto *cls = static_cast<const char *>(g_ptr_array_index(c->classes, i));
    if (!qb_node_has_class(element, cls, strlen(cls)))
      return false;
  }
  for (guint i = 0; i < c->attrs->len; i++)
    if (!attr_test_matches(g_array_index(c->attrs, qb_css_attr_test, i), element))
      return false;
  for (guint i = 0; i < c->pseudo_classes->len; i++) {
    const auto &pc = g_array_index(c->pseudo_classes, qb_css_pseudo_class, i);
    if (!pseudo_class_matches(pc, element))
      return false;
  }
  return true;
}

// One relative selector of :has(): a leading combinator and a single compound.
bool search_relative(const qb_css_selector *rel, qb_node *anchor)
{
  const qb_css_compound *c = compound_at(rel, 0);
  switch (combinator_at(rel, 0)) {
  case QB_CSS_COMBINATOR_CHILD:
    for (qb_node *k = anchor->first_child; k; k = k->next_sibling)
      if (k->kind == QB_NODE_ELEMENT && qb_css_compound_matches(c, k))
        return true;
    return false;
  case QB_CSS_COMBINATOR_NEXT_SIBLING: {
    qb_node *next = next_element(anchor);
    return next && qb_css_compound_matches(c, next);
  }
  case QB_CSS_COMBINATOR_SUBSEQUENT_SIBLING:
    return later_sibling_matches(rel, c, anchor);
  default:
    return qb_css_has_matches(c, anchor, 512);
  }
}

bool relative_matches(const qb_css_selector *rel, qb_node *anchor)
{
  if (rel->pseudo_element || rel->compounds->len != 1)
    return false;
  MatchPass pass;
  int known = has_memo_lookup(rel, anchor);
  if (known >= 0)
    return known;
  bool found = search_relative(rel, anchor);
  has_memo_store(rel, anchor, found);
  return found;
}

bool any_list_matches(const GPtrArray *lists, qb_node *element, bool relative)
{
  for (guint i = 0; i < lists->len; i++) {
    auto *list = static_cast<const GPtrArray *>(g_ptr_array_index(lists, i));
    bool hit = false;
    for (guint j = 0; j < list->len && !hit; j++) {
      auto *sel = static_cast<const qb_css_selector *>(g_ptr_array_index(list, j));
      hit = relative ? relative_matches(sel, element) : qb_css_selector_matches(sel, element);
    }
    if (!hit)
      return false;
  }
  return true;
}

bool none_of_lists_matches(const GPtrArray *lists, qb_node *element)
{
  for (guint i = 0; i < lists->len; i++)
    if (qb_css_selector_list_matches(static_cast<const GPtrArray *>(g_ptr_array_index(lists, i)), element))
      return false;
  return true;
}

} // namespace

int qb_css_compound_matches(const qb_css_compound *compound, qb_node *node)
{
  if (!compound || compound->never_matches || !is_element(node))
    return 0;
  if (!compound_parts_match(compound, node))
    return 0;
  if (compound->is_lists && !any_list_matches(compound->is_lists, node, false))
    return 0;
  if (compound->not_lists && !none_of_lists_matches(compound->not_lists, node))
    return 0;
  if (compound->has_lists && !any_list_matches(compound->has_lists, node, true))
    return 0;
  return 1;
}

int qb_css_complex_matches(const qb_css_selector *selector, qb_node *element)
{
  if (!selector || !selector->compounds || selector->compounds->len == 0 || !is_element(element))
    return 0;
  return match_from(selector, selector->compounds->len - 1, element);
}

int qb_css_selector_matches(const qb_css_selector *selector, qb_node *element)
{
  if (!selector || selector->pseudo_element)
    return 0;
  return qb_css_complex_matches(selector, element);
}

int qb_css_selector_list_matches(const GPtrArray *list, qb_node *element)
{
  if (!list)
    return 0;
  for (guint i = 0; i < list->len; i++)
    if (qb_css_selector_matches(static_cast<const qb_css_selector *>(g_ptr_array_index(list, i)), element))
      return 1;
  return 0;
}

// Depth-first in document order, without recursion, down to `depth` levels.
int qb_css_has_matches(const qb_css_compound *compound, qb_node *anchor, int depth)
{
  if (!anchor || depth <= 0)
    return 0;
  qb_node *node = anchor->first_child;
  int level = 1;
  while (node) {
    if (node->kind == QB_NODE_ELEMENT && qb_css_compound_matches(compound, node))
      return 1;
    if (node->first_child && level < depth) {
      node = node->first_child;
      level++;
      continue;
    }
    while (node != anchor && !node->next_sibling) {
      node = node->parent;
      level--;
    }
    if (node == anchor)
      break;
    node = node->next_sibling;
  }
  return 0;
}
