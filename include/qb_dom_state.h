// Engine state of elements that a page must neither read nor forge, so it never lives in
// an attribute: bits of qb_node.flags beside those of qb_dom.h.
#pragma once

#include "qb_dom.h"

G_BEGIN_DECLS

typedef enum {
  QB_NODE_FRAME_LOADED = 0x1000,     // iframe: holds its grafted document
  QB_NODE_POPOVER_OPEN = 0x2000,     // popover: shown (matches :popover-open)
  QB_NODE_SCRIPT_STARTED = 0x4000,   // script: already started (runs at most once)
  QB_NODE_FRAME_NO_SCRIPTS = 0x8000, // iframe: sandboxed, its document runs no script
} qb_node_state_flags;

// True when node lies in the document of a sandboxed frame that may run no script.
int qb_node_scripts_disabled(const qb_node *node);

G_END_DECLS
