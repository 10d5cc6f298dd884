// Form controls in inline content: the text each control writes and the control,
// colour, caret and bar runs over it. UPDATE_EXPECTATIONS=1 rewrites the dump.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../layout/form_controls.h"
#include "../../layout/layout_internal.h"
#include "fixture_style.h"
#include "qb_box.h"
#include "qb_form.h"
#include "qb_css.h"
#include "qb_layout.h"

namespace {

// Indexed directly by a run's kind, so the order here must match the order of the QB_RUN_ values:
// position 6 is the plain field, 17 the colour, 24 the selection. A kind added in the middle of
// the enumeration needs its name at the same place, or every later name in the dump is off by one.
const char *const kRunNames[] = {
    "bold",          "italic",        "monospace",   "underline", "overline",         "line-through",
    "field",         "field-focused", "button",      "checkbox",  "checkbox-checked", "radio",
    "radio-checked", "progress",      "meter",       "font-size", "font-weight",      "color",
    "font-family",   "background",    "superscript", "subscript", "small-caps",       "caret",
    "selection"};

// Inline text with its invisible characters made visible: NBSP as "·", U+2028 as "⏎".
std::string visible(const char *text)
{
  // Each replacement has as many bytes as the character it stands for (2 for NBSP, 3 for U+2028),
  // so a run's byte offsets fit the visible text as well as the raw one.
  std::string out;
  for (const char *p = text; *p;) {
    // strncmp stops at the terminating NUL, so a text that ends in the middle of one of these
    // sequences is not read past its end; its bytes are then copied one by one below.
    if (!strncmp(p, "\xC2\xA0", 2)) {
      out += "\xC2\xB7";
      p += 2;
    } else if (!strncmp(p, "\xE2\x80\xA8", 3)) {
      out += "\xE2\x8F\x8E";
      p += 3;
    } else {
      out += *p++;
    }
  }
  return out;
}

std::string element_label(const qb_node *e)
{
  // Runs that belong to no element print as "-", so the dump keeps the same columns for them.
  if (!e)
    return "-";
  const char *id = qb_element_get_attr(e, "id");
  return std::string(e->name) + (id ? "#" + std::string(id) : "");
}

// Writes one run as its name, its byte range as start+length, and then only the values that matter
// for its kind. Kinds without a branch of their own, such as caret, selection or background, show
// just the name and the range.
std::string describe_run(const qb_box_style_run &r)
{
  char line[256];
  std::string out = kRunNames[r.kind];
  snprintf(line, sizeof line, " %llu+%llu", (unsigned long long)r.start, (unsigned long long)r.length);
  out += line;
  // This relies on the control kinds standing next to each other in the enumeration, from the
  // plain field to the checked radio button. Progress and meter come right after them and are
  // handled apart, because they carry a value and a colour instead of a size.
  if (r.kind >= QB_RUN_FIELD && r.kind <= QB_RUN_RADIO_CHECKED) {
    snprintf(line, sizeof line, " native=%d w=%.1f h=%.1f", r.native_look, r.control_width, r.control_height);
    // Only the absence of a style is printed, so "unstyled" marks the exceptional run and ordinary
    // lines stay short.
    out += " " + element_label(r.element) + line + (r.style ? "" : " unstyled");
  } else if (r.kind == QB_RUN_PROGRESS || r.kind == QB_RUN_METER) {
    snprintf(line, sizeof line, " value=%.3f color=%08x", r.value, r.color);
    out += " " + element_label(r.element) + line;
  } else if (r.kind == QB_RUN_COLOR) {
    snprintf(line, sizeof line, " color=%08x", r.color);
    out += line;
  } else if (r.kind == QB_RUN_FONT_SIZE) {
    snprintf(line, sizeof line, " value=%.2f", r.value);
    out += line;
  } else if (r.kind == QB_RUN_FONT_WEIGHT) {
    out += " weight=" + std::to_string(r.weight);
  }
  return out;
}

// The box dump followed by the visible text and runs of every inline box.
std::string dump_with_runs(const qb_box *root)
{
  // The dump is a GString that the caller owns; its bytes are copied out first, then the string
  // and its buffer are freed together.
  GString *dump = qb_box_dump(root);
  std::string out(dump->str, dump->len);
  g_string_free(dump, TRUE);
  // An explicit stack walks the tree depth first, so a box is listed before its descendants and
  // the order of the output is stable from run to run.
  std::vector<const qb_box *> stack{root};
  while (!stack.empty()) {
    const qb_box *b = stack.back();
    stack.pop_back();
    if (b->kind == QB_BOX_INLINE && b->runs && b->runs->len > 0) {
      out += "\"" + visible(b->text) + "\"\n";
      for (guint i = 0; i < b->runs->len; i++)
        out += "  " + describe_run(g_array_index(b->runs, qb_box_style_run, i)) + "\n";
    }
    // The children are gathered in document order and pushed in reverse: the stack hands back the
    // last one pushed, so the first child is visited next.
    std::vector<const qb_box *> children;
    for (const qb_box *c = b->first_child; c; c = c->next_sibling)
      children.push_back(c);
    // Boxes that stand inside a line, such as a textarea with a block of its own, hang on the
    // inline box's items and not on its child links. Without this loop their text and runs would
    // be left out. Items without a box are skipped.
    for (guint i = 0; b->items && i < b->items->len; i++)
      if (const qb_box *item = g_array_index(b->items, qb_box_inline_item, i).child)
        children.push_back(item);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

TEST(FormControls, DumpMatchesExpectation)
{
  std::string html = read_test_file("fixtures/form_controls.html");
  // An empty string would mean that the fixture was not read; stopping here keeps
  // UPDATE_EXPECTATIONS from writing a dump of an empty page.
  ASSERT_FALSE(html.empty());
  Fixture f(html);
  // The selection has to be made before the layout, since the control's text is written while the
  // boxes are built.
  qb_form_set_file_selection(f.element("chosen-file"), "/home/ada/notes/report.pdf");
  f.layout(800, 600);
  std::string dump = dump_with_runs(f.root);
  const std::string expected_path = "expected/form_controls.txt";
  // With the variable set, the dump goes into the source tree and the test ends without comparing
  // anything, so a run in this mode says nothing about correctness. The difference in the
  // expectation file has to be read by a person.
  if (getenv("UPDATE_EXPECTATIONS")) {
    std::ofstream(std::string(QB_TEST_SOURCE_DIR) + "/" + expected_path) << dump;
    return;
  }
  EXPECT_EQ(read_test_file(expected_path), dump);
}

// Controls laid out alone in a paragraph, optionally with one focused and a caret.
struct Control {
  // The fixture owns the document and the styles that the boxes refer to. It outlives the box
  // tree: the destructor's body frees the root first, and members are destroyed only after that
  // body.
  Fixture f;
  qb_box *root = nullptr;
  // Points at the line that holds the control's text and runs. Like own_box it is borrowed from
  // the tree under root, so it and any run taken from it are dead after the next lay_out.
  const qb_box *inline_box = nullptr;
  const qb_box *own_box = nullptr; // the control's block, when it has one

  explicit Control(const std::string &body, const char *focus_id = nullptr, guint64 caret_start = 0,
                   guint64 caret_end = 0)
      : f("<!DOCTYPE html><body><p id=p>" + body + "</p>")
  {
    lay_out(focus_id, caret_start, caret_end);
  }
  ~Control() { qb_box_free(root); }

  // Builds the boxes anew from the current state of the document, so a test can change an
  // attribute or a file selection and lay out again. The caret arguments are offsets in the
  // control's value, not in the text shown.
  void lay_out(const char *focus_id = nullptr, guint64 caret_start = 0, guint64 caret_end = 0)
  {
    // On the call from the constructor root is still null, so qb_box_free has to accept null.
    qb_box_free(root);
    qb_css_set_viewport(800, 600);
    root = qb_layout_build(f.doc, f.styles, focus_id ? f.element(focus_id) : nullptr, caret_start, caret_end, nullptr,
                           800, nullptr);
    inline_box = own_box = nullptr;
    // The first inline child of the paragraph is taken as its line; the loop stops there, so later
    // lines of the paragraph are not looked at.
    for (const qb_box *c = qb_box_find_by_id(root, "p")->first_child; c && !inline_box; c = c->next_sibling)
      if (c->kind == QB_BOX_INLINE)
        inline_box = c;
    // A control in a box of its own keeps its runs in that box's line.
    if (inline_box && inline_box->items && inline_box->items->len > 0) {
      // Only the first item counts, so a test that needs own_box must put its control before any
      // other boxed content. From here on inline_box is the line inside the control, and text
      // around the control is no longer part of text().
      own_box = g_array_index(inline_box->items, qb_box_inline_item, 0).child;
      inline_box = own_box ? own_box->first_child : nullptr;
    }
  }

  // Gives an empty string when there is no line at all, so an expected "" does not show whether a
  // box was made.
  std::string text() const { return inline_box ? visible(inline_box->text) : ""; }
  // The first run of `kind`, or NULL.
  const qb_box_style_run *run(int kind) const
  {
    // The tests for null let a lookup on a page without a line or without runs end in NULL, which
    // the tests then report through ASSERT_NE.
    for (guint i = 0; inline_box && inline_box->runs && i < inline_box->runs->len; i++)
      if (g_array_index(inline_box->runs, qb_box_style_run, i).kind == kind)
        return &g_array_index(inline_box->runs, qb_box_style_run, i);
    return nullptr;
  }
  std::string run_text(int kind) const
  {
    const qb_box_style_run *r = run(kind);
    return r ? visible(std::string(inline_box->text + r->start, r->length).c_str()) : "<none>";
  }
};

// Returns middle dots, not real no-break spaces, because it is compared with text that has gone
// through visible().
std::string nbsp(int n)
{
  std::string s;
  for (int i = 0; i < n; i++)
    s += "\xC2\xB7";
  return s;
}

// A field writes one NBSP at each edge and fills up to its size with more. The size is held
// between 4 and 80 here: size=200 with "abc" gets 77 fillers, size=2 gets 1. Without a size it is
// 20, so "hint" gets 16.
TEST(FormControls, TextFieldShowsItsSizeOfTheValue)
{
  struct Case {
    // A focused field that is too narrow shows the end of its value ("efgh"), an unfocused one the
    // beginning ("abcd"). The size counts characters and not bytes: four two-byte letters fill
    // size=4.
    const char *html, *focus, *shown;
    int filler;
  } cases[] = {
      {"<input id=i size=4 value=abcdefgh>", nullptr, "abcd", 0},
      {"<input id=i size=4 value=abcdefgh>", "i", "efgh", 0},
      {"<input id=i size=200 value=abc>", nullptr, "abc", 77},
      {"<input id=i size=2 value=abc>", nullptr, "abc", 1},
      {"<input id=i size=4 value=\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9>", "i",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 0},
      {"<input id=i placeholder=hint>", "i", "hint", 16},
  };
  for (const Case &c : cases) {
    Control ctl(c.html, c.focus);
    // The last filler and the closing edge are the same character, so they are checked together as
    // filler + 1.
    EXPECT_EQ(ctl.text(), nbsp(1) + c.shown + nbsp(c.filler + 1)) << c.html << " focus " << (c.focus != nullptr);
  }
}

// Maps caret offsets in the value to byte offsets in the text shown. For "hello" with caret 2 that
// is 2 bytes of opening NBSP plus 2, so 4; caret 99 is cut to the value's length, 2 + 5 = 7.
TEST(FormControls, CaretAndSelectionOfFocusedFields)
{
  struct Case {
    const char *html;
    guint64 caret_start, caret_end;
    // Password characters show as 3 bytes each, so caret 3 lands at 2 + 9. In the size=4 field the
    // visible part begins at value offset 4: caret 6 becomes 2 + 2, and caret 1, left of that
    // part, is held at its start, 2.
    guint64 caret, selection_start, selection_length; // offsets in the inline text
  } cases[] = {
      // field start NBSP (2 bytes), then the shown text
      {"<input id=i value=hello>", 2, 2, 4, 0, 0},
      {"<input id=i value=hello>", 1, 4, 3, 3, 3},
      {"<input id=i value=hello>", 99, 99, 7, 0, 0},
      {"<input id=i type=password value=secret>", 3, 3, 2 + 9, 0, 0},
      {"<input id=i size=4 value=abcdefgh>", 6, 6, 2 + 2, 0, 0},
      {"<input id=i size=4 value=abcdefgh>", 1, 1, 2, 0, 0},
      // a textarea's own line starts with its text; the line feed is 3 bytes of U+2028
      {"<textarea id=i>ab\ncd</textarea>", 4, 5, 6, 6, 1},
  };
  for (const Case &c : cases) {
    Control ctl(c.html, "i", c.caret_start, c.caret_end);
    // With a selection there is still a caret run, placed at the selection's start: for 1 to 4 in
    // "hello" both begin at 3. In the textarea, value offset 4 becomes 2 + 3 + 1 = 6, because the
    // line feed grows from 1 byte to 3.
    const qb_box_style_run *caret = ctl.run(QB_RUN_CARET);
    ASSERT_NE(caret, nullptr) << c.html;
    EXPECT_EQ(caret->start, c.caret) << c.html << " " << c.caret_start;
    EXPECT_EQ(caret->length, 1u);
    const qb_box_style_run *sel = ctl.run(QB_RUN_SELECTION);
    // A missing selection run is read as 0+0, which is what the cases with a collapsed caret
    // expect.
    EXPECT_EQ(sel ? sel->start : 0, c.selection_start) << c.html << " " << c.caret_start;
    EXPECT_EQ(sel ? sel->length : 0, c.selection_length) << c.html << " " << c.caret_start;
    EXPECT_NE(ctl.run(QB_RUN_FIELD_FOCUSED), nullptr);
    // The focused kind replaces the plain one; a field does not carry both.
    EXPECT_EQ(ctl.run(QB_RUN_FIELD), nullptr);
  }
}

TEST(FormControls, UnfocusedFieldHasNoCaret)
{
  Control ctl("<input id=i value=hello> <input id=j value=other>", "j", 1, 1);
  const qb_box_style_run *caret = ctl.run(QB_RUN_CARET);
  ASSERT_NE(caret, nullptr);
  // Offset 1 in the first field would give 3, and no caret in "hello" can pass 7. The first field
  // alone takes 2 + 5 + 15 * 2 + 2 = 39 bytes, so a caret above 20 cannot belong to its text.
  EXPECT_GT(caret->start, 20u); // in the second field
  EXPECT_NE(ctl.run(QB_RUN_FIELD), nullptr);
}

// The default size of 20 leaves 16 fillers beside "abcd", and text-align decides on which side
// they go: 8 and 8 for center, all 16 before the text for right and end. The two edge characters
// stay in place in each case.
TEST(FormControls, FillerFollowsTextAlign)
{
  struct Case {
    const char *align;
    int before, after;
  } cases[] = {{"center", 8, 8}, {"right", 16, 0}, {"end", 16, 0}, {"left", 0, 16}, {"start", 0, 16}};
  for (const Case &c : cases) {
    Control ctl(std::string("<input value=abcd style='text-align:") + c.align + "'>");
    EXPECT_EQ(ctl.text(), nbsp(1 + c.before) + "abcd" + nbsp(c.after + 1)) << c.align;
  }
}

TEST(FormControls, FieldSeparationAndPadding)
{
  // Three NBSP keep the field apart from text before it on the same line; then come its edge, four
  // fillers and the other edge. After a line break, in the next check, the separation is dropped.
  EXPECT_EQ(Control("Name<input size=4>").text(), "Name" + nbsp(3 + 1 + 4 + 1));
  EXPECT_EQ(Control("Name<br><input size=4>").text(), "Name\xE2\x8F\x8E" + nbsp(1 + 4 + 1));
  // padding 12px at 16px: (12 - 4) / 4 = 2 extra no-break spaces
  EXPECT_EQ(Control("<input size=4 style='padding-left:12px'>").text(), nbsp(1 + 2 + 4 + 1));
  // The extra padding is capped: (500 - 4) / 4 would be 124 characters, but 12 are written.
  EXPECT_EQ(Control("<input size=4 style='padding-left:500px'>").text(), nbsp(1 + 12 + 4 + 1));
}

TEST(FormControls, InputKindsThatShowNothing)
{
  // Neither input leaves even the separating spaces of a field behind, so the letters around them
  // touch.
  EXPECT_EQ(Control("a<input type=hidden value=x><input type=bogus>b").text(), "ab");
}

// An image button draws no picture: it shows its alt text, else its value, else
// "Submit", as a button shows its label.
TEST(FormControls, ImageButtonShowsItsAltText)
{
  EXPECT_EQ(Control("<input type=image src=x.png alt=Go value=Send>").text(), "\u00b7Go\u00b7");
  EXPECT_EQ(Control("<input type=image src=x.png value=Send>").text(), "\u00b7Send\u00b7");
  // An empty alt counts like a missing one and the search goes on to the fallback label.
  EXPECT_EQ(Control("<input type=image src=x.png alt=''>").text(), "\u00b7Submit\u00b7");
}

// Colours in runs are packed as alpha, blue, green, red from the highest byte down, so #00ff80
// becomes 0xff80ff00. Of the forms tried, only the six-digit one is taken; a colour name and the
// three-digit form give opaque black.
TEST(FormControls, ColourSwatch)
{
  struct Case {
    const char *value;
    guint32 colour;
  } cases[] = {{"#ff0000", 0xff0000ffu}, {"#00ff80", 0xff80ff00u}, {"red", 0xff000000u}, {"#f00", 0xff000000u}};
  for (const Case &c : cases) {
    Control ctl(std::string("<input type=color value='") + c.value + "'>");
    const qb_box_style_run *swatch = ctl.run(QB_RUN_COLOR);
    ASSERT_NE(swatch, nullptr) << c.value;
    // The colour run covers the square alone, not the edges or the printed value; the swatch gets
    // its colour from this run.
    EXPECT_EQ(ctl.run_text(QB_RUN_COLOR), "\xE2\x96\xA0");
    EXPECT_EQ(swatch->color, c.colour) << c.value;
  }
  // Without a value the field still prints a full one, the black that the swatch shows.
  EXPECT_EQ(Control("<input type=color>").run_text(QB_RUN_FIELD),
            nbsp(1) + "\xE2\x96\xA0" + nbsp(1) + "#000000" + nbsp(1));
}

// The track has 11 cells, 0 to 10, and the knob takes the place of one. 50 of 100 falls on cell 5
// and 150 is held at cell 10, while the number beside the track is printed unclamped. An empty
// range (min equal to max) puts the knob at the end for value 3, and "nan" puts it at the start.
TEST(FormControls, RangeKnob)
{
  struct Case {
    const char *attrs;
    int knob;
    const char *printed;
  } cases[] = {
      {"value=150 min=0 max=100", 10, "150"}, {"", 5, "50"},           {"value=-5", 0, "-5"},
      {"value=3 min=2 max=2", 10, "3"},       {"value=nan", 0, "nan"},
  };
  for (const Case &c : cases) {
    Control ctl(std::string("<input type=range ") + c.attrs + ">");
    std::string expected = nbsp(1);
    for (int i = 0; i <= 10; i++)
      expected += i == c.knob ? "\xE2\x97\x8F" : "\xE2\x94\x80";
    // The space between the track and the number is an ordinary one; only the edges are NBSP.
    expected += std::string(" ") + c.printed + nbsp(1);
    EXPECT_EQ(ctl.run_text(QB_RUN_FIELD), expected) << c.attrs;
  }
}

TEST(FormControls, EmptyTextareaFiller)
{
  // With neither cols nor rows the filler is one unbroken stretch: 20 * 2 characters and one edge,
  // so 41.
  EXPECT_EQ(Control("<textarea></textarea>").text(), nbsp(41));
  // Once cols or rows is given, each row is written as a line of its own holding one NBSP, and the
  // closing edge follows the last. Three rows give two separators; rows=0 still gives one line,
  // and cols alone gives the default two.
  EXPECT_EQ(Control("<textarea rows=3></textarea>").text(),
            nbsp(1) + "\xE2\x8F\x8E" + nbsp(1) + "\xE2\x8F\x8E" + nbsp(2));
  EXPECT_EQ(Control("<textarea cols=5 rows=0></textarea>").text(), nbsp(2));
  EXPECT_EQ(Control("<textarea cols=5></textarea>").text(), nbsp(1) + "\xE2\x8F\x8E" + nbsp(2));
  // a focused empty textarea shows its filler, not the placeholder
  EXPECT_EQ(Control("<textarea id=t placeholder=hi></textarea>", "t").text(), nbsp(41));
  // The literal is split before the "b" because a hex escape takes in all hex digits that follow
  // it: \x8E directly followed by b would be read as one larger number.
  EXPECT_EQ(Control("<textarea placeholder='a\nb'></textarea>").text(), "a\xE2\x8F\x8E"
                                                                        "b" +
                                                                            nbsp(1));
}

TEST(FormControls, HugeRowsOnAnEmptyTextareaStayBounded)
{
  // The row count is capped at 1000, hence 999 separators. Without a bound the filler text would
  // grow with whatever number the page writes.
  Control ctl("<textarea rows=999999999999></textarea>");
  size_t separators = 0;
  // This searches the raw text, so it looks for U+2028 itself and not for the sign that visible()
  // puts in its place; the step of 3 skips the bytes of the match.
  for (const char *p = ctl.inline_box->text; (p = strstr(p, "\xE2\x80\xA8")); p += 3)
    separators++;
  EXPECT_EQ(separators, 999u);
}

// A textarea is font size * 0.5 * cols + 8 wide and font size * 1.3 * rows + 6 high, with 20
// columns and 2 rows when the attributes are missing or unusable. At 16 px that makes 168 by 47.6.
// A width from the style replaces the first formula and is used as it stands.
TEST(FormControls, TextareaSize)
{
  struct Case {
    const char *html;
    double width, height;         // of the control
    // The frame takes 3 px on each side, 6 in all: a control 168 wide leaves 162 for the content.
    // In the last case the style's 300 px is the width of the content itself, so both widths are
    // 300.
    double box_width, box_height; // content box of its block, inside the 3 px frame and padding
  } cases[] = {
      {"<textarea></textarea>", 16 * 0.5 * 20 + 8, 16 * 1.3 * 2 + 6, 16 * 0.5 * 20 + 2, 16 * 1.3 * 2},
      {"<textarea cols=10 rows=4></textarea>", 16 * 0.5 * 10 + 8, 16 * 1.3 * 4 + 6, 16 * 0.5 * 10 + 2, 16 * 1.3 * 4},
      {"<textarea cols=x rows=-2></textarea>", 16 * 0.5 * 20 + 8, 16 * 1.3 * 2 + 6, 16 * 0.5 * 20 + 2, 16 * 1.3 * 2},
      {"<textarea style='width:300px; font-size:20px' rows=1></textarea>", 300, 20 * 1.3 + 6, 300, 20 * 1.3},
  };
  for (const Case &c : cases) {
    Control ctl(c.html);
    const qb_box_style_run *field = ctl.run(QB_RUN_FIELD);
    ASSERT_NE(field, nullptr) << c.html;
    EXPECT_DOUBLE_EQ(field->control_width, c.width) << c.html;
    EXPECT_DOUBLE_EQ(field->control_height, c.height) << c.html;
    ASSERT_NE(ctl.own_box, nullptr) << c.html;
    EXPECT_NEAR(ctl.own_box->width, c.box_width, 0.01) << c.html;
    EXPECT_NEAR(ctl.own_box->height, c.box_height, 0.01) << c.html;
    // The text begins one frame width inside the block, so a frame drawn around the control does
    // not run over its first letter.
    EXPECT_DOUBLE_EQ(ctl.inline_box->x - ctl.own_box->x, 3) << c.html;
  }
}

TEST(FormControls, ListBoxAndDropDown)
{
  std::string ten;
  for (int i = 0; i < 10; i++)
    ten += "<option>o" + std::to_string(i) + "</option>";
  // With ten options and no size attribute the list box writes six lines, so a long list does not
  // stretch the page by its full length.
  Control list("<select multiple>" + ten + "</select>");
  std::string text = list.run_text(QB_RUN_FIELD);
  // Lines are counted as separators plus one, and the search continues behind each 3-byte sign.
  size_t lines = 1;
  for (size_t p = 0; (p = text.find("\xE2\x8F\x8E", p)) != std::string::npos; p += 3)
    lines++;
  EXPECT_EQ(lines, 6u);
  // A select of size 1 is a drop-down: it shows one option followed by a space and the arrow, and
  // the second option leaves no trace in the text.
  EXPECT_EQ(Control("<select size=1><option>a</option><option>b</option></select>").run_text(QB_RUN_FIELD),
            nbsp(1) + "a \xE2\x96\xBE" + nbsp(1));
  // the two spaces of an empty list box fold like any spaces of normal text
  EXPECT_EQ(Control("<select size=2></select>").run_text(QB_RUN_FIELD), nbsp(1) + " " + nbsp(1));
}

// The em width uses the control's own font size even though that is declared after it: 2em at 10px
// is 20. A percentage adds nothing to this number, so 50% gives 0 and calc(10px + 50%) gives 10. A
// width of 50px is raised to the minimum of 200.
TEST(FormControls, ControlWidthClampedByMinAndMax)
{
  struct Case {
    const char *style;
    double width;
  } cases[] = {
      {"min-width:200px; width:50px", 200}, {"min-width:200px; width:50px; max-width:100px", 100},
      {"width:2em; font-size:10px", 20},    {"width:50%", 0},
      {"width:calc(10px + 50%)", 10},
  };
  for (const Case &c : cases) {
    Control ctl(std::string("<input style='") + c.style + "'>");
    const qb_box_style_run *field = ctl.run(QB_RUN_FIELD);
    ASSERT_NE(field, nullptr) << c.style;
    EXPECT_DOUBLE_EQ(field->control_width, c.width) << c.style;
  }
}

// The native look ends when the page draws the control itself: with appearance none, a background,
// a visible border, a radius, a shadow or a gradient. A border of style none draws nothing and
// keeps it. The first two cases share class and style, yet the submit button loses the look and
// the checkbox keeps it.
TEST(FormControls, NativeLook)
{
  struct Case {
    const char *html;
    int kind, native;
  } cases[] = {
      {"<input type=submit class=b style='display:inline-block'>", QB_RUN_BUTTON, 0},
      {"<input type=checkbox class=b style='display:inline-block'>", QB_RUN_CHECKBOX, 1},
      {"<input type=submit>", QB_RUN_BUTTON, 1},
      {"<input style='appearance:none'>", QB_RUN_FIELD, 0},
      {"<input style='background-color:#fff'>", QB_RUN_FIELD, 0},
      {"<input style='border:1px solid red'>", QB_RUN_FIELD, 0},
      {"<input style='border:1px none red'>", QB_RUN_FIELD, 1},
      {"<input style='border-radius:4px'>", QB_RUN_FIELD, 0},
      {"<input style='box-shadow:0 0 2px red'>", QB_RUN_FIELD, 0},
      {"<input type=radio style='background-image:linear-gradient(red, blue)'>", QB_RUN_RADIO, 0},
  };
  for (const Case &c : cases) {
    Control ctl(c.html);
    const qb_box_style_run *r = ctl.run(c.kind);
    ASSERT_NE(r, nullptr) << c.html;
    EXPECT_EQ(r->native_look, c.native) << c.html;
  }
}

// Checks the least height a line needs for its controls. A native field without a height adds 18
// to its text line, 16 * 1.2 + 18 = 37.2; with a height of 30px it needs 30 + 8. In the case with
// two fields the 40 px font asks for 1.3 * 40 + 12 = 64, which outweighs the 38 from the height.
TEST(FormControls, NativeFieldsRaiseEveryLineOfTheirBox)
{
  struct Case {
    const char *html;
    // For styled fields the sum is line, padding and borders: 15 * 1.2 + 20 + 2 for the padded
    // input, 20 * 1.2 + 4 + 6 for the select. The submit button's 2px border has style none and
    // adds nothing.
    double line;
  } cases[] = {
      {"a <input> b", 16 * 1.2 + 18},
      {"a <input style='height:30px'> b", 30 + 8},
      // The first size run over the field decides: the field's own, not the larger span's.
      {"a <span style='font-size:30px'><input style='height:30px; font-size:10px'></span>", 30 + 8},
      {"<input style='height:30px; font-size:40px'> <span style='font-size:30px'><input></span>", 1.3 * 40 + 12},
      // No native look: the line takes the height the style gives the field, or its own.
      {"a <input style='appearance:none; height:50px'> b", 50},
      {"a <input style='appearance:none'> b", 16 * 1.2},
      // Without a height, a styled field is its text's line with its padding and borders.
      {"a <input style='padding:10px 12px; border:1px solid #ccc; font-size:15px'> b", 15 * 1.2 + 22},
      {"a <select style='padding:4px 0 6px; border:0; font-size:20px; background-color:#fff'></select> b",
       20 * 1.2 + 10},
      {"a <input type=submit style='padding:8px; border:2px none red; background-color:#00f'> b", 16 * 1.2 + 16},
  };
  for (const Case &c : cases) {
    // The block is 2000px wide so that every case stays on a single line; with a wrap, the box
    // height would no longer be the height of one line.
    Fixture f(std::string("<body style='margin:0'><div id='t' style='width:2000px; font-size:16px'>") + c.html +
              "</div></body>");
    f.layout(2400);
    qb_box *box = f.box("t")->first_child;
    ASSERT_NE(nullptr, box) << c.html;
    // The second argument is the plain line height of the surrounding 16 px text, the one the
    // result falls back on when no control asks for more.
    EXPECT_NEAR(c.line, qb::layout::control_line_height(box, 16 * 1.2), 1e-9) << c.html;
    // One line: drawn that tall, or taller where runs of other sizes stand out of it
    // around the baseline.
    EXPECT_GE(box->height + 1e-9, c.line) << c.html;
    EXPECT_LE(box->height, c.line + 10) << c.html;
  }
}

// A styled field in a box of its own (a flex item) has its padding and borders on that
// box: its text keeps the height of its line, not that line with them again.
TEST(FormControls, StyledFieldInABoxOfItsOwnCountsItsPaddingOnce)
{
  // The same styled input appears twice, once as a flex item and once in text, so that the two
  // ways of counting its edges can be compared.
  Fixture f("<body style='margin:0'><form style='display:flex'><input id=i style='padding:6px; font-size:16px; "
            "border:1px solid #999'></form><p id=p><input style='padding:6px; font-size:16px; "
            "border:1px solid #999'></p></body>");
  f.layout(800);
  qb_box *field = f.box("i");
  ASSERT_NE(nullptr, field);
  ASSERT_NE(nullptr, field->first_child);
  EXPECT_NEAR(16 * 1.2, field->first_child->height, 1);
  // Sides 0 and 2 are top and bottom: 6 + 6 of padding and 1 + 1 of border make the 14 used below.
  // The box's height is that of its content, so the edges are added to get the full 33.2.
  double edges = field->padding[0] + field->padding[2] + field->border[0] + field->border[2];
  EXPECT_NEAR(16 * 1.2 + 14, field->height + edges, 1);
  qb_box *line = f.box("p")->first_child;
  ASSERT_NE(nullptr, line);
  // Here the input has no box of its own, so the line itself has to grow by the 14 px.
  EXPECT_NEAR(16 * 1.2 + 14, line->height, 1) << "in text it is as tall as its line with them";
}

// The run lies over the text alone; edges and filler stay outside it. A placeholder is grey unless
// a ::placeholder rule gives a colour, and disabled turns both a value and a placeholder to
// another grey. Bytes run from alpha to red, so #102030 is 0xff302010.
TEST(FormControls, TextColourRuns)
{
  struct Case {
    const char *html;
    const char *coloured; // text under the colour run
    guint32 colour;
  } cases[] = {
      {"<input placeholder=hint>", "hint", 0xff757575u},
      {"<input placeholder=hint disabled>", "hint", 0xff828282u},
      {"<input value=v style='color:#102030'>", "v", 0xff302010u},
      {"<input value=v disabled>", "v", 0xff828282u},
      {"<style>input::placeholder{color:#ff0000}</style><input placeholder=hint>", "hint", 0xff0000ffu},
  };
  for (const Case &c : cases) {
    Control ctl(c.html);
    const qb_box_style_run *r = ctl.run(QB_RUN_COLOR);
    ASSERT_NE(r, nullptr) << c.html;
    EXPECT_EQ(ctl.run_text(QB_RUN_COLOR), c.coloured) << c.html;
    EXPECT_EQ(r->color, c.colour) << c.html;
  }
}

// Progress without a value reports -1, while a value that is no number reports 0. 30 with max=0
// comes out full, and -3 is held at 0. Progress carries colour 0; a meter picks its colour from
// where the value lies.
TEST(FormControls, ProgressAndMeter)
{
  struct Case {
    const char *html;
    int kind;
    // The value is a fraction of the range: 10 of 0 to 100 is 0.1. With the optimum 90 above high,
    // 80 lies in the best part and is green, 50 in the middle part is yellow, and 10, below low,
    // is red. A maximum below the minimum leaves no range and gives 1.
    double value;
    guint32 colour;
  } cases[] = {
      {"<progress></progress>", QB_RUN_PROGRESS, -1, 0},
      {"<progress value=30 max=0></progress>", QB_RUN_PROGRESS, 1, 0},
      {"<progress value=-3></progress>", QB_RUN_PROGRESS, 0, 0},
      {"<progress value=x max=4></progress>", QB_RUN_PROGRESS, 0, 0},
      {"<progress value=1 max=4></progress>", QB_RUN_PROGRESS, 0.25, 0},
      {"<meter value=0.9></meter>", QB_RUN_METER, 0.9, 0xff549d2eu},
      {"<meter min=0 max=100 low=30 high=70 optimum=90 value=10></meter>", QB_RUN_METER, 0.1, 0xff3c43c4u},
      {"<meter min=0 max=100 low=30 high=70 optimum=90 value=50></meter>", QB_RUN_METER, 0.5, 0xff1fa4d0u},
      {"<meter min=0 max=100 low=30 high=70 optimum=90 value=80></meter>", QB_RUN_METER, 0.8, 0xff549d2eu},
      {"<meter min=5 max=1 value=3></meter>", QB_RUN_METER, 1, 0xff549d2eu},
  };
  for (const Case &c : cases) {
    Control ctl(c.html);
    const qb_box_style_run *r = ctl.run(c.kind);
    ASSERT_NE(r, nullptr) << c.html;
    // The bar's length in the text is fixed at 12 characters; how much of it is filled comes only
    // from the run's value.
    EXPECT_EQ(ctl.run_text(c.kind), nbsp(12)) << c.html;
    EXPECT_DOUBLE_EQ(r->value, c.value) << c.html;
    EXPECT_EQ(r->color, c.colour) << c.html;
    EXPECT_NE(r->element, nullptr);
  }
}

// The whole attribute must be one finite number. White space around it is allowed, but a trailing
// letter, a second number, "nan", "inf" and an overflow such as 1e400 are refused, as are empty
// and blank values.
TEST(FormControls, NumberAttribute)
{
  struct Case {
    const char *value;
    int ok;
    double number;
  } cases[] = {
      {" 3 ", 1, 3}, {"+2", 1, 2},    {".5", 1, 0.5}, {"-1e3", 1, -1000}, {"3x", 0, 0},  {"", 0, 0},
      {"  ", 0, 0},  {"1e400", 0, 0}, {"nan", 0, 0},  {"inf", 0, 0},      {"1 2", 0, 0},
  };
  // This element belongs to no document, so the test has to free it; g_strdup gives it a name of
  // its own on the heap. The checks below are EXPECTs, which do not return early, so the free at
  // the end is reached.
  qb_node *e = qb_node_new_element(g_strdup("meter"));
  double out = -7;
  // Asked before any value is set, this covers the missing attribute, which is refused like a
  // malformed one.
  EXPECT_EQ(qb::layout::qb_layout_number_attr(e, "value", &out), 0);
  for (const Case &c : cases) {
    qb_element_set_attr(e, "value", c.value);
    // Cleared before each call, so a number from an earlier case cannot pass for the result of
    // this one.
    out = 0;
    EXPECT_EQ(qb::layout::qb_layout_number_attr(e, "value", &out), c.ok) << c.value;
    EXPECT_DOUBLE_EQ(out, c.number) << c.value;
  }
  qb_node_free(e);
}

TEST(FormControls, ButtonElementFallbacks)
{
  // A button without content borrows its label from its attributes: aria-label serves, and in the
  // next check title is taken before value.
  EXPECT_EQ(
      Control("<button style='display:inline;background-color:transparent;border-width:0' aria-label=Close></button>")
          .run_text(QB_RUN_BUTTON),
      nbsp(1) + "Close" + nbsp(1));
  EXPECT_EQ(
      Control("<button style='display:inline;background-color:transparent;border-width:0' title=T value=V></button>")
          .run_text(QB_RUN_BUTTON),
      nbsp(1) + "T" + nbsp(1));
  // With nothing to borrow, the button leaves no text at all, not even its edges.
  EXPECT_EQ(Control("a<button style='display:inline;background-color:transparent;border-width:0'></button>b").text(),
            "ab");
  // An empty button shows its ::before and ::after text before any attribute.
  EXPECT_EQ(Control("<style>#x::before{content:'\\2715'} #x::after{content:' shut'}</style>"
                    "<button id=x style='display:inline;background-color:transparent;border-width:0' "
                    "title=T></button>")
                .run_text(QB_RUN_BUTTON),
            nbsp(1) + "\u2715 shut" + nbsp(1));
}

// A button's label and a select's option take the control's text-transform.
TEST(FormControls, LabelsTakeTheControlsCase)
{
  struct Case {
    const char *html;
    int kind;
    const char *shown;
  } cases[] = {
      {"<input type=submit value='send it now' style='text-transform:uppercase'>", QB_RUN_BUTTON, "SEND IT NOW"},
      {"<input type=button value='send it' style='text-transform:capitalize'>", QB_RUN_BUTTON, "Send It"},
      {"<span style='text-transform:lowercase'><input type=reset></span>", QB_RUN_BUTTON, "reset"},
      {"<select style='text-transform:uppercase'><option>chile</select>", QB_RUN_FIELD, "CHILE \u25BE"},
  };
  // The edges and the drop-down arrow are added around the changed label. The reset case also
  // shows that the transform is inherited from the span and applies to the built-in label, not
  // only to text from the page.
  for (const Case &c : cases)
    EXPECT_EQ(Control(c.html).run_text(c.kind), nbsp(1) + c.shown + nbsp(1)) << c.html;
}

// The chosen file of a file input shows by its base name only; its full path is
// native state that no attribute and no serialisation of the element reveals.
TEST(FormControls, FileInputShowsBaseNameAndHidesThePath)
{
  const char *path = "/home/ada/private/tax-2026.pdf";
  Control ctl("<input type=file id=f name=upload>");
  // The button run ends after its closing edge; the file name or the note that there is none
  // follows as ordinary text after a plain space.
  EXPECT_EQ(ctl.text(), nbsp(1) + "Choose File" + nbsp(1) + " (no file chosen)");
  EXPECT_EQ(ctl.run_text(QB_RUN_BUTTON), nbsp(1) + "Choose File" + nbsp(1));

  qb_node *input = ctl.f.element("f");
  qb_form_set_file_selection(input, path);
  // The text is written during layout, so the new selection shows only after another one; this
  // also replaces the line that ctl.text() reads.
  ctl.lay_out();
  EXPECT_EQ(ctl.text(), nbsp(1) + "Choose File" + nbsp(1) + " tax-2026.pdf");
  EXPECT_EQ(ctl.run_text(QB_RUN_BUTTON), nbsp(1) + "Choose File" + nbsp(1));
  // The path is looked for in three places where a page could see it: each attribute, the
  // attribute under its old-style name, and the serialised document. The native getter must still
  // return it in full.
  for (const qb_attr *a = input->attrs; a; a = a->next)
    EXPECT_EQ(strstr(a->value, "ada"), nullptr) << a->name;
  EXPECT_EQ(qb_element_get_attr(input, "data-qb-file-path"), nullptr);
  // The caller owns the returned string and releases it with g_free.
  char *html = qb_node_outer_html(ctl.f.doc);
  EXPECT_EQ(strstr(html, "ada"), nullptr) << html;
  g_free(html);
  EXPECT_STREQ(qb_form_file_selection_path(input), path);

  // an attribute of that name set by the page chooses nothing
  qb_form_set_file_selection(input, nullptr);
  qb_element_set_attr(input, "data-qb-file-path", "/etc/passwd");
  ctl.lay_out();
  EXPECT_EQ(ctl.text(), nbsp(1) + "Choose File" + nbsp(1) + " (no file chosen)");
}

// A button's content sits in the middle of a button made taller than it, by its height,
// its min-height or a stretch in a flex or grid row.
TEST(FormControls, ButtonContentIsCentredInATallerButton)
{
  const char *pages[] = {
      "<button id=b style='display:block;height:60px'>Tall</button>",
      "<button id=b style='display:block;min-height:60px'>Tall</button>",
      "<div style='display:flex;height:60px'><button id=b>Stretched</button></div>",
      "<div style='display:grid;height:60px'><button id=b>Stretched</button></div>",
  };
  for (const char *page : pages) {
    Fixture f(std::string("<!DOCTYPE html><body style='margin:0;font:16px/20px sans-serif'>") + page);
    f.layout(800, 600);
    qb_box *b = f.box("b");
    ASSERT_TRUE(b && b->first_child) << page;
    const qb_box *text = b->first_child;
    // The box's y is its outer edge, margin included, so margin, border and padding on the top
    // side lead to the content box, whose height is b->height.
    double top = b->y + b->margin[0] + b->border[0] + b->padding[0];
    double above = text->y - top, below = top + b->height - (text->y + text->height);
    // Makes sure that there is spare room to share out. In a button no taller than its text, the
    // comparison of above and below would hold without any centring.
    EXPECT_GT(b->height, text->height + 10) << page;
    EXPECT_NEAR(above, below, 1) << page;
  }
}

// A checkbox or radio button of the native look is drawn at its own size: as a flex
// item (a label's row of box and text) it takes no padding or border of its style,
// unless the page draws it itself (appearance: none).
TEST(FormControls, CheckControlsTakeNoPaddingOrBorderOfTheirStyle)
{
  // All four inputs share one rule of 10px padding and 3px border. The text field shows that the
  // rule does apply to flex items, and the checkbox with appearance none that the exception rests
  // on the native look and not on the type.
  Fixture f("<!DOCTYPE html><style>input{padding:10px;border:3px solid}</style><body style='margin:0'>"
            "<div style='display:flex'><input type=checkbox id=c><input type=radio id=r>"
            "<input type=checkbox id=own style='appearance:none'><input id=t></div>");
  f.layout(800, 600);
  struct Case {
    const char *id;
    double padding, border;
  } cases[] = {{"c", 0, 0}, {"r", 0, 0}, {"own", 10, 3}, {"t", 10, 3}};
  for (const Case &c : cases) {
    qb_box *b = f.box(c.id);
    ASSERT_NE(b, nullptr) << c.id;
    for (int side = 0; side < 4; side++) {
      EXPECT_DOUBLE_EQ(c.padding, b->padding[side]) << c.id << " side " << side;
      EXPECT_DOUBLE_EQ(c.border, b->border[side]) << c.id << " side " << side;
    }
  }
}

} // namespace
