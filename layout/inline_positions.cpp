// Positions of many byte indices of one layout at once. Pango answers one
// index by walking the layout from its first line (and the line from its
// start, counting characters from the start of the text), so asking for every
// atomic inline or control of a long paragraph one by one costs quadratic
// time; here one walk over the lines and runs, and one over the text, answer
// them all as Pango would.
#include <algorithm>
#include <numeric>
#include <vector>

#include "qb_inline_text.h"

namespace {

// An index found inside a run, before its x is measured.
struct Hit {
  int slot; // into the caller's arrays
  const PangoLayoutRun *run;
  PangoRectangle logical; // of the run, in layout coordinates
  int line_start, line_end;
  int baseline; // of the line, in layout coordinates
};

// Character offsets of ascending byte positions, counted in one pass.
class CharOffsets {
public:
  CharOffsets(const char *text, std::vector<int> bytes) : bytes_(std::move(bytes))
  {
    std::sort(bytes_.begin(), bytes_.end());
    bytes_.erase(std::unique(bytes_.begin(), bytes_.end()), bytes_.end());
    chars_.resize(bytes_.size());
    const char *p = text;
    int count = 0;
    for (size_t i = 0; i < bytes_.size(); i++) {
      for (; p < text + bytes_[i] && *p; p = g_utf8_next_char(p))
        count++;
      chars_[i] = count;
    }
  }
  int at(int byte) const
  {
    return chars_[size_t(std::lower_bound(bytes_.begin(), bytes_.end(), byte) - bytes_.begin())];
  }

private:
  std::vector<int> bytes_, chars_;
};

// The x of the leading or trailing edge of the grapheme at `index` inside its
// run, from the run's left, moved to whole graphemes as Pango's line does it.
int edge_in_run(const Hit &hit, const char *text, const PangoLogAttr *attrs, int n_chars, const CharOffsets &chars,
                int index, bool trailing)
{
  int offset = chars.at(index);
  if (trailing) {
    while (index < hit.line_end && offset + 1 < n_chars && !attrs[offset + 1].is_cursor_position) {
      offset++;
      index = int(g_utf8_next_char(text + index) - text);
    }
  } else {
    while (index > hit.line_start && !attrs[offset].is_cursor_position) {
      offset--;
      index = int(g_utf8_prev_char(text + index) - text);
    }
  }
  PangoItem *item = hit.run->item;
  int x = 0;
  pango_glyph_string_index_to_x_full(hit.run->glyphs, const_cast<char *>(text + item->offset), item->length,
                                     &item->analysis, const_cast<PangoLogAttr *>(attrs + chars.at(item->offset)),
                                     index - item->offset, trailing, &x);
  return x;
}

// Walks the lines and runs once and records, for each index inside a run, the
// run it falls in, with its ink rectangle's top and height when `ink`.
std::vector<Hit> find_runs(PangoLayout *layout, const int *indices, const std::vector<int> &order, bool ink)
{
  std::vector<Hit> hits;
  PangoLayoutIter *iter = pango_layout_get_iter(layout);
  auto begin = order.begin();
  do {
    const PangoLayoutLine *line = pango_layout_iter_get_line_readonly(iter);
    int line_end = line->start_index + line->length;
    auto end = begin;
    while (end != order.end() && indices[*end] < line_end)
      end++;
    if (end == begin)
      continue;
    int baseline = pango_layout_iter_get_baseline(iter);
    // Runs come in visual order; the line's indices are sorted, so each run
    // finds its own by a binary search.
    for (PangoLayoutRun *run; (run = pango_layout_iter_get_run_readonly(iter));) {
      int start = run->item->offset, stop = start + run->item->length;
      auto first = std::lower_bound(begin, end, start, [&](int i, int value) { return indices[i] < value; });
      if (first != end && indices[*first] < stop) {
        PangoRectangle logical, drawn;
        pango_layout_iter_get_run_extents(iter, ink ? &drawn : nullptr, &logical);
        if (ink) {
          logical.y = drawn.y;
          logical.height = drawn.height;
        }
        for (auto it = first; it != end && indices[*it] < stop; ++it)
          hits.push_back({*it, run, logical, line->start_index, line_end, baseline});
      }
      if (!pango_layout_iter_next_run(iter))
        break;
    }
    begin = end;
  } while (begin != order.end() && pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return hits;
}

void index_positions(PangoLayout *layout, const int *indices, int count, PangoRectangle *out, bool ink,
                     int *baselines = nullptr)
{
  if (!layout || count <= 0)
    return;
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return indices[a] < indices[b]; });
  std::vector<Hit> hits = find_runs(layout, indices, order, ink);
  const char *text = pango_layout_get_text(layout);
  int n_chars = 0;
  const PangoLogAttr *attrs = pango_layout_get_log_attrs_readonly(layout, &n_chars);
  std::vector<int> bytes;
  for (const Hit &hit : hits) {
    bytes.push_back(indices[hit.slot]);
    bytes.push_back(hit.run->item->offset);
  }
  CharOffsets chars(text, std::move(bytes));
  std::vector<bool> found(static_cast<size_t>(count), false);
  for (const Hit &hit : hits) {
    int index = indices[hit.slot];
    int leading = edge_in_run(hit, text, attrs, n_chars, chars, index, false);
    int trailing = edge_in_run(hit, text, attrs, n_chars, chars, index, true);
    out[hit.slot] = {hit.logical.x + leading, hit.logical.y, trailing - leading, hit.logical.height};
    if (baselines)
      baselines[hit.slot] = hit.baseline;
    found[size_t(hit.slot)] = true;
  }
  // Line ends, paragraph separators and indices past the text: Pango's own answer.
  for (int i = 0; i < count; i++)
    if (!found[size_t(i)]) {
      pango_layout_index_to_pos(layout, indices[i], &out[i]);
      if (baselines)
        baselines[i] = out[i].y + out[i].height;
    }
}

} // namespace

void qb_inline_index_positions(PangoLayout *layout, const int *indices, int count, PangoRectangle *out)
{
  index_positions(layout, indices, count, out, false);
}

void qb_inline_index_positions_on_lines(PangoLayout *layout, const int *indices, int count, PangoRectangle *out,
                                        int *baselines)
{
  index_positions(layout, indices, count, out, false, baselines);
}

void qb_inline_item_positions(PangoLayout *layout, const int *indices, int count, PangoRectangle *out)
{
  index_positions(layout, indices, count, out, true);
}
