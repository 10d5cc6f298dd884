// HTML serialisation of subtrees (inner and outer HTML) and character escaping.
#include "node_internal.h"
#include "qb_dom_state.h"
#include "qb_tree_walk.h"

#include <cstring>

using namespace qb::dom;
using namespace qb;

namespace {

bool is_raw_text_element(const qb_node *node)
{
  return node && node->kind == QB_NODE_ELEMENT && node->name &&
         (g_ascii_strcasecmp(node->name, "script") == 0 || g_ascii_strcasecmp(node->name, "style") == 0);
}

void append_start_tag(GString *out, const qb_node *element)
{
  g_string_append_c(out, '<');
  if (element->name)
    g_string_append(out, element->name);
  for (const qb_attr *a = element->attrs; a; a = a->next) {
    g_string_append_c(out, ' ');
    g_string_append(out, a->name);
    g_string_append(out, "=\"");
    qb_html_escape_append(out, a->value, TRUE);
    g_string_append_c(out, '"');
  }
  g_string_append_c(out, '>');
}

// A shadow root below the start belongs to its host's shadow tree, not to the markup.
bool is_hidden_shadow_root(const qb_node *node, const qb_node *start)
{
  return node != start && qb_node_is_shadow_root(node);
}

// Serialises `start` and its subtree, however deep. With `children_only` the start
// node's own markup is left out (inner HTML).
void serialize(GString *out, const qb_node *start, bool children_only)
{
  walk_subtree(
      start, kUnlimitedDepth,
      [&](const qb_node *node, int) {
        if (node == start && children_only)
          return true;
        if (is_hidden_shadow_root(node, start))
          return false;
        bool in_raw_text = node != start && is_raw_text_element(node->parent);
        switch (static_cast<qb_node_kind>(node->kind)) {
        case QB_NODE_TEXT:
          if (in_raw_text)
            g_string_append(out, node->text ? node->text : "");
          else
            qb_html_escape_append(out, node->text, FALSE);
          return true;
        case QB_NODE_COMMENT:
          g_string_append(out, "<!--");
          if (node->text)
            g_string_append(out, node->text);
          g_string_append(out, "-->");
          return true;
        case QB_NODE_DOCTYPE:
          g_string_append_printf(out, "<!DOCTYPE %s>", node->name ? node->name : "");
          return true;
        case QB_NODE_ELEMENT:
          append_start_tag(out, node);
          return !qb_html_is_void(node->name);
        case QB_NODE_DOCUMENT:
          return true;
        }
        return true; // invalid kinds write nothing but their children
      },
      [&](const qb_node *node, int) {
        if (node->kind != QB_NODE_ELEMENT || qb_html_is_void(node->name) || is_hidden_shadow_root(node, start))
          return;
        if (node == start && children_only)
          return;
        g_string_append(out, "</");
        if (node->name)
          g_string_append(out, node->name);
        g_string_append_c(out, '>');
      });
}

} // namespace

extern "C" {

void qb_html_escape_append(GString *buffer, const char *text, gboolean attribute_mode)
{
  if (!buffer || !text)
    return;
  const char *run = text;
  for (const char *p = text; *p; ++p) {
    const char *entity = nullptr;
    switch (*p) {
    case '&':
      entity = "&amp;";
      break;
    case '<':
      entity = "&lt;";
      break;
    case '>':
      entity = "&gt;";
      break;
    case '"':
      entity = attribute_mode ? "&quot;" : nullptr;
      break;
    default:
      break;
    }
    if (!entity)
      continue;
    g_string_append_len(buffer, run, p - run);
    g_string_append(buffer, entity);
    run = p + 1;
  }
  g_string_append(buffer, run);
}

char *qb_html_escape_text(const char *text)
{
  GString *out = g_string_new(nullptr);
  qb_html_escape_append(out, text, TRUE);
  return g_string_free(out, FALSE);
}

gboolean qb_html_is_void(const char *name)
{
  static const char *const kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                      "input", "link", "meta", "param", "source", "track", "wbr"};
  if (!name)
    return FALSE;
  for (const char *v : kVoid)
    if (strcmp(name, v) == 0)
      return TRUE;
  return FALSE;
}

char *qb_node_outer_html(const qb_node *node)
{
  GString *out = g_string_new(nullptr);
  if (node)
    serialize(out, node, false);
  return g_string_free(out, FALSE);
}

char *qb_node_inner_html(const qb_node *node)
{
  GString *out = g_string_new(nullptr);
  if (node)
    serialize(out, node, true);
  return g_string_free(out, FALSE);
}

} // extern "C"
