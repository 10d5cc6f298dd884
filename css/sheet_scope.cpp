// The style sheets of shadow roots and frames are confined to their host element.
// Each parsed selector is rewritten to name the host by identity: a selector without
// :host or ::slotted must match inside the host, :host becomes the host itself,
// :host(S) the host when it matches S, :host-context(S) the host, and ::slotted(S)
// the host's children that match S. A selector that cannot be confined so (:host
// inside :is(), :not(), :has() or an An+B list, or a sibling combinator after the
// host) is dropped, and a rule left without selectors goes with it.
#include "sheet_internal.h"

#include "qb_css_match.h"
#include "qb_dom_state.h"

namespace {

bool list_mentions_host(const GPtrArray *list);

bool is_host_pseudo(int id)
{
  return id == QB_PC_HOST || id == QB_PC_HOST_CONTEXT || id == QB_PC_SLOTTED || id == QB_PC_SCOPE_HOST;
}

bool lists_mention_host(const GPtrArray *lists)
{
  for (guint i = 0; lists && i < lists->len; i++)
    if (list_mentions_host(static_cast<const GPtrArray *>(g_ptr_array_index(lists, i))))
      return true;
  return false;
}

// The compound names the host somewhere inside one of its selector lists.
bool nested_mention(const qb_css_compound *c)
{
  if (lists_mention_host(c->is_lists) || lists_mention_host(c->not_lists) || lists_mention_host(c->has_lists))
    return true;
  for (guint i = 0; i < c->pseudo_classes->len; i++)
    if (list_mentions_host(g_array_index(c->pseudo_classes, qb_css_pseudo_class, i).of_list))
      return true;
  return false;
}

bool list_mentions_host(const GPtrArray *list)
{
  for (guint i = 0; list && i < list->len; i++) {
    auto *sel = static_cast<const qb_css_selector *>(g_ptr_array_index(list, i));
    for (guint k = 0; k < sel->compounds->len; k++) {
      auto *c = static_cast<const qb_css_compound *>(g_ptr_array_index(sel->compounds, k));
      for (guint j = 0; j < c->pseudo_classes->len; j++)
        if (is_host_pseudo(g_array_index(c->pseudo_classes, qb_css_pseudo_class, j).id))
          return true;
      if (nested_mention(c))
        return true;
    }
  }
  return false;
}

qb_css_compound *host_compound(const qb_node *host)
{
  qb_css_compound *c = qb_css_compound_new();
  qb_css_pseudo_class pc = {QB_PC_SCOPE_HOST, 0, 0, nullptr, nullptr, host};
  g_array_append_val(c->pseudo_classes, pc);
  return c;
}

// The one compound of the argument of :host(S) or ::slotted(S), taken from the list.
qb_css_compound *take_argument(qb_css_pseudo_class &pc)
{
  auto *sel = static_cast<qb_css_selector *>(g_ptr_array_index(pc.of_list, 0));
  auto *c = static_cast<qb_css_compound *>(g_ptr_array_steal_index(sel->compounds, 0));
  g_ptr_array_unref(pc.of_list);
  pc.of_list = nullptr;
  return c;
}

void add_is_list(qb_css_compound *c, qb_css_compound *argument)
{
  GPtrArray *list = qb_css_selector_list_new();
  qb_css_selector *sel = qb_css_selector_new();
  int none = QB_CSS_COMBINATOR_NONE;
  g_ptr_array_add(sel->compounds, argument);
  g_array_append_val(sel->combinators, none);
  g_ptr_array_add(list, sel);
  if (!c->is_lists)
    c->is_lists = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(g_ptr_array_unref));
  g_ptr_array_add(c->is_lists, list);
}

