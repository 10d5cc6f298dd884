// Engine state of elements that a page must neither read nor forge, so it never lives in
// an attribute: bits of qb_node.flags beside those of qb_dom.h, and native records.
#pragma once

#include "qb_dom.h"

G_BEGIN_DECLS

typedef enum {
  QB_NODE_FRAME_LOADED = 0x1000,     // iframe: holds its grafted document
  QB_NODE_POPOVER_OPEN = 0x2000,     // popover: shown (matches :popover-open)
  QB_NODE_SCRIPT_STARTED = 0x4000,   // script: already started (runs at most once)
  QB_NODE_FRAME_NO_SCRIPTS = 0x8000, // iframe: sandboxed, its document runs no script
  QB_NODE_SHADOW_ROOT = 0x10000,     // element: the shadow root of its parent, the host
  QB_NODE_SHADOW_CLOSED = 0x20000,   // shadow root: made in closed mode
} qb_node_state_flags;

// True when node lies in the document of a sandboxed frame that may run no script.
int qb_node_scripts_disabled(const qb_node *node);

// Shadow roots. A shadow root is an element child of its host that only the engine marks
// (attachShadow, a declarative shadow root template); its children are the shadow tree.
// The page's view of the host's light tree leaves it out.
void qb_node_mark_shadow_root(qb_node *root, gboolean closed);
gboolean qb_node_is_shadow_root(const qb_node *node);
// The host's shadow root (its first marked child), or NULL.
qb_node *qb_node_shadow_root_of(const qb_node *host);
// The shadow root that node lies in (node itself when it is one), or NULL.
qb_node *qb_node_enclosing_shadow_root(const qb_node *node);

// The text of the style sheets that script adopted for a document: the style engine
// applies it after the document's own sheets, and no element of any tree carries it.
// NULL or "" clears it; a change marks the document changed.
void qb_doc_set_adopted_sheets(qb_node *doc, const char *text);
// The document's adopted sheet text, or NULL when it has none.
const char *qb_doc_adopted_sheets(const qb_node *doc);

G_END_DECLS
