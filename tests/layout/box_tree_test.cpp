// The box record, its pool, the dump format and the lookups over a tree.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "fixture_style.h"
#include "qb_box.h"
#include "qb_layout.h"

namespace {

// Takes a copy of the dump so that the GString can be freed here. A null box gives an empty
// string.
std::string dump_of(const qb_box *box)
{
  GString *s = qb_box_dump(box);
  std::string text(s->str, s->len);
  g_string_free(s, TRUE);
  return text;
}

// Freeing null is accepted, and freeing a box also returns its children to the pool. The fields
// set here are ones a reused box could leak: text, width, children, and colspan, whose cleared
// value is 1 rather than 0.
TEST(BoxPool, RecycledBoxesComeBackCleared)
{
  qb_box_free(nullptr);
  qb_box *box = qb_box_alloc(QB_BOX_INLINE);
  box->text = g_strdup("stale");
  box->width = 42;
  box->colspan = 7;
  qb_box_append_child(box, qb_box_alloc(QB_BOX_BLOCK));
  // Counted after both allocations, because an allocation may itself take a box out of the pool.
  // Freeing the parent and its one child then adds exactly 2, whatever earlier tests left there.
  guint before = qb_box_pool_count();
  qb_box_free(box);
  EXPECT_EQ(before + 2, qb_box_pool_count());
  qb_box *again = qb_box_alloc(QB_BOX_TABLE);
  EXPECT_EQ(QB_BOX_TABLE, again->kind);
  EXPECT_EQ(nullptr, again->text);
  EXPECT_EQ(nullptr, again->first_child);
  EXPECT_EQ(0, again->width);
  EXPECT_EQ(1, again->colspan);
  EXPECT_EQ(1, again->rowspan);
  qb_box_free(again);
}

// Each box is the only child of the one before, so the tree is 100000 levels deep and freeing it
// with one call per level could exhaust the stack. The image at the bottom hangs only from the
// item array of its inline box, not from a child link.
TEST(BoxPool, ReleasesItemBoxesAndDeepTreesWithoutRecursion)
{
  qb_box *root = qb_box_alloc(QB_BOX_BLOCK);
  qb_box *cur = root;
  for (int i = 0; i < 100000; i++) {
    qb_box *child = qb_box_alloc(QB_BOX_BLOCK);
    qb_box_append_child(cur, child);
    cur = child;
  }
  qb_box *inl = qb_box_alloc(QB_BOX_INLINE);
  inl->items = g_array_new(FALSE, TRUE, sizeof(qb_box_inline_item));
  qb_box_inline_item item{0, qb_box_alloc(QB_BOX_IMAGE)};
  g_array_append_val(inl->items, item);
  qb_box_append_child(cur, inl);
  qb_box_free(root);
  // The tree holds 100003 boxes: the root, 100000 nested blocks, the inline box and its image.
  // That is far more than the 16384 the pool keeps.
  EXPECT_EQ(16384u, qb_box_pool_count()); // the pool is full, the rest went back to the allocator
}

// Numbers are rounded, not truncated: 350.4 prints as 350 and -2.6 as -3. Tabs and newlines in
// text become spaces so that a box stays on one line, while a quote is printed unescaped. Null
// text leaves the text field out, but empty text prints text="".
TEST(BoxDump, LineFormat)
{
  EXPECT_STREQ("?", qb_box_kind_name(9));
  EXPECT_STREQ("?", qb_box_kind_name(-1));
  EXPECT_STREQ("video", qb_box_kind_name(8));
  EXPECT_EQ("", dump_of(nullptr));

  qb_box *root = qb_box_alloc(QB_BOX_BLOCK);
  root->width = 1000;
  root->height = 350.4;
  qb_box *mid = qb_box_alloc(QB_BOX_BLOCK);
  mid->margin[3] = -2.6;
  qb_box_append_child(root, mid);
  qb_box *hello = qb_box_alloc(QB_BOX_INLINE);
  hello->text = g_strdup("Hel\"lo\tyou\nthere");
  qb_box_append_child(mid, hello);
  qb_box *null_text = qb_box_alloc(QB_BOX_INLINE);
  qb_box_append_child(mid, null_text);
  qb_box *empty = qb_box_alloc(QB_BOX_INLINE);
  empty->text = g_strdup("");
  qb_box_append_child(mid, empty);
  qb_box *odd = qb_box_alloc(QB_BOX_INLINE);
  // A kind outside the known range must still dump, as "?", and not break the walk over its
  // siblings.
  odd->kind = qb_box_kind(9);
  qb_box_append_child(mid, odd);
  EXPECT_EQ("[block (anon)] x=0 y=0 w=1000 h=350 m=0/0/0/0 p=0/0/0/0\n"
            "  [block (anon)] x=0 y=0 w=0 h=0 m=0/0/0/-3 p=0/0/0/0\n"
            "    [inline (anon)] x=0 y=0 w=0 h=0 m=0/0/0/0 p=0/0/0/0 text=\"Hel\"lo you there\"\n"
            "    [inline (anon)] x=0 y=0 w=0 h=0 m=0/0/0/0 p=0/0/0/0\n"
            "    [inline (anon)] x=0 y=0 w=0 h=0 m=0/0/0/0 p=0/0/0/0 text=\"\"\n"
            "    [? (anon)] x=0 y=0 w=0 h=0 m=0/0/0/0 p=0/0/0/0\n",
            dump_of(root));
  qb_box_free(root);
}

// The limit is inclusive: 60 bytes print whole, while 61 print as the first 60 followed by an
// ellipsis, which is the three UTF-8 bytes E2 80 A6.
TEST(BoxDump, TextIsCutAfterSixtyBytes)
{
  qb_box *box = qb_box_alloc(QB_BOX_INLINE);
  box->text = g_strnfill(60, 'a');
  EXPECT_NE(std::string::npos, dump_of(box).find("text=\"" + std::string(60, 'a') + "\"\n"));
  // The old string is released before its pointer is overwritten, as nothing else refers to it.
  g_free(box->text);
  box->text = g_strnfill(61, 'a');
  EXPECT_NE(std::string::npos, dump_of(box).find("text=\"" + std::string(60, 'a') + "\xE2\x80\xA6\"\n"));
  qb_box_free(box);
}

TEST(BoxLookups, IdNameExtentAndCollections)
{
  Fixture f("<body style='margin:0'><div id='dup' style='height:10px'></div><p id='dup'>x</p>"
            "<a name='anchor' href='#'>link</a><span name='nope'>s</span>"
            "<div id='gone' style='display:none'></div>"
            "<div style='margin-left:-50px; width:900px; height:20px'></div>"
            "<img src='a.png' width='30' height='20'>"
            "<span style='display:inline-block; border:1px solid'><img id='inner' src='b.png'></span>"
            "<video width='10' height='10'></video></body>");
  f.layout(800);
  // Two elements share this id, and the lookup returns the first in tree order, the div and not
  // the p.
  qb_box *dup = qb_box_find_by_id(f.root, "dup");
  ASSERT_NE(nullptr, dup);
  EXPECT_STREQ("div", dup->node->name);
  // An element with display:none has no box, so its id finds nothing. The next lookup fails for
  // another reason: "anchor" is a name, not an id.
  EXPECT_EQ(nullptr, qb_box_find_by_id(f.root, "gone"));
  EXPECT_EQ(nullptr, qb_box_find_by_id(f.root, "anchor"));
  EXPECT_EQ(nullptr, qb_box_find_by_id(f.root, "inner")); // boxes of atomic inlines are not in the child walk
  EXPECT_EQ(nullptr, qb_box_find_by_id_or_name(f.root, "nope"));
  EXPECT_EQ(nullptr, qb_box_find_by_id(nullptr, "dup"));
  double w = 0, h = 0;
  qb_box_content_extent(f.root, &w, &h);
  // The extent is the furthest right edge, not the widest box: the 900px div starts at -50, so it
  // ends at 850, beyond the 800px page.
  EXPECT_EQ(850, w);
  EXPECT_GT(h, 30);
  // The array has no free function, so it only borrows the boxes. Freeing it leaves them to the
  // fixture.
  GPtrArray *images = g_ptr_array_new();
  qb_layout_collect_images(f.root, images);
  EXPECT_EQ(2u, images->len); // the image inside the inline-block is found through the item array
  g_ptr_array_free(images, TRUE);
  GPtrArray *videos = g_ptr_array_new();
  qb_layout_collect_videos(f.root, videos);
  EXPECT_EQ(1u, videos->len);
  g_ptr_array_free(videos, TRUE);
}

// The right edge is -100 + 40 = -60 and the bottom edge -50 + 10 = -40. Both lie before the
// origin, so the extent stays at 0 instead of going negative. The outputs start at 1 to show that
// they are written.
TEST(BoxLookups, ExtentOfContentLeftOfTheOriginIsZero)
{
  qb_box *box = qb_box_alloc(QB_BOX_BLOCK);
  box->x = -100;
  box->y = -50;
  box->width = 40;
  box->height = 10;
  double w = 1, h = 1;
  qb_box_content_extent(box, &w, &h);
  EXPECT_EQ(0, w);
  EXPECT_EQ(0, h);
  // A null box has no extent, and a caller that wants only one of the two values may pass null for
  // the other.
  qb_box_content_extent(nullptr, &w, nullptr);
  EXPECT_EQ(0, w);
  qb_box_free(box);
}

} // namespace
