// Working state of one inline box while its run of nodes is appended.
#pragma once

#include <glib.h>

#include "layout_internal.h"

namespace qb::layout {

enum { kStyleFlagCount = 6 }; // bold, italic, monospace, underline, overline, line-through

struct qb_inline_builder {
  GHashTable *styles = nullptr;
  const char *link_href = nullptr;
  const char *link_target = nullptr;
  qb_node *link_anchor = nullptr;
  GString *text = nullptr;
  GArray *links = nullptr; // of qb_box_link
  GArray *runs = nullptr;  // of qb_box_style_run
  int style_depth[kStyleFlagCount] = {};
  int quote_depth = 0;
  guint64 style_start[kStyleFlagCount] = {};
  const char *text_transform = nullptr;
  GArray *items = nullptr; // of qb_box_inline_item
};

void qb_layout_inline_append_element(qb_node *node, qb_inline_builder &builder, int depth);
char *qb_layout_text_transform(const char *text, const char *keyword);

} // namespace qb::layout
