// Inline boxes: the text, runs, links and items that construction records for
// a run of inline content, and the construction rules that decide the runs.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "fixture_style.h"
#include "qb_box.h"
#include "qb_dom_state.h"
#include "qb_layout.h"

namespace {

// The first inline box below the element's box.
qb_box *inline_of(Fixture &f, const char *id)
{
  qb_box *box = f.box(id);
  if (!box)
    return nullptr;
  for (qb_box *c = box->first_child; c; c = c->next_sibling)
    if (c->kind == QB_BOX_INLINE)
      return c;
  return nullptr;
}

int count_runs(const qb_box *box, int kind)
{
  int n = 0;
  for (guint i = 0; box->runs && i < box->runs->len; i++)
    if (g_array_index(box->runs, qb_box_style_run, i).kind == kind)
      n++;
  return n;
}

// The first run of a kind that starts at `start`, or nullptr.
const qb_box_style_run *run_at(const qb_box *box, int kind, guint64 start)
{
  for (guint i = 0; box->runs && i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if (run.kind == kind && run.start == start)
      return &run;
  }
  return nullptr;
}

TEST(InlineConstruction, WhiteSpaceModes)
{
  struct Case {
    const char *style, *html, *text;
  } cases[] = {
      {"", "  a \n\t b  ", "a b"},
      // Kept line feeds end lines as a br does.
      {"white-space:pre-line", "a  \n   b",
       "a \xE2\x80\xA8"
       "b"},
      {"white-space:pre", "a  b \n c", "a  b \xE2\x80\xA8 c"},
      {"white-space:unknown-thing", "x  y", "x y"},
  };
  for (const Case &c : cases) {
    Fixture f(std::string("<div id='t' style='") + c.style + "'>" + c.html + "</div>");
    f.layout(800);
    qb_box *box = inline_of(f, "t");
    ASSERT_NE(nullptr, box) << c.style;
    EXPECT_STREQ(c.text, box->text) << c.style;
  }
}

std::string repeated(const char *piece, int times)
{
  std::string out;
  for (int i = 0; i < times; i++)
    out += piece;
  return out;
}

TEST(InlineConstruction, CombiningMarksPastThirtyInARowAreDropped)
{
  Fixture f("<div id='t'>a" + repeated("\xCC\x81", 40) + "b" + repeated("\xCC\x81", 30) + " <i>c</i></div>");
  f.layout(800);
  qb_box *box = inline_of(f, "t");
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("a" + repeated("\xCC\x81", 30) + "b" + repeated("\xCC\x81", 30) + " c", std::string(box->text));
  // Runs after the dropped marks still cover their own text.
  const qb_box_style_run *italic = run_at(box, QB_RUN_ITALIC, strlen(box->text) - 1);
  ASSERT_NE(nullptr, italic);
  EXPECT_EQ(1u, italic->length);
}

TEST(InlineConstruction, TabsPastAThousandInALineBecomeSpaces)
{
  Fixture f("<pre id='t'>" + repeated("\t", 1003) + "x\n\ty\xE2\x80\xA8\tz</pre>");
  f.layout(800);
  qb_box *box = inline_of(f, "t");
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(repeated("\t", 1000) + "   x\xE2\x80\xA8\ty\xE2\x80\xA8\tz", std::string(box->text));
}

TEST(InlineConstruction, NodesWithoutBoxesDoNotEndARun)
{
  Fixture f("<div id='t'>a <!-- x --> b <span style='display:none'>no</span> c <script>x</script> d</div>");
  f.layout(800);
  qb_box *box = f.box("t");
  ASSERT_NE(nullptr, box->first_child);
  EXPECT_EQ(nullptr, box->first_child->next_sibling);
  EXPECT_STREQ("a b c d", box->first_child->text);
}

TEST(InlineConstruction, AbsoluteElementInsideInlineIsPlaced)
{
  Fixture f("<body style='margin:0'><div id='cb' style='position:relative; margin-top:30px'><p>x <span>y <b id='abs' "
            "style='position:absolute; left:7px; top:3px; width:5px; height:5px'>z</b></span></p></div>");
  f.layout(800);
  qb_box *abs = f.box("abs");
  ASSERT_NE(nullptr, abs);
  EXPECT_EQ(7, abs->x);
  EXPECT_EQ(33, abs->y);
  EXPECT_NE(std::string::npos, f.layout(800).find("text=\"x y\""));
}

TEST(InlineConstruction, StyleRunsAndLinks)
{
  Fixture f("<div id='t'><b>one <strong>two <b>three</b></strong></b> <a href='/u' target='_top'>go</a> "
            "<span style='font-size:20px; color:#ff0000'>big</span> x<sup>2</sup> <i>it</i></div>");
  f.layout(800);
  qb_box *box = inline_of(f, "t");
  ASSERT_NE(nullptr, box);
  EXPECT_STREQ("one two three go big x2 it", box->text);
  // b has a numeric weight from the built-in sheet: a weight run, no bold run.
  EXPECT_EQ(0, count_runs(box, QB_RUN_BOLD));
  const qb_box_style_run *weight = run_at(box, QB_RUN_FONT_WEIGHT, 0);
  ASSERT_NE(nullptr, weight);
  EXPECT_EQ(700, weight->weight);
  EXPECT_EQ(13u, weight->length);
  const qb_box_style_run *size = run_at(box, QB_RUN_FONT_SIZE, 17);
  ASSERT_NE(nullptr, size);
  EXPECT_EQ(20, size->value);
  EXPECT_EQ(3u, size->length);
  const qb_box_style_run *color = run_at(box, QB_RUN_COLOR, 17);
  ASSERT_NE(nullptr, color);
  EXPECT_EQ(0xff0000ffu, color->color);
  EXPECT_NE(nullptr, run_at(box, QB_RUN_SUPERSCRIPT, 22));
  EXPECT_NE(nullptr, run_at(box, QB_RUN_ITALIC, 24));
  ASSERT_NE(nullptr, box->links);
  ASSERT_EQ(1u, box->links->len);
  const auto &link = g_array_index(box->links, qb_box_link, 0);
  EXPECT_EQ(14u, link.start);
  EXPECT_EQ(2u, link.length);
  EXPECT_STREQ("/u", link.href);
  EXPECT_STREQ("_top", link.target);
}

TEST(InlineConstruction, RunsThatRepeatTheFontAndColourAroundThemAreLeftOut)
{
  Fixture f("<div id='t' style='color:#0000ff; font-size:20px; font-family:serif'>a <span>b</span> "
            "<span style='color:#ff0000'>c <span style='color:#0000ff'>d</span> e</span> "
            "<span style='font-size:20px; font-family:serif'>f</span> <span style='font-size:10px'>g</span> "
            "<span style='visibility:hidden'>h</span></div>");
  f.layout(800);
  qb_box *box = inline_of(f, "t");
  ASSERT_NE(nullptr, box);
  ASSERT_STREQ("a b c d e f g h", box->text);
  // Only the red span, the blue one inside it, the smaller font and the hidden text make runs.
  EXPECT_EQ(3, count_runs(box, QB_RUN_COLOR));
  const qb_box_style_run *red = run_at(box, QB_RUN_COLOR, 4);
  ASSERT_NE(nullptr, red);
  EXPECT_EQ(0xff0000ffu, red->color);
  ASSERT_NE(nullptr, run_at(box, QB_RUN_COLOR, 6));
  EXPECT_EQ(0xffff0000u, run_at(box, QB_RUN_COLOR, 6)->color);
  ASSERT_NE(nullptr, run_at(box, QB_RUN_COLOR, 14));
  EXPECT_EQ(0u, run_at(box, QB_RUN_COLOR, 14)->color >> 24);
  EXPECT_EQ(1, count_runs(box, QB_RUN_FONT_SIZE));
  ASSERT_NE(nullptr, run_at(box, QB_RUN_FONT_SIZE, 12));
  EXPECT_EQ(0, count_runs(box, QB_RUN_FONT_FAMILY));
  EXPECT_EQ(0, count_runs(box, QB_RUN_FONT_WEIGHT));
}

TEST(InlineConstruction, QuotesBreaksAndMarginSpaces)
{
  Fixture f("<div id='t'><q>a <q>b</q></q>|<span style='margin-left:3px'>m</span>|"
            "<span style='margin-left:2.5px'>n</span><br>o<wbr>p</div>");
  f.layout(800);
  qb_box *box = inline_of(f, "t");
  ASSERT_NE(nullptr, box);
  EXPECT_STREQ("\xE2\x80\x9C"
               "a \xE2\x80\x98"
               "b\xE2\x80\x99\xE2\x80\x9D| m|n\xE2\x80\xA8o\xE2\x80\x8Bp",
               box->text);
}

TEST(InlineConstruction, ConstructionRules)
{
  Fixture f("<div id='t'><span id='s'>inline <div>block inside</div></span>"
            "<span id='n'><i style='display:none'><div>x</div></i>tail</span>"
            "<div class='a md:hidden'>hidden</div><div class=':hidden'>kept</div>"
            "<details id='d'><summary>sum</summary><p>body</p></details></div>");
  f.layout(800);
  EXPECT_NE(nullptr, f.box("s")); // a span holding a div becomes a block box
  EXPECT_NE(nullptr, f.box("n")); // a display-none child holding a block still counts
  std::string dump = f.layout(800);
  EXPECT_EQ(std::string::npos, dump.find("\"hidden\""));
  EXPECT_NE(std::string::npos, dump.find("\"kept\""));
  EXPECT_NE(std::string::npos, dump.find("\xE2\x96\xB8 sum"));
  EXPECT_EQ(std::string::npos, dump.find("\"body\""));
}

// The parser keeps a page within the depth that box construction reaches: text
// written below more levels than that is laid out all the same.
TEST(InlineConstruction, DeeplyNestedMarkupIsLaidOutWhole)
{
  std::string html = "<body>";
  for (int i = 0; i < 700; i++)
    html += "<div>";
  html += "deep";
  Fixture f(html);
  std::string dump = f.layout(800);
  EXPECT_NE(std::string::npos, dump.find("deep"));
}

TEST(InlineConstruction, TextTransforms)
{
  Fixture f("<div id='c' style='text-transform:capitalize'>foo-bar baz/qux</div>"
            "<div id='u' style='text-transform:uppercase'>stra\xC3\x9F"
            "e</div>");
  f.layout(800);
  EXPECT_STREQ("Foo-Bar Baz/Qux", inline_of(f, "c")->text);
  EXPECT_STREQ("STRASSE", inline_of(f, "u")->text);
}

} // namespace

