// Find in page: matches in one text, counts and ordinals over a page, and the
// steps forward and backward the find bar takes.
#include <gtest/gtest.h>

#include <string>

#include "fixture_style.h"
#include "qb_box.h"

namespace {

// The search goes on after the end of a match, so "aaaa" holds "aa" twice, not three times.
// Ignoring case folds ASCII letters only: "äPFEL" matches "äpfel", but "ÄPFEL" does not. Null text
// and a null or empty search count as 0.
TEST(FindText, CountsNonOverlappingMatches)
{
  struct Case {
    const char *text, *search;
    int case_sensitive, count;
  } cases[] = {
      {"aaaa", "aa", 1, 2},
      {"aaaaa", "aa", 0, 2},
      {"Apple apple APPLE", "apple", 0, 3},
      {"Apple apple APPLE", "apple", 1, 1},
      {"Apple apple APPLE", "APPLE", 0, 3},
      {"\xC3\x84pfel \xC3\xA4pfel", "\xC3\xA4pfel", 0, 1}, // Ä and ä differ beyond ASCII
      {"\xC3\x84PFEL", "\xC3\xA4pfel", 0, 0},
      {"\xC3\xA4PFEL", "\xC3\xA4pfel", 0, 1},
      {"ab", "abc", 0, 0},
      {"abc", "", 0, 0},
      {"abc", nullptr, 0, 0},
      {nullptr, "a", 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.count, qb_box_count_text_matches(c.text, c.search, c.case_sensitive))
        << (c.text ? c.text : "(null)") << " / " << (c.search ? c.search : "(null)") << " / " << c.case_sensitive;
}

// Five matches, then a box with three, then pieces that never match.
const char kPage[] = "<body style='margin:0'>"
                     "<p id='p1'>cat Cat</p><p id='p2'>CAT cat cat</p>"
                     "<p id='p3'>cat and cat and cAt</p>"
                     "<p id='split'>ca<span style='display:block'>t</span></p>"
                     "<p style='display:none'>cat</p>"
                     "<p id='none'>dog</p></body>";

// Steps from the block with this id to its first child, the inline box that carries the text,
// since matches are reported for text boxes and not for their blocks. Gives null when the id has
// no box.
qb_box *text_box(Fixture &f, const char *id)
{
  qb_box *block = f.box(id);
  return block ? block->first_child : nullptr;
}

// Ignoring case, the first three paragraphs give 2 + 3 + 3 = 8 matches; with case they give 1 + 2
// + 2 = 5. The word split over two boxes is not counted because each text is searched by itself,
// and the hidden paragraph has no box.
TEST(FindPage, CountsAndOrdinals)
{
  Fixture f(kPage);
  f.layout(800);
  EXPECT_EQ(8u, qb_box_count_matches(f.root, "cat", 0));
  EXPECT_EQ(5u, qb_box_count_matches(f.root, "cat", 1));
  EXPECT_EQ(0u, qb_box_count_matches(f.root, "word", 0));
  EXPECT_EQ(0u, qb_box_count_matches(f.root, "", 0));
  EXPECT_EQ(0u, qb_box_count_matches(nullptr, "cat", 0));

  qb_box *p3 = text_box(f, "p3");
  ASSERT_NE(nullptr, p3);
  ASSERT_EQ(QB_BOX_INLINE, p3->kind);
  EXPECT_EQ(1u, qb_box_match_ordinal(f.root, "cat", text_box(f, "p1"), 0));
  EXPECT_EQ(3u, qb_box_match_ordinal(f.root, "cat", text_box(f, "p2"), 0));
  // The ordinal is the 1-based number of the first match in the given box: 2 + 3 matches come
  // before p3, so it is 6, or 1 + 2 + 1 = 4 with case. 0 means that the box has no match to
  // number.
  EXPECT_EQ(6u, qb_box_match_ordinal(f.root, "cat", p3, 0));
  EXPECT_EQ(4u, qb_box_match_ordinal(f.root, "cat", p3, 1));
  EXPECT_EQ(0u, qb_box_match_ordinal(f.root, "cat", text_box(f, "none"), 0));
  EXPECT_EQ(0u, qb_box_match_ordinal(f.root, "cat", f.box("p3"), 0)); // a block, not text
  EXPECT_EQ(0u, qb_box_match_ordinal(f.root, "cat", nullptr, 0));
  // The same page laid out twice gives equal texts in different boxes, so this shows that the box
  // is found by its pointer and not by its content.
  Fixture other(kPage);
  other.layout(800);
  EXPECT_EQ(0u, qb_box_match_ordinal(f.root, "cat", text_box(other, "p3"), 0)); // not in this tree
}

TEST(FindPage, StepsForwardAndBackward)
{
  Fixture f("<body style='margin:0'><div style='position:relative'>"
            "<p id='a' style='margin:0'>cat</p><div style='height:300px'></div><p id='b' style='margin:0'>cat</p>"
            "<div style='display:flex'><div id='l'>cat</div><div id='r'>cat</div></div>"
            "<div id='abs' style='position:absolute; top:100px'>cat</div></div></body>");
  f.layout(800);
  qb_box *a = text_box(f, "a"), *b = text_box(f, "b"), *l = text_box(f, "l"), *r = text_box(f, "r");
  qb_box *abs = text_box(f, "abs");
  ASSERT_TRUE(a && b && l && r && abs);
  // The steps below depend on this geometry: l and r share a top, and abs comes last in the tree
  // although it lies above b.
  ASSERT_EQ(l->y, r->y);
  ASSERT_LT(abs->y, b->y);

  // Only tops strictly greater than the given position count, so the search starts from -1 to
  // include a box at 0.
  EXPECT_EQ(a, qb_box_first_match_below(f.root, "cat", 0, -1));
  EXPECT_EQ(b, qb_box_first_match_below(f.root, "cat", 0, a->y)); // tree order, not the nearer abs
  EXPECT_EQ(l, qb_box_first_match_below(f.root, "cat", 0, b->y));
  // Since equal tops are passed over, stepping on from l finds nothing more: r has the same top,
  // and abs lies higher up.
  EXPECT_EQ(nullptr, qb_box_first_match_below(f.root, "cat", 0, r->y)); // the find bar wraps to -1

  // Backward, the greatest top strictly less than the limit wins, wherever the box is in the tree.
  // Starting from G_MAXDOUBLE, l and r tie at the bottom and l is taken; from b the step goes to
  // abs, and from abs to a.
  EXPECT_EQ(l, qb_box_first_match_above(f.root, "CAT", 0, G_MAXDOUBLE)); // equal tops: the earlier
  EXPECT_EQ(abs, qb_box_first_match_above(f.root, "cat", 0, b->y));
  EXPECT_EQ(a, qb_box_first_match_above(f.root, "cat", 0, abs->y));
  EXPECT_EQ(nullptr, qb_box_first_match_above(f.root, "cat", 0, a->y));
  EXPECT_EQ(nullptr, qb_box_first_match_above(f.root, "CAT", 1, G_MAXDOUBLE));
  EXPECT_EQ(nullptr, qb_box_first_match_below(nullptr, "cat", 0, -1));
  EXPECT_EQ(nullptr, qb_box_first_match_above(f.root, "", 0, G_MAXDOUBLE));
}

} // namespace
