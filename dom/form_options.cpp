// Options and selects (HTML § the option element, § the select element): option
// text, label and value, the selected and chosen option, submitted options.
#include "form_option_candidates.h"
#include "qb_tree_walk.h"
#include "qb_form.h"

static bool is_ascii_space(char c)
{
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Strips and collapses ASCII white space. Working on bytes is the same as working on
// UTF-8 characters here: ASCII bytes never occur inside a multi-byte sequence, so
// other characters (a no-break space among them) are copied unchanged.
static char *strip_and_collapse(const GString *raw)
{
  GString *out = g_string_sized_new(raw->len);
  bool pending_space = false;
  for (gsize i = 0; i < raw->len; i++) {
    const char c = raw->str[i];
    if (is_ascii_space(c)) {
      pending_space = out->len > 0;
      continue;
    }
    if (pending_space)
      g_string_append_c(out, ' ');
    pending_space = false;
    g_string_append_c(out, c);
  }
  return g_string_free(out, FALSE);
}

static bool is_script_any_case(const qb_node *node)
{
  return node->kind == QB_NODE_ELEMENT && node->name && g_ascii_strcasecmp(node->name, "script") == 0;
}

char *qb_option_text_dup(const qb_node *option)
{
  if (!option)
    return g_strdup("");
  GString *raw = g_string_new(nullptr);
  qb::walk_subtree(option, qb::kUnlimitedDepth, [&](const qb_node *node, int) {
    if (node->kind == QB_NODE_TEXT && node->text)
      g_string_append(raw, node->text);
    return is_script_any_case(node) ? qb::WalkStep::skip : qb::WalkStep::descend;
  });
  char *text = strip_and_collapse(raw);
  g_string_free(raw, TRUE);
  return text;
}

static char *attribute_or_option_text(const qb_node *option, const char *name)
{
  if (!option)
    return g_strdup("");
  const char *value = qb_element_get_attr(option, name);
  return value ? g_strdup(value) : qb_option_text_dup(option);
}

char *qb_option_label_dup(const qb_node *option)
{
  return attribute_or_option_text(option, "label");
}

char *qb_option_value_dup(const qb_node *option)
{
  return attribute_or_option_text(option, "value");
}

static bool is_selected(const qb_node *option)
{
  return qb_element_get_attr(option, "selected") != nullptr;
}

qb_node *qb_select_first_selected_option(qb_node *select)
{
  return qb_select_find_candidate(select, qb_every_option_group, is_selected);
}

qb_node *qb_select_chosen_option(qb_node *select)
{
  qb_node *selected = qb_select_first_selected_option(select);
  return selected ? selected
                  : qb_select_find_candidate(select, qb_every_option_group, [](const qb_node *) { return true; });
}

// An option never submits when it is disabled or sits below a disabled optgroup on
// its way up to the select.
static bool excluded_from_submission(const qb_node *option)
{
  if (qb_element_effectively_disabled(option))
    return true;
  for (const qb_node *up = option->parent; up && !qb_node_is_element_named(up, "select"); up = up->parent) {
    if (qb_node_is_element_named(up, "optgroup") && qb_element_get_attr(up, "disabled"))
      return true;
  }
  return false;
}

static bool submits_when_selected(const qb_node *option)
{
  return is_selected(option) && !excluded_from_submission(option);
}

static void collect_multiple(qb_node *select, GPtrArray *options)
{
  // A group that is disabled, by itself or by a fieldset, is skipped whole.
  const auto group_enabled = [](const qb_node *group) { return !qb_element_effectively_disabled(group); };
  qb_select_find_candidate(select, group_enabled, [&](qb_node *option) {
    if (submits_when_selected(option))
      g_ptr_array_add(options, option);
    return false;
  });
}

GPtrArray *qb_select_submitted_options(qb_node *select)
{
  GPtrArray *options = g_ptr_array_new();
  if (!select)
    return options;
  if (qb_element_get_attr(select, "multiple")) {
    collect_multiple(select, options);
    return options;
  }
  qb_node *chosen = qb_select_chosen_option(select);
  if (chosen && !excluded_from_submission(chosen))
    g_ptr_array_add(options, chosen);
  return options;
}
