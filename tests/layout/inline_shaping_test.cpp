// Shaped inline text: attributes installed at once keep the order they take
// effect in, positions of many bytes found in one walk agree with Pango's own,
// and the layout kept on a box is reused only while it still fits the box.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../../layout/layout_internal.h"
#include "fixture_style.h"
#include "qb_inline_text.h"

namespace {

using namespace qb::layout;

// The value sets the payload, so two attributes of one kind can be told apart in the serialised
// list. Weights wrap at nine: 8 gives 900, while 9 and 18 both give 100. The caller sets the range
// and owns the result.
PangoAttribute *numbered_attr(int kind, int value)
{
  switch (kind) {
  case 0:
    return pango_attr_size_new_absolute(value * PANGO_SCALE);
  case 1:
    return pango_attr_foreground_new(guint16(value), 0, 0);
  default:
    return pango_attr_weight_new(PangoWeight(100 * (1 + value % 9)));
  }
}

// Serialises the list so that two lists compare by content and order, not by pointer. Pango
// allocates the string, so it is copied before g_free.
std::string text_of(PangoAttrList *list)
{
  char *s = pango_attr_list_to_string(list);
  std::string out = s;
  g_free(s);
  return out;
}

TEST(InlineAttrs, InstalledAtOnceAsInsertedOneByOne)
{
  // A fixed seed gives the same attributes on every run, so a failing round number can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 20; round++) {
    PangoAttrList *one_by_one = pango_attr_list_new();
    GPtrArray *gathered = new_attr_array();
    for (int i = 0; i < 60; i++) {
      int kind = int(random() % 3), value = int(random() % 50) + 1;
      // Starts fall in 0 to 19 and lengths in 1 to 10, so no range is empty. Sixty of them in so
      // little space overlap heavily, also within one kind, and that is where insertion order
      // decides the result.
      guint start = guint(random() % 20), end = start + guint(random() % 10) + 1;
      PangoAttribute *a = numbered_attr(kind, value);
      a->start_index = start;
      a->end_index = end;
      // The insert takes ownership of what it is given, so the list gets a copy and the original
      // goes to the array.
      pango_attr_list_insert(one_by_one, pango_attribute_copy(a));
      g_ptr_array_add(gathered, a);
    }
    PangoAttrList *at_once = attr_list_from(gathered);
    EXPECT_EQ(text_of(one_by_one), text_of(at_once)) << round;
    pango_attr_list_unref(one_by_one);
    pango_attr_list_unref(at_once);
  }
}

// Every inline box of the page below `root`.
void inline_boxes(qb_box *root, std::vector<qb_box *> &out)
{
  // A page that built no root box leaves the vector empty, which the caller's ASSERT_FALSE
  // reports.
  if (!root)
    return;
  if (root->kind == QB_BOX_INLINE && root->text && *root->text)
    out.push_back(root);
  for (qb_box *c = root->first_child; c; c = c->next_sibling)
    inline_boxes(c, out);
}

TEST(InlinePositions, ManyAtOnceAgreeWithPango)
{
  // Between them the pages cover wrapped lines with atomic inlines of different heights, mixed
  // right-to-left text, centred lines with form controls, tabs with an empty line, and a combining
  // mark that overflows an unwrapped line.
  const char *pages[] = {
      "<div style='width:300px'>Some words that wrap <span style='display:inline-block; width:40px; "
      "height:30px'></span> over <img width=20 height=50> several lines, <b>bold</b> and <i>italic</i> too, "
      "and the last line ends here.</div>",
      "<div dir='rtl' style='width:200px'>\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D world \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D "
      "abc <span style='display:inline-block; width:10px; height:10px'></span> \xD7\x93</div>",
      "<div style='text-align:center; width:400px'>centred<br>lines with a<br>break <input value='field'> "
      "<input type='checkbox'> end</div>",
      "<pre>tab\there\nnext line\n\nafter an empty one</pre>",
      "<div style='white-space:nowrap; width:50px'>no wrapping at all in this long line e\xCC\x81 x</div>",
  };
  for (const char *html : pages) {
    Fixture f(html);
    f.layout(800);
    std::vector<qb_box *> boxes;
    inline_boxes(f.root, boxes);
    ASSERT_FALSE(boxes.empty()) << html;
    for (qb_box *box : boxes) {
      PangoLayout *layout = qb_paint_build_inline_layout(nullptr, box);
      ASSERT_NE(nullptr, layout);
      std::vector<int> indices;
      // Collects the byte offset where each character starts: "e\xCC\x81 x" gives 0, 1, 3 and 4.
      // Offset 1 lies inside the cluster that the mark forms with its base letter.
      for (const char *p = box->text; *p; p = g_utf8_next_char(p))
        indices.push_back(int(p - box->text));
      // The offset just past the last byte is a valid position too, the one a caret at the end
      // takes.
      indices.push_back(int(strlen(box->text)));
      // The offsets run strictly downwards here, so a walk that relied on ascending input would
      // fail.
      std::vector<int> shuffled(indices.rbegin(), indices.rend()); // any order
      std::vector<PangoRectangle> at(shuffled.size());
      qb_inline_index_positions(layout, shuffled.data(), int(shuffled.size()), at.data());
      for (size_t i = 0; i < shuffled.size(); i++) {
        PangoRectangle expected;
        pango_layout_index_to_pos(layout, shuffled[i], &expected);
        EXPECT_EQ(expected.x, at[i].x) << html << " byte " << shuffled[i];
        EXPECT_EQ(expected.y, at[i].y) << html << " byte " << shuffled[i];
        EXPECT_EQ(expected.width, at[i].width) << html << " byte " << shuffled[i];
        EXPECT_EQ(expected.height, at[i].height) << html << " byte " << shuffled[i];
      }
      g_object_unref(layout);
    }
  }
}