namespace {

TEST(Construction, SlotsTakeTheirAssignedChildren)
{
  Fixture f(
      "<div id='host'><span slot='a'>light a</span>"
      "<div id='sr' style='display:contents'><slot name='a' id='named'>fallback a</slot>"
      "<slot id='default'>fallback d</slot><slot name='none' id='empty' style='display:block'>fallback e</slot></div>"
      "loose text</div>");
  qb_node_mark_shadow_root(f.element("sr"), FALSE); // as attachShadow does
  f.layout(800);
  qb_box *named = f.box("named");
  ASSERT_NE(nullptr, named);
  ASSERT_NE(nullptr, named->first_child);
  EXPECT_STREQ("light a", named->first_child->text);
  qb_box *def = f.box("default");
  ASSERT_NE(nullptr, def);
  EXPECT_STREQ("loose text", def->first_child->text);
  qb_box *empty = f.box("empty"); // nothing assigned: the fallback content shows
  ASSERT_NE(nullptr, empty);
  EXPECT_STREQ("fallback e", empty->first_child->text);
  EXPECT_EQ(std::string::npos, f.layout(800).find("fallback a"));
}

} // namespace

namespace {

std::string texts_below(const qb_box *box)
{
  std::string out = box->kind == QB_BOX_INLINE && box->text ? box->text : "";
  for (const qb_box *c = box->first_child; c; c = c->next_sibling)
    out += texts_below(c);
  return out;
}

// An inline flex or grid container that needs a box of its own (a border, a
// background) is an atomic inline of the line, with its content; it was chosen as one
// but built as none, and vanished with everything in it.
TEST(InlineConstruction, DecoratedInlineFlexAndGridKeepTheirBoxAndContent)
{
  for (const char *display : {"inline-flex", "inline-grid", "inline-block"}) {
    SCOPED_TRACE(display);
    std::string html = std::string("<div id=line>before <span id=x style='border:1px solid; display:") + display +
                       "'><b>one</b><b>two</b></span> after</div>";
    Fixture f(html);
    std::string dump = f.layout(800);
    qb_box *line = inline_of(f, "line");
    ASSERT_NE(nullptr, line);
    ASSERT_TRUE(line->items && line->items->len == 1) << dump;
    const qb_box *item = g_array_index(line->items, qb_box_inline_item, 0).child;
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(f.element("x"), item->node);
    EXPECT_GT(item->width, 0);
    EXPECT_EQ("onetwo", texts_below(item));
  }
}

// An inline flex container lays its children out as items even without a border or
// a background: a column stacks them, a gap parts them. Its children were written
// into the line as text, side by side and touching.
TEST(InlineConstruction, PlainInlineFlexLaysOutItsItems)
{
  Fixture f("<div id=line style='font:20px/24px monospace'>a <span id=col style='display:inline-flex; "
            "flex-direction:column'><b id=top>one</b><b id=bottom>two</b></span> <span style='display:inline-flex; "
            "gap:10px'><b id=left>x</b><b id=right>y</b></span></div>");
  std::string dump = f.layout(800);
  qb_box *line = inline_of(f, "line");
  ASSERT_NE(nullptr, line);
  ASSERT_TRUE(line->items && line->items->len == 2) << dump;
  const qb_box *column = g_array_index(line->items, qb_box_inline_item, 0).child;
  const qb_box *row = g_array_index(line->items, qb_box_inline_item, 1).child;
  ASSERT_TRUE(column && row && column->first_child && column->first_child->next_sibling);
  ASSERT_TRUE(row->first_child && row->first_child->next_sibling);
  const qb_box *top = column->first_child, *bottom = top->next_sibling;
  EXPECT_NEAR(top->y + 24, bottom->y, 1) << "stacked";
  EXPECT_NEAR(top->x, bottom->x, 0.5);
  const qb_box *left = row->first_child, *right = left->next_sibling;
  EXPECT_NEAR(left->x + left->width + 10, right->x, 1) << "parted by the gap";
}

// An inline-block with a transform and nothing else keeps a box of its own, which the
// transform turns: it was written into the line as plain text and never turned.
TEST(InlineConstruction, TransformedInlineBlockKeepsItsBox)
{
  for (const char *tag : {"span", "a"}) {
    SCOPED_TRACE(tag);
    Fixture f(std::string("<div id=line>Open <") + tag +
              " id=x style='display:inline-block; transform:rotate(90deg)'>" + "&gt;</" + tag + "></div>");
    std::string dump = f.layout(800);
    qb_box *line = inline_of(f, "line");
    ASSERT_NE(nullptr, line);
    ASSERT_TRUE(line->items && line->items->len == 1) << dump;
    EXPECT_EQ(f.element("x"), g_array_index(line->items, qb_box_inline_item, 0).child->node);
  }
}

} // namespace
