// The tab's one selection seen two ways: the window keeps it as inline boxes and byte
// offsets into their laid-out text, the page as text nodes and offsets. An inline box's
// text is the white-space-collapsed text of the text nodes below its block, so a box
// position is found in that text and back.
#include "window_input.h"

#include "qb_js.h"
#include "qb_tree_walk.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Source {
  qb_node *node;
  gsize byte;
};

// The text of the text nodes below a block, white space collapsed or kept, with the
// source of each byte.
struct BlockText {
  std::string text;
  std::vector<Source> sources;
};

bool hides_text(const qb_node *node)
{
  for (const char *name : {"script", "style", "template", "noscript", "head", "title"})
    if (qb_node_is_element_named(node, name))
      return true;
  return false;
}

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

BlockText block_text(qb_node *block, bool collapse)
{
  BlockText out;
  bool after_space = true;
  qb::walk_subtree(block, qb::kUnlimitedDepth, [&](qb_node *node, int) {
    if (node->kind == QB_NODE_ELEMENT)
      return !hides_text(node);
    if (node->kind != QB_NODE_TEXT || !node->text)
      return false;
    for (gsize i = 0; node->text[i]; i++) {
      char c = node->text[i];
      if (collapse && is_space(c)) {
        if (after_space)
          continue;
        c = ' ';
        after_space = true;
      } else {
        after_space = false;
      }
      out.text.push_back(c);
      out.sources.push_back({node, i});
    }
    return false;
  });
  return out;
}

// The box's text up to its first atomic inline (U+FFFC) or 64 bytes: what identifies it
// in its block's text.
std::string box_key(const qb_box *box)
{
  std::string text = box->text ? box->text : "";
  size_t end = std::min(text.find("\xEF\xBF\xBC"), size_t(64));
  return text.substr(0, end);
}

qb_node *block_node_of(const qb_box *box)
{
  for (const qb_box *at = box->parent; at; at = at->parent)
    if (at->node)
      return at->node;
  return nullptr;
}

// Where the box's text starts in its block's text; false when it cannot be found there
// (generated text, transformed case).
struct Placed {
  BlockText block;
  size_t start = 0;
};

bool place_box(const qb_box *box, Placed *out)
{
  qb_node *block = block_node_of(box);
  std::string key = box_key(box);
  if (!block || key.empty())
    return false;
  for (bool collapse : {true, false}) {
    out->block = block_text(block, collapse);
    size_t at = out->block.text.find(key);
    if (at != std::string::npos) {
      out->start = at;
      return true;
    }
  }
  return false;
}

bool dom_point(const qb_box *box, gsize byte, qb_node **node, gsize *offset)
{
  Placed placed;
  if (!place_box(box, &placed) || placed.block.sources.empty())
    return false;
  size_t at = placed.start + byte;
  const auto &sources = placed.block.sources;
  if (at < sources.size()) {
    *node = sources[at].node;
    *offset = sources[at].byte;
  } else {
    *node = sources.back().node;
    *offset = sources.back().byte + 1;
  }
  return true;
}

// A point of any node as a point in text: an element's child index becomes the start of
// the first text from that child on, or the end of the last text before it.
bool text_point(qb_node *container, gsize offset, qb_node **node, gsize *byte)
{
  if (container->kind == QB_NODE_TEXT) {
    *node = container;
    *byte = offset;
    return true;
  }
  qb_node *child = container->first_child;
  for (gsize i = 0; child && i < offset; i++)
    child = child->next_sibling;
  // Texts before `child` may end the point; the first text from `child` on starts it.
  qb_node *first_after = nullptr, *last_before = nullptr;
  bool reached = false;
  qb::walk_subtree(container, qb::kUnlimitedDepth, [&](qb_node *at, int) {
    reached |= at == child;
    if (at->kind == QB_NODE_ELEMENT)
      return hides_text(at) ? qb::WalkStep::skip : qb::WalkStep::descend;
    if (at->kind != QB_NODE_TEXT || !at->text || !*at->text)
      return qb::WalkStep::skip;
    if (!reached) {
      last_before = at;
      return qb::WalkStep::skip;
    }
    first_after = at;
    return qb::WalkStep::stop;
  });
  if (first_after) {
    *node = first_after;
    *byte = 0;
  } else if (last_before) {
    *node = last_before;
    *byte = strlen(last_before->text);
  } else {
    return false;
  }
  return true;
}

bool box_point(qb_box *root, qb_node *container, gsize offset, qb_box **out_box, gsize *out_byte)
{
  qb_node *node = nullptr;
  gsize byte = 0;
  if (!text_point(container, offset, &node, &byte))
    return false;
  bool found = false;
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_box *box, int) {
    if (box->kind != QB_BOX_INLINE || !box->text || !*box->text)
      return qb::WalkStep::descend;
    qb_node *block = block_node_of(box);
    if (!block || !qb_node_contains(block, node))
      return qb::WalkStep::descend;
    Placed placed;
    if (!place_box(box, &placed))
      return qb::WalkStep::descend;
    const auto &sources = placed.block.sources;
    size_t length = strlen(box->text);
    for (size_t i = placed.start; i < sources.size() && i <= placed.start + length; i++) {
      if (sources[i].node == node && sources[i].byte >= byte) {
        *out_box = box;
        *out_byte = i - placed.start;
        found = true;
        return qb::WalkStep::stop;
      }
    }
    // The point may be the end of the box's last text.
    size_t last = std::min(sources.size(), placed.start + length);
    if (last > placed.start && sources[last - 1].node == node && sources[last - 1].byte < byte) {
      *out_box = box;
      *out_byte = length;
      found = true;
      return qb::WalkStep::stop;
    }
    return qb::WalkStep::descend;
  });
  return found;
}

} // namespace

void qb_window_selection_to_js(qb_window *tab)
{
  if (!tab->js)
    return;
  qb_node *anchor = nullptr, *focus = nullptr;
  gsize anchor_offset = 0, focus_offset = 0;
  const qb_selection &s = tab->selection;
  if (tab->box_root && qb_selection_has_range(&s) &&
      dom_point(s.anchor_box, s.anchor_offset, &anchor, &anchor_offset) &&
      dom_point(s.focus_box, s.focus_offset, &focus, &focus_offset))
    qb_js_set_selection(tab->js, anchor, anchor_offset, focus, focus_offset);
  else
    qb_js_set_selection(tab->js, nullptr, 0, nullptr, 0);
  qb_window_check_mutated(tab);
}

void qb_window_selection_from_js(qb_window *tab)
{
  qb_node *anchor = nullptr, *focus = nullptr;
  size_t anchor_offset = 0, focus_offset = 0;
  if (!tab->js || !tab->box_root || !qb_js_get_selection(tab->js, &anchor, &anchor_offset, &focus, &focus_offset))
    return;
  qb_selection selection{};
  if (box_point(tab->box_root, anchor, anchor_offset, &selection.anchor_box, &selection.anchor_offset) &&
      box_point(tab->box_root, focus, focus_offset, &selection.focus_box, &selection.focus_offset)) {
    selection.active = 1;
    tab->selection = selection;
  } else {
    qb_selection_clear(&tab->selection);
  }
  qb_window_queue_draw(tab);
}
