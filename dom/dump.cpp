// The indented debug dump of a tree (headless document dumps, the document view).
#include "node_internal.h"
#include "qb_dump_indent.h"
#include "qb_dom_state.h"
#include "qb_tree_walk.h"

using namespace qb::dom;
using namespace qb;

namespace {

constexpr gsize kDumpTextLimit = 120;

// Backslash escapes for control bytes; every other byte is written unchanged.
void append_dump_escaped(GString *out, const char *text, gsize length)
{
  for (gsize i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC0 && i + 1 < length && text[i + 1] == '\x80') {
      g_string_append(out, "\\x00"); // a stored NUL (qb_dom.h)
      ++i;
      continue;
    }
    switch (c) {
    case '\\':
      g_string_append(out, "\\\\");
      break;
    case '\n':
      g_string_append(out, "\\n");
      break;
    case '\r':
      g_string_append(out, "\\r");
      break;
    case '\t':
      g_string_append(out, "\\t");
      break;
    default:
      if (c < 0x20)
        g_string_append_printf(out, "\\x%02x", c);
      else
        g_string_append_c(out, static_cast<char>(c));
    }
  }
}

// Texts and comments are cut to 120 bytes (possibly inside a character).
void append_dump_text(GString *out, const char *text)
{
  if (!text)
    return;
  gsize length = strlen(text);
  append_dump_escaped(out, text, MIN(length, kDumpTextLimit));
  if (length > kDumpTextLimit)
    g_string_append(out, "\xE2\x80\xA6");
}

void append_dump_element(GString *out, const qb_node *node)
{
  g_string_append_c(out, '<');
  g_string_append(out, node->name ? node->name : "?");
  for (const qb_attr *a = node->attrs; a; a = a->next) {
    g_string_append_c(out, ' ');
    g_string_append(out, a->name);
    g_string_append(out, "=\"");
    append_dump_escaped(out, a->value, strlen(a->value));
    g_string_append_c(out, '"');
  }
  g_string_append_c(out, '>');
}

// One line for a node; false for a kind that has no line.
bool append_dump_line(GString *out, const qb_node *node)
{
  switch (static_cast<qb_node_kind>(node->kind)) {
  case QB_NODE_DOCUMENT:
    g_string_append(out, "#document");
    return true;
  case QB_NODE_DOCTYPE:
    g_string_append_printf(out, "<!DOCTYPE %s>", node->name ? node->name : "");
    return true;
  case QB_NODE_ELEMENT:
    if (qb_node_is_shadow_root(node))
      g_string_append(out, node->flags & QB_NODE_SHADOW_CLOSED ? "#shadow-root (closed)" : "#shadow-root (open)");
    else
      append_dump_element(out, node);
    return true;
  case QB_NODE_TEXT:
    g_string_append_c(out, '"');
    append_dump_text(out, node->text);
    g_string_append_c(out, '"');
    return true;
  case QB_NODE_COMMENT:
    g_string_append(out, "<!--");
    append_dump_text(out, node->text);
    g_string_append(out, "-->");
    return true;
  }
  return false;
}

} // namespace

extern "C" GString *qb_node_dump(const qb_node *node)
{
  GString *out = g_string_new(nullptr);
  walk_subtree(node, kUnlimitedDepth, [&](const qb_node *n, int depth) {
    gsize line_start = out->len;
    append_dump_indent(out, depth);
    if (append_dump_line(out, n))
      g_string_append_c(out, '\n');
    else
      g_string_truncate(out, line_start);
    return true;
  });
  return out;
}
