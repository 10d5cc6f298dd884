// How far a change to one element's attributes can reach through a sheet's selectors:
// its own subtree always (descendant and child combinators, inheritance), the subtrees
// of its later siblings with sibling combinators, and anywhere at all with selectors
// that look down or sideways from their subject (:has(), a form's :invalid) or rules
// that depend on layout (@container) or on an enclosing scope (@scope). Also which
// pseudo-classes a sheet names at all, and whether its rules select an element by its
// focus, for changes of state that only some sheets select by.
#include "cascade_internal.h"
#include "qb_css_match.h"
#include "qb_css_selector.h"
#include "qb_css_sheet.h"

#include <initializer_list>

namespace {

guint32 list_reach(const GPtrArray *selectors);

guint32 pseudo_class_reach(const qb_css_pseudo_class &pc)
{
  guint32 reach = 0;
  switch (pc.id) {
  case QB_PC_VALID:
  case QB_PC_INVALID:
  case QB_PC_FOCUS_WITHIN:
    reach |= QB_CSS_REACH_ANYWHERE;
    break;
  case QB_PC_NTH_CHILD:
  case QB_PC_NTH_LAST_CHILD:
    if (pc.of_list)
      reach |= QB_CSS_REACH_SIBLINGS;
    break;
  default:
    break;
  }
  if (pc.of_list)
    reach |= list_reach(pc.of_list);
  return reach;
}

guint32 compound_reach(const qb_css_compound *compound)
{
  guint32 reach = compound->has_lists ? QB_CSS_REACH_ANYWHERE : 0;
  for (guint i = 0; compound->pseudo_classes && i < compound->pseudo_classes->len; i++)
    reach |= pseudo_class_reach(g_array_index(compound->pseudo_classes, qb_css_pseudo_class, i));
  for (const GPtrArray *lists : {compound->is_lists, compound->not_lists})
    for (guint i = 0; lists && i < lists->len; i++)
      reach |= list_reach(static_cast<const GPtrArray *>(g_ptr_array_index(lists, i)));
  return reach;
}

guint32 selector_reach(const qb_css_selector *selector)
{
  guint32 reach = 0;
  for (guint i = 0; i < selector->compounds->len; i++) {
    int combinator = g_array_index(selector->combinators, int, i);
    if (combinator == QB_CSS_COMBINATOR_NEXT_SIBLING || combinator == QB_CSS_COMBINATOR_SUBSEQUENT_SIBLING)
      reach |= QB_CSS_REACH_SIBLINGS;
    reach |= compound_reach(static_cast<const qb_css_compound *>(g_ptr_array_index(selector->compounds, i)));
  }
  return reach;
}

guint32 list_reach(const GPtrArray *selectors)
{
  guint32 reach = 0;
  for (guint i = 0; selectors && i < selectors->len; i++)
    reach |= selector_reach(static_cast<const qb_css_selector *>(g_ptr_array_index(selectors, i)));
  return reach;
}

guint32 rule_reach(const qb_css_rule *rule)
{
  if (rule->container_condition || rule->scope_limits)
    return QB_CSS_REACH_ANYWHERE;
  return list_reach(rule->selectors);
}

template <typename Visit> void each_compound(const GPtrArray *selectors, Visit &visit);

// Calls visit(compound) for the compound and every compound inside it (in :is(),
// :not(), :has() and "of S", at any depth).
template <typename Visit> void each_compound_in(const qb_css_compound *compound, Visit &visit)
{
  visit(compound);
  for (guint i = 0; compound->pseudo_classes && i < compound->pseudo_classes->len; i++)
    each_compound(g_array_index(compound->pseudo_classes, qb_css_pseudo_class, i).of_list, visit);
  for (const GPtrArray *lists : {compound->is_lists, compound->not_lists, compound->has_lists})
    for (guint i = 0; lists && i < lists->len; i++)
      each_compound(static_cast<const GPtrArray *>(g_ptr_array_index(lists, i)), visit);
}

template <typename Visit> void each_compound(const GPtrArray *selectors, Visit &visit)
{
  for (guint i = 0; selectors && i < selectors->len; i++) {
    const auto *selector = static_cast<const qb_css_selector *>(g_ptr_array_index(selectors, i));
    for (guint k = 0; k < selector->compounds->len; k++)
      each_compound_in(static_cast<const qb_css_compound *>(g_ptr_array_index(selector->compounds, k)), visit);
  }
}

guint64 own_pseudo_classes(const qb_css_compound *compound)
{
  guint64 named = 0;
  for (guint i = 0; compound->pseudo_classes && i < compound->pseudo_classes->len; i++) {
    int id = g_array_index(compound->pseudo_classes, qb_css_pseudo_class, i).id;
    if (id >= 0 && id < 64)
      named |= guint64(1) << id;
  }
  return named;
}

// The pseudo-classes named in the compounds `walk` visits.
template <typename Walk> guint64 pseudo_classes_in(Walk walk)
{
  guint64 named = 0;
  auto add = [&named](const qb_css_compound *c) { named |= own_pseudo_classes(c); };
  walk(add);
  return named;
}

guint64 compound_pseudo_classes(const qb_css_compound *compound)
{
  return pseudo_classes_in([compound](auto &add) { each_compound_in(compound, add); });
}

guint64 list_pseudo_classes(const GPtrArray *selectors)
{
  return pseudo_classes_in([selectors](auto &add) { each_compound(selectors, add); });
}

guint64 selector_pseudo_classes(const qb_css_selector *selector)
{
  guint64 named = 0;
  for (guint k = 0; k < selector->compounds->len; k++)
    named |= compound_pseudo_classes(static_cast<const qb_css_compound *>(g_ptr_array_index(selector->compounds, k)));
  return named;
}

bool names_attribute(const qb_css_compound *compound, const char *name)
{
  for (guint i = 0; compound->attrs && i < compound->attrs->len; i++)
    if (g_ascii_strcasecmp(g_array_index(compound->attrs, qb_css_attr_test, i).name, name) == 0)
      return true;
  return false;
}

} // namespace