// Turns the host pseudo-classes of one compound into the host; the argument of
// ::slotted comes back through *slotted. Returns whether the compound is the host.
bool scope_compound(qb_css_compound *c, const qb_node *host, qb_css_compound **slotted)
{
  bool is_host = false;
  for (guint i = 0; i < c->pseudo_classes->len; i++) {
    auto &pc = g_array_index(c->pseudo_classes, qb_css_pseudo_class, i);
    if (pc.id != QB_PC_HOST && pc.id != QB_PC_HOST_CONTEXT && pc.id != QB_PC_SLOTTED)
      continue;
    if (pc.id == QB_PC_HOST && pc.of_list)
      add_is_list(c, take_argument(pc));
    else if (pc.id == QB_PC_SLOTTED && pc.of_list)
      *slotted = take_argument(pc);
    if (pc.of_list) { // :host-context(S): S is not looked at
      g_ptr_array_unref(pc.of_list);
      pc.of_list = nullptr;
    }
    pc.id = QB_PC_SCOPE_HOST;
    pc.host = host;
    is_host = true;
  }
  return is_host;
}

bool scope_selector(qb_css_selector *sel, const qb_node *host)
{
  guint count = sel->compounds->len;
  for (guint i = 0; i < count; i++)
    if (nested_mention(static_cast<qb_css_compound *>(g_ptr_array_index(sel->compounds, i))))
      return false;
  int last_host = -1;
  qb_css_compound *slotted = nullptr;
  for (guint i = 0; i < count; i++) {
    qb_css_compound *arg = nullptr;
    if (scope_compound(static_cast<qb_css_compound *>(g_ptr_array_index(sel->compounds, i)), host, &arg))
      last_host = int(i);
    if (arg && (slotted || i + 1 != count)) {
      qb_css_compound_free(arg); // ::slotted() must end the selector, once
      qb_css_compound_free(slotted);
      return false;
    }
    slotted = arg ? arg : slotted;
  }
  if (slotted) {
    int child = QB_CSS_COMBINATOR_CHILD;
    g_ptr_array_add(sel->compounds, slotted);
    g_array_append_val(sel->combinators, child);
  }
  if (last_host < 0) {
    int none = QB_CSS_COMBINATOR_NONE, descendant = QB_CSS_COMBINATOR_DESCENDANT;
    g_array_index(sel->combinators, int, 0) = descendant;
    g_ptr_array_insert(sel->compounds, 0, host_compound(host));
    g_array_prepend_val(sel->combinators, none);
    sel->spec_b += 1;
    return true;
  }
  // What follows the host must lie inside it: a descendant or a child first.
  guint after = guint(last_host) + 1;
  if (after >= sel->compounds->len)
    return true;
  int combinator = g_array_index(sel->combinators, int, after);
  return combinator == QB_CSS_COMBINATOR_DESCENDANT || combinator == QB_CSS_COMBINATOR_CHILD;
}

bool is_element(const qb_node *node)
{
  return node && node->kind == QB_NODE_ELEMENT;
}

} // namespace

void qb_css_stylesheet_scope_to(qb_css_stylesheet *sheet, const qb_node *host)
{
  if (!sheet || !host)
    return;
  for (guint r = 0; r < sheet->rules->len;) {
    auto *rule = static_cast<qb_css_rule *>(g_ptr_array_index(sheet->rules, r));
    for (guint i = 0; i < rule->selectors->len;) {
      auto *sel = static_cast<qb_css_selector *>(g_ptr_array_index(rule->selectors, i));
      if (scope_selector(sel, host))
        i++;
      else
        g_ptr_array_remove_index(rule->selectors, i);
    }
    if (rule->selectors->len > 0) {
      r++;
      continue;
    }
    g_ptr_array_remove_index(sheet->rules, r); // frees the rule
  }
  if (sheet->rule_index && sheet->rule_index_free)
    sheet->rule_index_free(sheet->rule_index);
  sheet->rule_index = nullptr;
  sheet->rule_index_free = nullptr;
}

qb_node *qb_css_scope_host_of(qb_node *node)
{
  qb_node *root = qb_node_enclosing_shadow_root(node);
  if (root && is_element(root->parent))
    return root->parent;
  for (qb_node *n = node; n; n = n->parent)
    if (qb_node_is_element_named(n, "iframe"))
      return n;
  return nullptr;
}
