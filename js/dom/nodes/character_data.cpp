// The character-data members of text and comment nodes: wholeText, substringData,
// appendData, insertData, deleteData, replaceData and splitText. Offsets and counts
// count UTF-16 code units, as the DOM does; no edit ever splits a UTF-8 sequence.
#include "dom/ranges/live_ranges.h"
#include "natives.h"
#include "tree_changes.h"
#include "utf16_offsets.h"

namespace qb::js {

namespace {

// A range [start, end) of the text in bytes for `count` UTF-16 units from `offset`:
// the offset clamped to the text, a negative count empty, a count past the end stopping
// at the end. A surrogate pair cut by either end is taken whole.
struct Range {
  size_t start;
  size_t end;
};

Range char_range(std::string_view text, int32_t offset, int64_t count)
{
  size_t start = utf16_to_byte(text, std::max<int64_t>(offset, 0));
  if (count <= 0)
    return {start, start};
  size_t end = start + utf16_to_byte(text.substr(start), count, true);
  return {start, end};
}

// False when the argument is missing or its conversion threw (the exception stays).
bool int_arg(JSContext *cx, const JS::CallArgs &args, unsigned index, int32_t *out)
{
  return index < args.length() && JS::ToInt32(cx, args[index], out);
}

std::string_view text_of(const qb_node *node)
{
  return node->text ? node->text : "";
}

// The text with the character range replaced by `data`.
std::string spliced(std::string_view text, Range range, std::string_view data)
{
  std::string result;
  result.reserve(text.size() - (range.end - range.start) + data.size());
  result.append(text.substr(0, range.start)).append(data).append(text.substr(range.end));
  return result;
}

} // namespace

bool get_whole_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node || node->kind != QB_NODE_TEXT) {
    args.rval().setUndefined();
    return true;
  }
  qb_node *first = node;
  while (first->prev_sibling && first->prev_sibling->kind == QB_NODE_TEXT)
    first = first->prev_sibling;
  size_t size = 0;
  for (qb_node *at = first; at && at->kind == QB_NODE_TEXT; at = at->next_sibling)
    size += text_of(at).size();
  if (!text_size_within(cx, size))
    return false;
  std::string whole;
  whole.reserve(size);
  for (qb_node *at = first; at && at->kind == QB_NODE_TEXT; at = at->next_sibling)
    whole += text_of(at);
  return return_string(cx, args, whole);
}

bool substring_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  int32_t offset = 0, count = 0;
  if (!node || !node->text || !int_arg(cx, args, 0, &offset))
    return return_string(cx, args, "");
  bool counted = int_arg(cx, args, 1, &count);
  std::string_view text = text_of(node);
  Range range = char_range(text, offset, counted ? count : INT64_MAX);
  return return_string(cx, args, text.substr(range.start, range.end - range.start));
}

bool append_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *node = this_node(cx, args);
  Utf8Text data;
  if (node && arg_utf8(cx, args, 0, &data) && text_size_within(cx, text_of(node).size() + data.size()))
    change_character_data(current_page(cx), node, std::string(text_of(node)) + std::string(data.view()));
  return unless_thrown(cx);
}

// insertData(offset, data), deleteData(offset, count), replaceData(offset, count, data):
// the text with a character range replaced.
enum class Splice { insert, remove, replace };

bool splice_data(JSContext *cx, unsigned argc, JS::Value *vp, Splice kind)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *node = this_node(cx, args);
  int32_t offset = 0, count = 0;
  bool counted = kind != Splice::insert;
  unsigned data_index = kind == Splice::insert ? 1 : 2;
  Utf8Text data;
  if (!node || !int_arg(cx, args, 0, &offset) || (counted && !int_arg(cx, args, 1, &count)) ||
      (kind != Splice::remove && !arg_utf8(cx, args, data_index, &data)) || (kind == Splice::remove && !node->text))
    return unless_thrown(cx);
  std::string_view text = text_of(node);
  Range range = char_range(text, offset, count);
  if (!text_size_within(cx, text.size() - (range.end - range.start) + data.size()))
    return false;
  size_t start_units = byte_to_utf16(text, range.start);
  size_t removed_units = utf16_length(text.substr(range.start, range.end - range.start));
  change_character_data(current_page(cx), node, spliced(text, range, data.view()));
  ranges_text_replaced(current_page(cx), node, start_units, removed_units, utf16_length(data.view()));
  return true;
}

bool insert_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return splice_data(cx, argc, vp, Splice::insert);
}

bool delete_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return splice_data(cx, argc, vp, Splice::remove);
}

bool replace_data(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return splice_data(cx, argc, vp, Splice::replace);
}

// splitText(offset): the node keeps the text before the offset; a new text node with the
// rest follows it (or joins the page's detached nodes when the node has no parent).
bool split_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  int32_t offset = 0;
  if (!node || node->kind != QB_NODE_TEXT || !node->text || !int_arg(cx, args, 0, &offset))
    return return_node(cx, args, nullptr);
  std::string text(text_of(node));
  size_t at = utf16_to_byte(text, std::max(offset, 0));
  qb_node *rest = adopt_new_node(page, qb_node_new_text(g_strdup(text.c_str() + at)));
  // DOM order: the new node goes in first, then the data shrinks (records in that order).
  if (node->parent)
    attach_node(page, node->parent, rest, node->next_sibling);
  change_character_data(page, node, text.substr(0, at));
  ranges_text_split(page, node, rest, byte_to_utf16(text, at));
  return return_node(cx, args, rest);
}

} // namespace qb::js
