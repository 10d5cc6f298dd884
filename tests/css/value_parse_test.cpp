// The per-property value parser: one table of (property, text) -> value
// summary per family, plus the structured grammars (shadows, images, tracks,
// transform-origin, content) and the splitting helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qb_css_values.h"

namespace {

// A short text that names a value's kind and main payload.
std::string summarize(const qb_css_value *v)
{
  if (!v)
    return "invalid";
  char buf[160];
  switch (v->kind) {
  case QB_CSS_VALUE_KEYWORD:
    return "kw:" + std::string(v->text);
  case QB_CSS_VALUE_URL:
    return "url:" + std::string(v->text);
  case QB_CSS_VALUE_LENGTH:
    snprintf(buf, sizeof buf, "len:%.17g/%d", v->length.number, v->length.unit);
    return buf;
  case QB_CSS_VALUE_LENGTH_PAIR:
    snprintf(buf, sizeof buf, "pair:%g/%d%s,%g/%d%s", v->pair.first, v->pair.first_unit,
             v->pair.first_auto ? "auto" : "", v->pair.second, v->pair.second_unit, v->pair.second_auto ? "auto" : "");
    return buf;
  case QB_CSS_VALUE_COLOR:
    snprintf(buf, sizeof buf, "rgba:%d,%d,%d,%d", v->color.r, v->color.g, v->color.b, v->color.a);
    return buf;
  case QB_CSS_VALUE_CALC:
    snprintf(buf, sizeof buf, "calc:%g%%,%gpx,%gem,%grem", v->calc.percent, v->calc.px, v->calc.em, v->calc.rem);
    return buf;
  case QB_CSS_VALUE_SHADOW_LIST:
    return "shadows:" + std::to_string(v->shadows.count);
  case QB_CSS_VALUE_GRADIENT:
    return "gradient:" + std::to_string(v->gradient.stop_count);
  case QB_CSS_VALUE_TRACK_LIST:
    return "tracks:" + std::to_string(v->tracks.count);
  case QB_CSS_VALUE_TRANSFORM_LIST:
    return "transform:" + std::to_string(v->transform.count);
  case QB_CSS_VALUE_GRID_AREAS:
    return "areas:" + std::to_string(v->areas.count);
  case QB_CSS_VALUE_TRANSITION_LIST:
    return "transitions:" + std::to_string(v->transitions.count);
  }
  return "?";
}

std::string parse(int prop, const char *text)
{
  qb_css_value *v = qb_css_parse_value(prop, text);
  std::string s = summarize(v);
  qb_css_value_release(v);
  return s;
}

struct Case {
  int prop;
  const char *text;
  const char *want;
};

TEST(ValueParse, Families)
{
  const Case cases[] = {
      // CSS-wide keywords, for every property.
      {QB_CSS_PROP_COLOR, " INHERIT ", "kw:inherit"},
      {QB_CSS_PROP_WIDTH, "revert-layer", "kw:revert-layer"},
      // Keyword and verbatim families.
      {QB_CSS_PROP_DISPLAY, "FLEX", "kw:flex"},
      {QB_CSS_PROP_FONT_FAMILY, " Times New Roman ", "kw:times new roman"},
      {QB_CSS_PROP_DISPLAY, "", "kw:"},
      {QB_CSS_PROP_COUNTER_RESET, "Item 2", "kw:Item 2"},
      {QB_CSS_PROP_CONTAINER_NAME, "Sidebar", "kw:Sidebar"},
      // Colours.
      {QB_CSS_PROP_COLOR, "RED", "rgba:255,0,0,255"},
      {QB_CSS_PROP_COLOR, "CurrentColor", "kw:currentcolor"},
      {QB_CSS_PROP_BACKGROUND_COLOR, "transparent", "rgba:0,0,0,0"},
      {QB_CSS_PROP_COLOR, "bogus", "invalid"},
      {QB_CSS_PROP_CARET_COLOR, "#0f08", "rgba:0,255,0,136"},
      // Lengths.
      {QB_CSS_PROP_MARGIN_TOP, "auto", "kw:auto"},
      {QB_CSS_PROP_MARGIN_TOP, "1.5em", "len:1.5/1"},
      {QB_CSS_PROP_MARGIN_TOP, "calc(50% - 10px)", "calc:50%,-10px,0em,0rem"},
      {QB_CSS_PROP_MARGIN_TOP, "max(10px, 2em)", "len:32/0"},
      {QB_CSS_PROP_MARGIN_TOP, "10 px", "invalid"},
      {QB_CSS_PROP_Z_INDEX, "3", "len:3/4"},
      {QB_CSS_PROP_OPACITY, "0.5", "len:0.5/4"},
      {QB_CSS_PROP_LETTER_SPACING, "normal", "invalid"},
      // Line height and sizes, including the resetting keywords.
      {QB_CSS_PROP_LINE_HEIGHT, "Normal", "kw:normal"},
      {QB_CSS_PROP_LINE_HEIGHT, "1.5", "len:1.5/4"},
      {QB_CSS_PROP_MAX_WIDTH, "none", "kw:none"},
      {QB_CSS_PROP_MAX_HEIGHT, "NONE", "kw:none"},
      {QB_CSS_PROP_WIDTH, "none", "invalid"},
      {QB_CSS_PROP_WIDTH, "fit-content", "kw:fit-content"},
      {QB_CSS_PROP_MIN_HEIGHT, "Min-Content", "kw:min-content"},
      {QB_CSS_PROP_WIDTH, "50%", "len:50/3"},
      // Font sizes and border widths.
      {QB_CSS_PROP_FONT_SIZE, "x-large", "len:24/0"},
      {QB_CSS_PROP_FONT_SIZE, "smaller", "kw:smaller"},
      {QB_CSS_PROP_FONT_SIZE, "LARGER", "kw:larger"},
      {QB_CSS_PROP_FONT_SIZE, "12pt", "len:16/0"},
      {QB_CSS_PROP_FONT_SIZE, "big", "invalid"},
      {QB_CSS_PROP_BORDER_TOP_WIDTH, "THICK", "len:5/0"},
      {QB_CSS_PROP_OUTLINE_WIDTH, "thin", "len:1/0"},
      {QB_CSS_PROP_COLUMN_RULE_WIDTH, "2px", "len:2/0"},
      // Positions.
      {QB_CSS_PROP_BACKGROUND_POSITION_X, "right", "len:100/3"},
      {QB_CSS_PROP_BACKGROUND_POSITION_X, "top", "invalid"},
      {QB_CSS_PROP_BACKGROUND_POSITION_Y, "Bottom", "len:100/3"},
      {QB_CSS_PROP_OBJECT_POSITION_Y, "center", "len:50/3"},
      {QB_CSS_PROP_OBJECT_POSITION_X, "3em", "len:3/1"},
      {QB_CSS_PROP_BACKGROUND_POSITION_X, "auto", "invalid"},
      {QB_CSS_PROP_BACKGROUND_POSITION_X, "calc(1px)", "invalid"},
      // Background size and border spacing.
      {QB_CSS_PROP_BACKGROUND_SIZE, "50%", "pair:50/3,0/0auto"},
      {QB_CSS_PROP_BACKGROUND_SIZE, "auto 10px", "pair:0/0auto,10/0"},
      {QB_CSS_PROP_BACKGROUND_SIZE, "10px 20px 30px", "pair:10/0,20/0"},
      {QB_CSS_PROP_BACKGROUND_SIZE, "Cover", "kw:cover"},
      {QB_CSS_PROP_BACKGROUND_SIZE, "bogus", "invalid"},
      {QB_CSS_PROP_BACKGROUND_SIZE, "10px bogus", "invalid"},
      {QB_CSS_PROP_BORDER_SPACING, "2px", "pair:2/0,2/0"},
      {QB_CSS_PROP_BORDER_SPACING, "2px 1em", "pair:2/0,1/1"},
      {QB_CSS_PROP_BORDER_SPACING, "-1px", "invalid"},
      {QB_CSS_PROP_BORDER_SPACING, "1px x", "invalid"},
      // Tab size and aspect ratio.
      {QB_CSS_PROP_TAB_SIZE, "4", "len:4/4"},
      {QB_CSS_PROP_TAB_SIZE, "-1", "invalid"},
      {QB_CSS_PROP_ASPECT_RATIO, "16 / 9", "len:1.7777777777777777/4"},
      {QB_CSS_PROP_ASPECT_RATIO, "2", "len:2/4"},
      {QB_CSS_PROP_ASPECT_RATIO, "0", "invalid"},
      {QB_CSS_PROP_ASPECT_RATIO, "auto 16/9", "invalid"},
      {QB_CSS_PROP_ASPECT_RATIO, "4/0", "invalid"},
      {QB_CSS_PROP_ASPECT_RATIO, "AUTO", "kw:auto"},
      // Structured grammars reached through the dispatch.
      {QB_CSS_PROP_BOX_SHADOW, "none", "kw:none"},
      {QB_CSS_PROP_TEXT_SHADOW, "None", "kw:none"},
      {QB_CSS_PROP_BOX_SHADOW, "nonesuch 1px 1px", "invalid"},
      {QB_CSS_PROP_BOX_SHADOW, "", "invalid"},
      {QB_CSS_PROP_BOX_SHADOW, "red", "invalid"},
      {QB_CSS_PROP_GRID_TEMPLATE_AREAS, "\"a b\"", "areas:2"},
      {QB_CSS_PROP_GRID_TEMPLATE_AREAS, "None", "kw:none"},
      {QB_CSS_PROP_TRANSFORM, "foo(1)", "kw:none"},
      {QB_CSS_PROP_TRANSFORM, "rotate(1deg)", "transform:1"},
      {QB_CSS_PROP_TRANSITION, "opacity 1s", "transitions:1"},
      {QB_CSS_PROP_TRANSITION, "width 1s", "invalid"},
      {QB_CSS_PROP_ANIMATION, "spin 1s", "transitions:1"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "linear-gradient(red, blue)", "gradient:2"},
      {QB_CSS_PROP_MASK_IMAGE, "NONE", "kw:none"},
      {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "repeat(3, 1fr)", "tracks:3"},
      // Ids outside the table.
      {-1, "red", "invalid"},
      {QB_CSS_PROP_COUNT, "red", "invalid"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(parse(c.prop, c.text), c.want) << "property " << c.prop << ": " << c.text;
}

TEST(ValueParse, Shadows)
{
  qb_css_value *v = qb_css_parse_value(QB_CSS_PROP_BOX_SHADOW, "2px 3px");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->shadows.count, 1);
  const qb_css_shadow &s = v->shadows.items[0];
  EXPECT_EQ(s.x, 2);
  EXPECT_EQ(s.y, 3);
  EXPECT_EQ(s.blur, 0);
  EXPECT_EQ(s.spread, 0);
  EXPECT_EQ(s.a, 128);
  EXPECT_EQ(s.inset, 0u);
  qb_css_value_release(v);

  v = qb_css_parse_value(QB_CSS_PROP_BOX_SHADOW, "1px 1px 2px rgba(0, 0, 0, 0.5), inset 0 0 3px 4px red");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->shadows.count, 2);
  EXPECT_EQ(v->shadows.items[0].blur, 2);
  EXPECT_EQ(v->shadows.items[0].a, 128);
  EXPECT_EQ(v->shadows.items[1].inset, 1u);
  EXPECT_EQ(v->shadows.items[1].spread, 4);
  EXPECT_EQ(v->shadows.items[1].r, 255);
  EXPECT_EQ(v->shadows.items[1].a, 255);
  qb_css_value_release(v);

  v = qb_css_parse_value(QB_CSS_PROP_TEXT_SHADOW, "1em 2px 1px 1px 9px, 1px, 1px 1px");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->shadows.count, 2); // the lone "1px" has one number and is skipped
  EXPECT_EQ(v->shadows.items[0].x, 16);
  EXPECT_EQ(v->shadows.items[0].spread, 1);
  qb_css_value_release(v);

