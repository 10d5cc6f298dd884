// The form control under a point: control runs of an inline box matched by
// glyph and by the band around a control, atomic items, and control boxes.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "fixture_style.h"
#include "qb_box.h"
#include "qb_inline_text.h"

namespace {

const char kNbsp[] = "\xC2\xA0";
const char kCheckbox[] = "\xE2\x98\x90";

// One line of text with controls, built by hand over the elements of a page:
// "Name", three NBSP, a field of ten NBSP, a space and a checkbox glyph.
struct ControlLine {
  Fixture page{"<body><input id='i'><input id='cb' type='checkbox'><input id='pct' style='width:50%'>"
               "<input id='off' style='pointer-events:none'><input id='gone' style='visibility:hidden'>"
               "<button id='btn'>Go</button></body>"};
  qb_box *root = qb_box_alloc(QB_BOX_BLOCK);
  qb_box *line = qb_box_alloc(QB_BOX_INLINE);
  guint64 field_start = 0, field_end = 0, box_start = 0;

  ControlLine()
  {
    std::string text = "Name";
    for (int i = 0; i < 3; i++)
      text += kNbsp;
    field_start = text.size();
    for (int i = 0; i < 10; i++)
      text += kNbsp;
    field_end = text.size();
    text += " ";
    box_start = text.size();
    text += kCheckbox;
    line->text = g_strdup(text.c_str());
    line->runs = g_array_new(FALSE, TRUE, sizeof(qb_box_style_run));
    line->width = root->width = 400;
    line->height = root->height = 20;
    qb_box_append_child(root, line);
  }
  ~ControlLine() { qb_box_free(root); }