guint64 qb_css_stylesheet_pseudo_classes(qb_css_stylesheet *sheet)
{
  if (!sheet)
    return 0;
  if (!sheet->pseudo_classes_known) {
    guint64 named = 0;
    for (guint i = 0; i < sheet->rules->len; i++)
      named |= list_pseudo_classes(static_cast<const qb_css_rule *>(g_ptr_array_index(sheet->rules, i))->selectors);
    sheet->pseudo_classes = named;
    sheet->pseudo_classes_known = 1;
  }
  return sheet->pseudo_classes;
}

guint64 qb_css_cascade_pseudo_classes(qb_css_stylesheet **sheets, int count)
{
  guint64 named = qb_css_stylesheet_pseudo_classes(qb_css_ua_sheet());
  for (int k = 0; sheets && k < count; k++)
    named |= qb_css_stylesheet_pseudo_classes(sheets[k]);
  return named;
}

namespace {

constexpr guint64 kFocus = guint64(1) << QB_PC_FOCUS;
constexpr guint64 kFocusWithin = guint64(1) << QB_PC_FOCUS_WITHIN;

const qb_css_compound *compound_at(const qb_css_selector *selector, guint i)
{
  return static_cast<const qb_css_compound *>(g_ptr_array_index(selector->compounds, i));
}

bool focus_beyond_subject(const qb_css_selector *selector);

// Whether a selector of the lists names the focus: any of them (`any`), or one that
// names another element's focus than its subject's.
bool lists_name_focus(const GPtrArray *lists, bool any)
{
  for (guint i = 0; lists && i < lists->len; i++) {
    const auto *list = static_cast<const GPtrArray *>(g_ptr_array_index(lists, i));
    for (guint k = 0; k < list->len; k++) {
      const auto *selector = static_cast<const qb_css_selector *>(g_ptr_array_index(list, k));
      if ((selector_pseudo_classes(selector) & kFocus) && (any || focus_beyond_subject(selector)))
        return true;
    }
  }
  return false;
}

// Whether the selector names the focus of another element than its subject: in a
// compound before the subject's, in :has(), in "of S", or so in a selector of the
// subject's :is() or :not(), at any depth.
bool focus_beyond_subject(const qb_css_selector *selector)
{
  guint last = selector->compounds->len - 1;
  for (guint i = 0; i < last; i++)
    if (compound_pseudo_classes(compound_at(selector, i)) & kFocus)
      return true;
  const qb_css_compound *subject = compound_at(selector, last);
  for (guint i = 0; subject->pseudo_classes && i < subject->pseudo_classes->len; i++)
    if (list_pseudo_classes(g_array_index(subject->pseudo_classes, qb_css_pseudo_class, i).of_list) & kFocus)
      return true;
  return lists_name_focus(subject->has_lists, true) || lists_name_focus(subject->is_lists, false) ||
         lists_name_focus(subject->not_lists, false);
}

// A selector selects the element by its focus when it matches the element with the
// focus and not without, or the other way round; one that names another element's
// focus (or a pseudo-element's) may select by it anyway, and is counted as doing so.
bool selects_by_focus(const qb_css_selector *selector, qb_node *element)
{
  if (selector->pseudo_element || focus_beyond_subject(selector))
    return true;
  qb_css_set_focus_node(element);
  int focused = qb_css_selector_matches(selector, element);
  qb_css_set_focus_node(nullptr);
  return focused != qb_css_selector_matches(selector, element);
}

} // namespace

