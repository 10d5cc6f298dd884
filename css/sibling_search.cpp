// The search of a subsequent-sibling combinator (`a ~ b`) over a long list of
// siblings. Whether the part left of the combinator matches at some sibling before
// an element is the same question for every later sibling, one step further on; in a
// matching pass the answers are kept per sibling, so a list is searched once instead
// of once per element in it (which made styling a long list quadratic).
#include "match_internal.h"

#include "qb_css_match.h"

#include <array>
#include <unordered_map>
#include <vector>

namespace qb::css {

namespace {

// Whether the left part matches at this sibling or at one before it.
struct SiblingAnswers {
  const qb_css_selector *sel = nullptr;
  guint index = 0;
  const qb_node *parent = nullptr;
  const qb_node *scope = nullptr;
  guint64 pass = 0;
  std::unordered_map<const qb_node *, bool> up_to;
};

SiblingAnswers &answers_for(const qb_css_selector *sel, guint index, const qb_node *parent, guint64 pass)
{
  // NB: per thread, and only for the open pass: selectors and trees stay as they are
  // while one runs. A few at once, for the sibling selectors of one element.
  thread_local std::array<SiblingAnswers, 8> kept;
  thread_local size_t next = 0;
  const qb_node *scope = qb_css_match_scope();
  for (SiblingAnswers &a : kept)
    if (a.sel == sel && a.index == index && a.parent == parent && a.scope == scope && a.pass == pass)
      return a;
  SiblingAnswers &a = kept[next];
  next = (next + 1) % kept.size();
  a.sel = sel;
  a.index = index;
  a.parent = parent;
  a.scope = scope;
  a.pass = pass;
  a.up_to.clear();
  return a;
}

} // namespace

bool earlier_sibling_matches(const qb_css_selector *sel, guint index, qb_node *from)
{
  guint64 pass = open_pass_number();
  if (!pass || !from->parent) {
    for (qb_node *s = prev_element(from); s; s = prev_element(s))
      if (match_from(sel, index - 1, s))
        return true;
    return false;
  }
  // Back to the nearest sibling already answered (or the first), then forward.
  // NB: the answers are looked up again to store them: the searches between may
  // have reused their slot.
  std::vector<qb_node *> open;
  bool found = false;
  {
    const SiblingAnswers &answers = answers_for(sel, index, from->parent, pass);
    for (qb_node *s = prev_element(from); s; s = prev_element(s)) {
      auto it = answers.up_to.find(s);
      if (it != answers.up_to.end()) {
        found = it->second;
        break;
      }
      open.push_back(s);
    }
  }
  std::vector<bool> up_to;
  up_to.reserve(open.size());
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    found = found || match_from(sel, index - 1, *it);
    up_to.push_back(found);
  }
  SiblingAnswers &answers = answers_for(sel, index, from->parent, pass);
  for (size_t i = 0; i < up_to.size(); i++)
    answers.up_to[open[open.size() - 1 - i]] = up_to[i];
  return found;
}

} // namespace qb::css
