// The boundary points of script ranges, kept natively so that every change to the tree
// or to a text moves them as the DOM says: an insertion before a boundary shifts its
// offset, a removal pulls a boundary out of the removed subtree, a text edit moves the
// offsets behind it, splitText and normalize carry them to the new text node.
//
// The range library holds each range's points in a "boundaries" object made by
// `__qb_range_boundaries.make(range)`; its accessors sc/so/ec/eo read and write the
// start container, start offset, end container and end offset. Offsets count UTF-16
// code units in character data and children elsewhere.
#pragma once

#include "host/host.h"

namespace qb::js {

struct LiveRange;

// `__qb_range_boundaries` on the global, for the range library to take.
bool install_range_boundaries(JSContext *cx, JS::HandleObject global);
// The page ends: its ranges forget it.
void forget_live_ranges(qb_js *page);

// The LiveRange behind a boundaries object, NULL for any other object.
LiveRange *live_range_of(JSObject *boundaries);
// The nodes and offsets of a boundaries object; false for none or a freed node.
bool live_range_points(qb_js *page, JSObject *boundaries, qb_node **start, size_t *start_offset, qb_node **end,
                       size_t *end_offset);

// The selection: its natives on the boundaries holder, tracing, and reset for a new
// document.
bool install_selection_state(JSContext *cx, JS::HandleObject holder);
void trace_selection(qb_js *page, JSTracer *trc);
void reset_selection(qb_js *page);

inline bool has_live_ranges(const qb_js *page)
{
  return page && !page->live_ranges.empty();
}

// After `node` was linked under its parent.
void ranges_node_inserted(qb_js *page, qb_node *node);
// Before `node` leaves its parent.
void ranges_node_removing(qb_js *page, qb_node *node);
// `removed` code units at `offset` of the node's text were replaced by `added` units.
void ranges_text_replaced(qb_js *page, qb_node *node, size_t offset, size_t removed, size_t added);
// splitText: `rest` (already linked after `node`, when node has a parent) took the text
// from `offset` on.
void ranges_text_split(qb_js *page, qb_node *node, qb_node *rest, size_t offset);
// normalize: `from`'s text is being appended to `into`, whose text was `into_length`
// units long; `from` leaves next.
void ranges_text_merged(qb_js *page, qb_node *into, qb_node *from, size_t into_length);

} // namespace qb::js