gboolean qb_css_stylesheet_selects_focus_of(qb_css_stylesheet *sheet, qb_node *element)
{
  guint64 named = qb_css_stylesheet_pseudo_classes(sheet);
  if (!(named & (kFocus | kFocusWithin)))
    return FALSE;
  if ((named & kFocusWithin) || !element)
    return TRUE;
  qb_node *was = qb_css_set_focus_node(nullptr);
  bool selects = false;
  for (guint i = 0; i < sheet->rules->len && !selects; i++) {
    const GPtrArray *selectors = static_cast<const qb_css_rule *>(g_ptr_array_index(sheet->rules, i))->selectors;
    if (!(list_pseudo_classes(selectors) & kFocus))
      continue;
    for (guint k = 0; k < selectors->len && !selects; k++) {
      const auto *selector = static_cast<const qb_css_selector *>(g_ptr_array_index(selectors, k));
      selects = (selector_pseudo_classes(selector) & kFocus) && selects_by_focus(selector, element);
    }
  }
  qb_css_set_focus_node(was);
  return selects;
}

gboolean qb_css_cascade_selects_focus_of(qb_css_stylesheet **sheets, int count, qb_node *element)
{
  if (qb_css_stylesheet_selects_focus_of(qb_css_ua_sheet(), element))
    return TRUE;
  for (int k = 0; sheets && k < count; k++)
    if (sheets[k] && qb_css_stylesheet_selects_focus_of(sheets[k], element))
      return TRUE;
  return FALSE;
}

gboolean qb_css_cascade_names_attribute(qb_css_stylesheet **sheets, int count, const char *name)
{
  bool named = false;
  auto look = [&named, name](const qb_css_compound *c) { named = named || names_attribute(c, name); };
  for (int k = -1; k < count && !named; k++) {
    const qb_css_stylesheet *sheet = k < 0 ? qb_css_ua_sheet() : sheets ? sheets[k] : nullptr;
    for (guint i = 0; sheet && i < sheet->rules->len && !named; i++)
      each_compound(static_cast<const qb_css_rule *>(g_ptr_array_index(sheet->rules, i))->selectors, look);
  }
  return named;
}

guint32 qb_css_stylesheet_reach(qb_css_stylesheet *sheet)
{
  if (!sheet)
    return 0;
  if (!sheet->reach_known) {
    guint32 reach = sheet->has_container_rules ? QB_CSS_REACH_ANYWHERE : 0;
    for (guint i = 0; i < sheet->rules->len && !(reach & QB_CSS_REACH_ANYWHERE); i++)
      reach |= rule_reach(static_cast<const qb_css_rule *>(g_ptr_array_index(sheet->rules, i)));
    sheet->reach = reach;
    sheet->reach_known = 1;
  }
  return sheet->reach;
}