  std::string nine;
  for (int i = 1; i <= 9; i++)
    nine += (i > 1 ? ", " : "") + std::to_string(i) + "px 0";
  v = qb_css_parse_value(QB_CSS_PROP_BOX_SHADOW, nine.c_str());
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->shadows.count, 8);
  EXPECT_EQ(v->shadows.items[7].x, 8);
  qb_css_value_release(v);
}

TEST(ValueParse, Images)
{
  const Case cases[] = {
      {QB_CSS_PROP_BACKGROUND_IMAGE, "url(a.png)", "url:a.png"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "URL( \"b c.png\" )", "url:b c.png"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "url('')", "kw:url('')"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "url(\"open", "kw:url(\"open"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "url()", "kw:url()"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "image-set(url(a.png) 1x, url(b.png) 2x)", "url:a.png"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "-webkit-image-set(url(b.png) 2x, url('a.png') 1.5x)", "url:a.png"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "image-set(\"a.png\" 1x, url(c.png) 3x)", "url:c.png"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "image-set(url(d.png))", "url:d.png"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "image-set(\"a.png\" 1x)", "kw:image-set(\"a.png\" 1x)"},
      {QB_CSS_PROP_BACKGROUND_IMAGE, "Element(#x)", "kw:element(#x)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(parse(c.prop, c.text), c.want) << c.text;
}

TEST(ValueParse, TrackLists)
{
  qb_css_value *v = qb_css_parse_value(QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "repeat(3, 1fr)");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->tracks.count, 3);
  EXPECT_EQ(v->tracks.items[2].kind, QB_CSS_TRACK_FR);
  EXPECT_EQ(v->tracks.items[2].value, 1);
  qb_css_value_release(v);

  v = qb_css_parse_value(QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "repeat(auto-fill, minmax(100px, 1fr))");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->tracks.count, 1);
  EXPECT_EQ(v->tracks.repeat_mode, 2u);
  EXPECT_EQ(v->tracks.repeat_start, 0);
  EXPECT_EQ(v->tracks.repeat_length, 1);
  const qb_css_track &t = v->tracks.items[0];
  EXPECT_EQ(t.minmax, 1u);
  EXPECT_EQ(t.min_kind, QB_CSS_TRACK_PX);
  EXPECT_EQ(t.min_value, 100);
  EXPECT_EQ(t.kind, QB_CSS_TRACK_FR);
  qb_css_value_release(v);

  v = qb_css_parse_value(QB_CSS_PROP_GRID_TEMPLATE_ROWS, "[a] 100px [b] 1fr, 2em auto 10% fit-content(10px)");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->tracks.count, 5);
  EXPECT_EQ(v->tracks.items[2].value, 32);
  EXPECT_EQ(v->tracks.items[3].kind, QB_CSS_TRACK_AUTO);
  EXPECT_EQ(v->tracks.items[4].kind, QB_CSS_TRACK_PERCENT);
  qb_css_value_release(v);

  v = qb_css_parse_value(QB_CSS_PROP_GRID_TEMPLATE_ROWS, "10px repeat(auto-fit, 20px 30px) repeat(auto-fill, 5px) 1fr");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->tracks.count, 4);
  EXPECT_EQ(v->tracks.repeat_mode, 1u);
  EXPECT_EQ(v->tracks.repeat_start, 1);
  EXPECT_EQ(v->tracks.repeat_length, 2);
  qb_css_value_release(v);

  v = qb_css_parse_value(QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "subgrid [a]");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->tracks.subgrid, 1u);
  EXPECT_EQ(v->tracks.count, 0);
  qb_css_value_release(v);

  const Case cases[] = {
      {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "none", "kw:none"},
      {QB_CSS_PROP_GRID_AUTO_ROWS, "Auto-Flow", "kw:auto-flow"},
      {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "repeat(30, 10px)", "tracks:24"},
      {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "repeat(2000000000, 10px)", "tracks:24"},
      {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "repeat(2000000000, [a])", "kw:repeat(2000000000, [a])"},
      {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "repeat(0, 10px) 5px", "tracks:1"},
      {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "repeat(2, 1px 2px", "tracks:4"},
      {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "subgridx 1px", "tracks:1"},
      {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "minmax(1px) 2px", "tracks:1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(parse(c.prop, c.text), c.want) << c.text;
}

TEST(ValueParse, TrackSizes)
{
  struct SizeCase {
    const char *text;
    int ok;
    qb_css_track_kind kind;
    double value;
  } cases[] = {
      {"Max-Content", 1, QB_CSS_TRACK_AUTO, 0}, {"12", 1, QB_CSS_TRACK_PX, 12}, {"12PX", 1, QB_CSS_TRACK_PX, 12},
      {"25%", 1, QB_CSS_TRACK_PERCENT, 25},     {"2fr", 1, QB_CSS_TRACK_FR, 2}, {"1rem", 1, QB_CSS_TRACK_PX, 16},
      {"1vw", 0, QB_CSS_TRACK_PX, 0},           {"", 0, QB_CSS_TRACK_PX, 0},    {"fr", 0, QB_CSS_TRACK_PX, 0},
  };
  for (const SizeCase &c : cases) {
    qb_css_track_kind kind = QB_CSS_TRACK_AUTO;
    double value = -1;
    ASSERT_EQ(qb_css_parse_track_size(c.text, &kind, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(kind, c.kind) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ValueParse, TransformOrigin)
{
  struct OriginCase {
    const char *text;
    double x;
    guint32 x_percent;
    double y;
    guint32 y_percent;
  } cases[] = {
      {"bottom left", 0, 1, 100, 1}, {"10px", 10, 0, 50, 1},      {"right 20%", 100, 1, 20, 1},
      {"Top", 50, 1, 0, 1},          {"1em 2px 3px", 1, 0, 2, 0}, {"bogus 7 %", 50, 1, 7, 0},
  };
  for (const OriginCase &c : cases) {
    qb_css_value *v = qb_css_parse_value(QB_CSS_PROP_TRANSFORM_ORIGIN, c.text);
    ASSERT_NE(v, nullptr) << c.text;
    ASSERT_EQ(v->kind, QB_CSS_VALUE_TRANSFORM_LIST);
    const qb_css_transform_op &op = v->transform.ops[0];
    EXPECT_EQ(v->transform.count, 1);
    EXPECT_EQ(op.n[0], c.x) << c.text;
    EXPECT_EQ(op.x_percent, c.x_percent) << c.text;
    EXPECT_EQ(op.n[1], c.y) << c.text;
    EXPECT_EQ(op.y_percent, c.y_percent) << c.text;
    qb_css_value_release(v);
  }
  EXPECT_EQ(qb_css_parse_value(QB_CSS_PROP_TRANSFORM_ORIGIN, "   "), nullptr);
}

TEST(ValueParse, Content)
{
  const Case cases[] = {
      {QB_CSS_PROP_CONTENT, "\"a\\41 b\"", "kw:aAb"},
      {QB_CSS_PROP_CONTENT, "'it\\'s'", "kw:\"it's\""},
      {QB_CSS_PROP_CONTENT, "\"none\"", "kw:\"none\""},
      {QB_CSS_PROP_CONTENT, "\"f(x) \\\\ y\"", "kw:\"f(x) \\\\ y\""},
      {QB_CSS_PROP_CONTENT, "\"\\0 \\110000\\D800x\"", "kw:\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {QB_CSS_PROP_CONTENT, "\"\\1F600\"", "kw:\xF0\x9F\x98\x80"},
      {QB_CSS_PROP_CONTENT, "\"end\\\"", "kw:\"end\\\""},
      {QB_CSS_PROP_CONTENT, "counter(item) \". \"", "kw:counter(item) \". \""},
      {QB_CSS_PROP_CONTENT, "NONE", "kw:none"},
      {QB_CSS_PROP_CONTENT, "Open-Quote", "kw:open-quote"},
      {QB_CSS_PROP_CONTENT, "\"a\" Attr(x)", "kw:\"a\" Attr(x)"},
      {QB_CSS_PROP_CONTENT, "\"", "kw:\""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(parse(c.prop, c.text), c.want) << c.text;
}

TEST(ValueParse, SplitWords)
{
  char *pieces[4];
  int n = qb_css_split_words("  a  rgb(1, 2, 3)\t'x y' /* c d */ e f", pieces, 4);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(pieces[0], "a");
  EXPECT_STREQ(pieces[1], "rgb(1, 2, 3)");
  EXPECT_STREQ(pieces[2], "'x y'");
  EXPECT_STREQ(pieces[3], "/* c d */");
  for (int i = 0; i < n; i++)
    g_free(pieces[i]);
  EXPECT_EQ(qb_css_split_words(" \t\n", pieces, 4), 0);
}

TEST(ValueParse, SplitItems)
{
  const char *text = "1px, minmax(1px, 2fr) ,x";
  const char *starts[8];
  size_t lengths[8];
  int n = qb_css_split_items(text, strlen(text), starts, lengths, 8);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(starts[0], lengths[0]), "1px");
  EXPECT_EQ(std::string(starts[1], lengths[1]), "minmax(1px, 2fr)");
  EXPECT_EQ(std::string(starts[2], lengths[2]), ""); // a comma after whitespace
  EXPECT_EQ(std::string(starts[3], lengths[3]), "x");
  EXPECT_EQ(qb_css_split_items(text, strlen(text), starts, lengths, 1), 1);
}

} // namespace
