// The bookkeeping shared by every change that script makes to the tree: the document's
// id, class and tag indexes (they hold exactly the elements connected to the page's
// document, template contents excepted), the wrappers' lifetime and the page's set of
// detached nodes, the DOM-mutated flag and generation, and "childList" mutation records.
// Every native that links or unlinks nodes goes through these; without a page (a script
// context that belongs to none) only the tree changes.
#pragma once

#include "host/host.h"

#include <string_view>
#include <vector>

namespace qb::js {

// The node is `ancestor` or lies below it.
bool is_inclusive_ancestor(const qb_node *ancestor, const qb_node *node);
// The node or an ancestor is a template element or a template's content fragment.
bool in_template_content(const qb_node *node);
bool is_template_element(const qb_node *node);
bool is_fragment(const qb_node *node);
// The parent that script sees: none for a shadow root, which only its host holds.
qb_node *light_parent(const qb_node *node);
// The children of `parent` that script sees as such: all but a host's shadow root.
std::vector<qb_node *> light_children(const qb_node *parent);
// The node is connected to the page's document and not inside template content: the
// document's indexes hold its elements.
bool is_indexed_place(const qb_js *page, const qb_node *node);

// Links `node` under `parent` right before `before` (a child of parent; NULL appends),
// taking it from its former parent first. The former parent gets no record; the node
// leaves the indexes there and enters them at its new place when that is connected.
void attach_node(qb_js *page, qb_node *parent, qb_node *node, qb_node *before, bool record = true);
// Unlinks the node from its parent (nothing without one), with the removal record; the
// node becomes a detached root that the page frees once nothing can reach it.
void detach_node(qb_js *page, qb_node *node);
// `fresh` takes the place of `old` (a child of parent): one record naming both.
void replace_child_node(qb_js *page, qb_node *parent, qb_node *fresh, qb_node *old);
// Unlinks every child of `parent`, one removal record each.
void remove_all_children(qb_js *page, qb_node *parent);
// Replaces every child of `node` by one text node (none for the empty string).
void replace_with_text(qb_js *page, qb_node *node, std::string_view text);

// After an insertion under a parent outside template content: custom elements of the
// subtree are upgraded and its scripts that never ran start.
void after_insertion(qb_js *page, qb_node *root);
// Before a subtree leaves its place: disconnection reactions of its custom elements.
void before_removal(qb_js *page, qb_node *root);

// Marks every script element of the subtree as started, so that markup never runs.
void mark_scripts_started(qb_node *root);
// A node made by the bindings for script, owned by the page until it is inserted.
qb_node *adopt_new_node(qb_js *page, qb_node *node);

} // namespace qb::js
