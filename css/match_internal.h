// Internal to selector matching.
#pragma once

#include "qb_css_selector.h"
#include "qb_dom.h"

namespace qb::css {

inline bool is_element(const qb_node *node)
{
  return node && node->kind == QB_NODE_ELEMENT;
}

inline qb_node *parent_element(const qb_node *node)
{
  qb_node *p = node->parent;
  return is_element(p) ? p : nullptr;
}

inline qb_node *prev_element(const qb_node *node)
{
  for (qb_node *s = node->prev_sibling; s; s = s->prev_sibling)
    if (s->kind == QB_NODE_ELEMENT)
      return s;
  return nullptr;
}

inline qb_node *next_element(const qb_node *node)
{
  for (qb_node *s = node->next_sibling; s; s = s->next_sibling)
    if (s->kind == QB_NODE_ELEMENT)
      return s;
  return nullptr;
}

// The element's position (from 1) among its element siblings, counted from the
// first (`backward` walks back to it) or from the last; with `of_type` among those
// of its own name only.
int sibling_position(qb_node *element, bool backward, bool of_type);

// The element's class tokens (the node's cache, built on first use).
const qb_class_tokens *element_class_tokens(qb_node *element);

qb_node *focus_node();
const char *target_fragment();
bool is_defined_name(const char *name);

// One matching pass: while one is open, each :has() relative selector is searched at
// most once per (anchor, :scope element), so nested :has() costs the tree size per level
// instead of multiplying. Passes nest; the results are dropped when the outermost closes.
// The style computation opens one for its whole walk; any :has() test opens its own, so
// a test from outside the style engine is bounded too. The tree must not change while a
// pass is open.
class MatchPass {
public:
  MatchPass();
  ~MatchPass();
  MatchPass(const MatchPass &) = delete;
  MatchPass &operator=(const MatchPass &) = delete;
};

// While one is open, a descendant combinator tries at most `levels` ancestors. The style
// computation opens one: an element that script nests far deeper than a parsed page can
// go then costs no more to match than one at the parser's depth cap.
class AncestorReach {
public:
  explicit AncestorReach(guint32 levels);
  ~AncestorReach();
  AncestorReach(const AncestorReach &) = delete;
  AncestorReach &operator=(const AncestorReach &) = delete;

private:
  guint32 saved_;
};
guint32 ancestor_reach();

// The number of the open matching pass (unique per outermost pass), 0 when none is open.
guint64 open_pass_number();

// Whether compounds 0 .. last of `sel` match, compound `last` standing at `subject`.
bool match_from(const qb_css_selector *sel, guint last, qb_node *subject);
// Whether compounds 0 .. index - 1 of `sel` match with compound index - 1 standing at
// some element sibling before `from` (the search of a subsequent-sibling combinator
// at `index`). In an open pass, long sibling lists are searched once per parent.
bool earlier_sibling_matches(const qb_css_selector *sel, guint index, qb_node *from);
// Whether `compound` (of the :has() relative selector `relative`) matches at some
// element sibling after `anchor`, searched the same way.
bool later_sibling_matches(const qb_css_selector *relative, const qb_css_compound *compound, qb_node *anchor);

// The remembered answer of a :has() relative selector at an anchor in the open pass.
// lookup returns -1 when there is none.
int has_memo_lookup(const qb_css_selector *relative, const qb_node *anchor);
void has_memo_store(const qb_css_selector *relative, const qb_node *anchor, bool result);

// The remembered nearest language of an element in the open pass: false when there
// is none (or no pass is open). A null *lang means the element has no language.
bool lang_memo_lookup(const qb_node *element, const char **lang);
void lang_memo_store(const qb_node *element, const char *lang);

bool pseudo_class_matches(const qb_css_pseudo_class &pc, qb_node *element);
bool attr_test_matches(const qb_css_attr_test &test, const qb_node *element);

} // namespace qb::css