  qb_node *element(const char *id) const { return page.element(id); }
  qb_style *style(const char *id) const
  {
    return static_cast<qb_style *>(g_hash_table_lookup(page.styles, page.element(id)));
  }
  qb_box_style_run &add_run(int kind, guint64 start, guint64 end, const char *id, bool styled)
  {
    qb_box_style_run run{};
    run.kind = kind;
    run.start = start;
    run.length = end - start;
    run.element = element(id);
    run.style = styled ? style(id) : nullptr;
    g_array_append_val(line->runs, run);
    return g_array_index(line->runs, qb_box_style_run, line->runs->len - 1);
  }
  // Where paint draws a byte of the line.
  PangoRectangle pos(guint64 byte) const
  {
    PangoLayout *layout = qb_paint_build_inline_layout(nullptr, line);
    PangoRectangle r;
    pango_layout_index_to_pos(layout, int(byte), &r);
    g_object_unref(layout);
    return {r.x / PANGO_SCALE, r.y / PANGO_SCALE, r.width / PANGO_SCALE, r.height / PANGO_SCALE};
  }
  std::string hit(double x, double y) const
  {
    qb_node *n = qb_box_hit_form_dom(root, x, y);
    const char *id = n ? qb_element_get_attr(n, "id") : nullptr;
    return n ? (id ? id : "?") : "-";
  }
};

TEST(HitForm, FieldWithoutWidthSpansItsRunAcrossAndABandUpAndDown)
{
  ControlLine c;
  c.add_run(QB_RUN_FIELD, c.field_start, c.field_end, "i", false);
  PangoRectangle first = c.pos(c.field_start), last = c.pos(c.field_end - 2);
  double right = last.x + last.width, middle = first.y + first.height / 2.0;
  EXPECT_EQ("i", c.hit(first.x + 5, middle)); // on the field's glyphs
  EXPECT_EQ("i", c.hit(right - 1, middle));   // on its last NBSP
  // Beside the run lies what follows or precedes the field on the line.
  EXPECT_EQ("-", c.hit(right + 2, middle));
  EXPECT_EQ("-", c.hit(first.x - 2, middle));
  EXPECT_EQ("i", c.hit(first.x + 5, first.y + first.height + 4));
  EXPECT_EQ("-", c.hit(first.x + 5, first.y + first.height + 7));
  EXPECT_EQ("-", c.hit(first.x + 5, first.y - 7));
}

TEST(HitForm, ButtonLikeControlsWinOverTextFields)
{
  ControlLine c;
  c.add_run(QB_RUN_FIELD, c.field_start, c.field_end, "i", false);
  c.add_run(QB_RUN_CHECKBOX, c.box_start, c.box_start + 3, "cb", false);
  PangoRectangle last = c.pos(c.field_end - 2), glyph = c.pos(c.box_start);
  double x = last.x + last.width - 1, y = glyph.y + glyph.height / 2.0;
  ASSERT_GE(x, glyph.x - 10); // the checkbox's band covers the field's last NBSP too
  EXPECT_EQ("cb", c.hit(x, y));
  EXPECT_EQ("i", c.hit(c.pos(c.field_start).x + 5, y));
}

TEST(HitForm, ControlSizeSetsTheBand)
{
  ControlLine c;
  qb_box_style_run &run = c.add_run(QB_RUN_FIELD, c.field_start, c.field_end, "i", false);
  run.control_width = 150;
  run.control_height = 40;
  PangoRectangle first = c.pos(c.field_start);
  double middle = first.y + first.height / 2.0;
  EXPECT_EQ("i", c.hit(first.x + 145, middle));
  EXPECT_EQ("-", c.hit(first.x - 3, middle)); // a sized band starts at the field
  EXPECT_EQ("i", c.hit(first.x + 5, middle + 19));
  EXPECT_EQ("-", c.hit(first.x + 5, middle + 22));
}

TEST(HitForm, PercentWidthOfTheControlStyleCountsAgainstTheLine)
{
  ControlLine c;
  c.add_run(QB_RUN_FIELD, c.field_start, c.field_end, "pct", true);
  PangoRectangle first = c.pos(c.field_start);
  double middle = first.y + first.height / 2.0;
  EXPECT_EQ("pct", c.hit(first.x + 195, middle)); // half the line's 400 px
  EXPECT_EQ("-", c.hit(first.x + 205, middle));
}

TEST(HitForm, ExcludedControlsAreNotFound)
{
  for (const char *id : {"off", "gone"}) {
    ControlLine c;
    c.add_run(QB_RUN_FIELD, c.field_start, c.field_end, id, true);
    PangoRectangle first = c.pos(c.field_start);
    EXPECT_EQ("-", c.hit(first.x + 5, first.y + 5)) << id;
  }
}

TEST(HitForm, ControlBoxesAndAtomicItems)
{
  ControlLine c;
  // A button laid out as a box of its own, with its label inside.
  qb_box *button = qb_box_alloc(QB_BOX_BLOCK);
  button->node = c.element("btn");
  button->y = 40;
  button->width = 80;
  button->height = 20;
  for (double &b : button->border)
    b = 2;
  qb_box *label = qb_box_alloc(QB_BOX_INLINE);
  label->text = g_strdup("Go");
  label->x = 2;
  label->y = 42;
  label->width = 80;
  label->height = 20;
  qb_box_append_child(button, label);
  qb_box_append_child(c.root, button);
  EXPECT_EQ("btn", c.hit(10, 50));
  EXPECT_EQ("btn", c.hit(83, 63)); // its border
  EXPECT_EQ("-", c.hit(85, 50));

  // The same kind of box standing in a line as an atomic inline.
  qb_box *item_box = qb_box_alloc(QB_BOX_BLOCK);
  item_box->node = c.element("btn");
  item_box->width = 60;
  item_box->height = 20;
  g_free(c.line->text);
  c.line->text = g_strdup("ab\xEF\xBF\xBC");
  c.line->items = g_array_new(FALSE, TRUE, sizeof(qb_box_inline_item));
  qb_box_inline_item item{2, item_box};
  g_array_append_val(c.line->items, item);
  PangoRectangle at = c.pos(2);
  EXPECT_EQ("btn", c.hit(at.x + 30, at.y + 10));
  EXPECT_EQ("-", c.hit(c.pos(0).x + 2, at.y + 10));
  EXPECT_EQ(nullptr, qb_box_hit_form_dom(nullptr, 0, 0));
}

} // namespace
