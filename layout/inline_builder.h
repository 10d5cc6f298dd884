// Working state of one inline box while its run of nodes is appended.
#pragma once

#include <glib.h>

#include "layout_internal.h"

namespace qb::layout {

enum { kStyleFlagCount = 6 };  // bold, italic, monospace, underline, overline, line-through

struct InlineBuilder {
  GHashTable *styles = nullptr;
  const char *link_href = nullptr;
  const char *link_target = nullptr;
  qb_node *link_anchor = nullptr;
  GString *text = nullptr;
  GArray *links = nullptr;  // of qb_box_link
  GArray *runs = nullptr;   // of qb_box_style_run
  int style_depth[kStyleFlagCount] = {};
  int quote_depth = 0;
  guint64 style_start[kStyleFlagCount] = {};
  const char *text_transform = nullptr;
  GArray *items = nullptr;  // of qb_box_inline_item
};

void inline_append_node(qb_node *node, InlineBuilder &builder, int depth);
char *text_transform(const char *text, const char *keyword);

}  // namespace qb::layout
