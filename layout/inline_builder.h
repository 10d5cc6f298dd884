// Working state of one inline box while its run of nodes is appended.
#pragma once

#include <glib.h>

#include "layout_internal.h"

namespace qb::layout {

// U+2028: a line break inside inline text (br, kept line feeds, lines of controls).
inline constexpr const char *kLineSep = "\xE2\x80\xA8";

enum { kStyleFlagCount = 6 }; // bold, italic, monospace, underline, overline, line-through

// The font and colour the text already has where the next element starts:
// an element that repeats them makes no run, so a paragraph of many spans that
// inherit their font and colour gives the text layout no attributes for them.
struct InheritedText {
  double font_size = 0; // px; 0: not known
  bool has_color = false;
  guint32 color = 0; // as in a colour run
  const char *family = nullptr;
  int weight = -1;
};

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
  InheritedText inherited;
  // The control whose own box this text fills: appended as its content, not
  // again as an atomic inline.
  const qb_node *own_control = nullptr;
  // The element whose own box holds this text and draws its box decorations.
  const qb_node *own_block = nullptr;
};

void qb_layout_inline_append_element(qb_node *node, qb_inline_builder &builder, int depth);
// The font and colour text laid out under `style` has (hidden text: no colour).
void qb_layout_inherit_text(const qb_style *style, InheritedText &out);
char *qb_layout_text_transform(const char *text, const char *keyword);

} // namespace qb::layout