TEST(KeptInlineLayout, ReusedWhileItFitsTheBox)
{
  Fixture f("<body style='margin:0'><div id='t'>text and <span id='ib' style='display:inline-block; width:30px; "
            "height:10px'></span> a box</div></body>");
  f.layout(800);
  qb_box *block = f.box("t");
  qb_box *inl = block->first_child;
  ASSERT_EQ(QB_BOX_INLINE, inl->kind);
  const qb_style *style = block->style;
  PangoLayout *kept = qb_paint_inline_layout_kept(inl, style, nullptr);
  ASSERT_NE(nullptr, kept);
  // The call handed over a reference. Dropping it leaves the box's own, which keeps the pointer
  // valid for the comparison below.
  g_object_unref(kept);

  // Laid out again at the same width, the shaped text is not made again.
  qb_layout_box(inl, style, inl->width);
  PangoLayout *same = qb_paint_inline_layout_kept(inl, style, nullptr);
  EXPECT_EQ(kept, same);
  g_object_unref(same);

  EXPECT_EQ(nullptr, qb_paint_inline_layout_kept(inl, nullptr, nullptr)); // another style
  qb_box *item = g_array_index(inl->items, qb_box_inline_item, 0).child;
  // The width is changed in place without a new layout, then restored, so that the next check
  // fails for the box width alone.
  item->width += 5;
  EXPECT_EQ(nullptr, qb_paint_inline_layout_kept(inl, style, nullptr)); // a resized atomic inline
  item->width -= 5;
  inl->width -= 100;
  EXPECT_EQ(nullptr, qb_paint_inline_layout_kept(inl, style, nullptr)); // another width
  // Laying out at the reduced width makes the kept layout fit the box again.
  qb_layout_box(inl, style, inl->width);
  PangoLayout *again = qb_paint_inline_layout_kept(inl, style, nullptr);
  EXPECT_NE(nullptr, again);
  g_object_unref(again);
}

TEST(KeptInlineLayout, SharedAcrossBuildsOfTheSameText)
{
  const std::string page = "<body style='margin:0'><p id='t' style='width:300px'>the same words, the same font "
                           "and the same width <b>twice</b></p></body>";
  // Returns a pointer without a reference, usable only while the fixture's box keeps its layout.
  auto kept_of = [](Fixture &f) {
    qb_box *inl = f.box("t")->first_child;
    PangoLayout *kept = qb_paint_inline_layout_kept(inl, f.box("t")->style, nullptr);
    g_object_unref(kept); // the box holds its own reference
    return kept;
  };
  // All three stay alive to the end of the test, so differing pointers mean separate layouts and
  // not a reused address.
  Fixture first(page), second(page), again(page);
  first.layout(800);
  second.layout(800);
  EXPECT_EQ(kept_of(first), kept_of(second)); // shaped once
  qb_layout_shape_cache_clear();
  again.layout(800);
  EXPECT_NE(kept_of(first), kept_of(again)); // shaped again after the cache was dropped
  Fixture changed("<body style='margin:0'><p id='t' style='width:300px'>the same words, the same font "
                  "and the same width <b>thrice</b></p></body>");
  changed.layout(800);
  // Compares the text, since a layout wrongly shared between the pages would read "twice" in both.
  EXPECT_STRNE(pango_layout_get_text(kept_of(again)), pango_layout_get_text(kept_of(changed)));
}

} // namespace
