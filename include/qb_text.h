// Text below a node: the rendered text (without style sheets, scripts, no-script
// fallbacks and templates), all text, and flattening of a contenteditable host.
#pragma once

#include <glib.h>

#include "qb_dom.h"

G_BEGIN_DECLS

// New strings (GLib allocator); "" for NULL. Texts are joined as they stand, in
// document order; text nodes more than 511 levels below the node are left out.
char *qb_node_collect_text(const qb_node *node);
char *qb_node_collect_all_text(const qb_node *node);
// Replaces a contenteditable host's content by one text node holding its rendered
// text; any other node is left alone.
void qb_node_flatten_editable(qb_node *node);

G_END_DECLS
