// The searches of a subsequent-sibling combinator over a long list of siblings: of
// `a ~ b` back from an element, of :has(~ b) forward from an anchor. Whether the
// test holds at some sibling before (after) an element is the same question for
// the next sibling, one step further on; in a matching pass the answers are kept
// per sibling, so a list is searched once instead of once per element in it (which
// made styling a long list quadratic).
#include "match_internal.h"

#include "qb_css_match.h"

#include <array>
#include <unordered_map>
#include <vector>

namespace qb::css {

namespace {

// Whether the test holds at this sibling or at one before it (or after it, for a
// search forward).
struct SiblingAnswers {
  const void *question = nullptr; // the selector asked
  guint index = 0;
  bool forward = false;
  const qb_node *parent = nullptr;
  const qb_node *scope = nullptr;
  guint64 pass = 0;
  std::unordered_map<const qb_node *, bool> up_to;

  bool is(const void *q, guint i, bool f, const qb_node *p, const qb_node *s, guint64 n) const
  {
    return question == q && index == i && forward == f && parent == p && scope == s && pass == n;
  }
};

SiblingAnswers &answers_for(const void *question, guint index, bool forward, const qb_node *parent, guint64 pass)
{
  // NB: per thread, and only for the open pass: selectors and trees stay as they are
  // while one runs. A few at once, for the sibling selectors of one element.
  thread_local std::array<SiblingAnswers, 8> kept;
  thread_local size_t next = 0;
  const qb_node *scope = qb_css_match_scope();
  for (SiblingAnswers &a : kept)
    if (a.is(question, index, forward, parent, scope, pass))
      return a;
  SiblingAnswers &a = kept[next];
  next = (next + 1) % kept.size();
  a = SiblingAnswers{question, index, forward, parent, scope, pass, {}};
  return a;
}

qb_node *step(const qb_node *s, bool forward)
{
  return forward ? next_element(s) : prev_element(s);
}

// Whether `test` holds at some element sibling of `from` in one direction.
template <typename Test>
bool sibling_search(const void *question, guint index, bool forward, qb_node *from, Test &&test)
{
  guint64 pass = open_pass_number();
  if (!pass || !from->parent) {
    for (qb_node *s = step(from, forward); s; s = step(s, forward))
      if (test(s))
        return true;
    return false;
  }
  // Out to the nearest sibling already answered (or the last), then back.
  // NB: the answers are looked up again to store them: the tests between may have
  // reused their slot.
  std::vector<qb_node *> open;
  bool found = false;
  {
    const SiblingAnswers &answers = answers_for(question, index, forward, from->parent, pass);
    for (qb_node *s = step(from, forward); s; s = step(s, forward)) {
      auto it = answers.up_to.find(s);
      if (it != answers.up_to.end()) {
        found = it->second;
        break;
      }
      open.push_back(s);
    }
  }
  std::vector<bool> up_to(open.size());
  for (size_t i = open.size(); i-- > 0;) {
    found = found || test(open[i]);
    up_to[i] = found;
  }
  SiblingAnswers &answers = answers_for(question, index, forward, from->parent, pass);
  for (size_t i = 0; i < open.size(); i++)
    answers.up_to[open[i]] = up_to[i];
  return found;
}

} // namespace

bool earlier_sibling_matches(const qb_css_selector *sel, guint index, qb_node *from)
{
  return sibling_search(sel, index, false, from, [&](qb_node *s) { return match_from(sel, index - 1, s); });
}

bool later_sibling_matches(const qb_css_selector *relative, const qb_css_compound *compound, qb_node *anchor)
{
  return sibling_search(relative, 0, true, anchor,
                        [&](qb_node *s) { return qb_css_compound_matches(compound, s) != 0; });
}

} // namespace qb::css
