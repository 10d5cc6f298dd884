// End to end: small pages of layout and paint cases drawn by headless runs, each
// checked at pixels where its result must show and by its box dump against the
// expectation files in headless_fixtures/expected/layout_pages/.
#include "headless_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Probe {
  const char *what;
  int x, y;
  uint32_t rgb; // 0xRRGGBB
};

struct Page {
  const char *name;    // the expectation files' name
  const char *fixture; // the page in headless_fixtures/layout_pages/
  bool quirks;         // drawn without its doctype, in quirks mode
  std::vector<Probe> probes;
};

void PrintTo(const Page &page, std::ostream *os)
{
  *os << page.name;
}

bool near(uint32_t pixel, uint32_t rgb)
{
  for (int shift : {0, 8, 16})
    if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 8)
      return false;
  return true;
}

const Page kPages[] = {
    {"percent_heights",
     "percent_heights",
     false,
     {{"50% of an auto height is auto: as high as its content", 25, 10, 0xFF0000},
      {"below that content", 25, 30, 0xFFFFFF},
      {"the nose's bottom border right below the content", 224, 28, 0x000000},
      {"no min-height of 80% below it", 224, 50, 0xFFFFFF}}},
    {"percent_heights_quirks",
     "percent_heights",
     true,
     {{"50% climbs to the viewport: 150 px", 25, 140, 0xFF0000},
      {"the nose's min-height of 80% of the viewport", 224, 300, 0xFFFF00},
      {"its left border", 204, 300, 0x000000}}},
    {"face",
     "face",
     false,
     {{"left eye", 30, 30, 0x000000},
      {"between the eyes", 74, 30, 0xFFFF00},
      {"right eye", 114, 30, 0x000000},
      {"the nose: its bottom border alone", 74, 48, 0x000000},
      {"below the nose", 74, 57, 0xFFFF00},
      {"mouth, left", 54, 67, 0xFF0000},
      {"mouth, middle", 74, 67, 0xFFFF00},
      {"mouth, right", 94, 67, 0xFF0000},
      {"chin", 74, 84, 0x000000},
      {"below the face", 74, 100, 0xFFFFFF}}},
    {"root_font",
     "root_font",
     false,
     {{"a box of 10em in a page whose root font is 12px", 110, 5, 0xFF0000},
      {"ends at 120 px", 130, 5, 0xFFFFFF},
      {"a heading of 2em is 24 px", 20, 20, 0x0000FF},
      {"and no wider", 30, 20, 0xFFFFFF}}},
    {"positioned_min_max",
     "positioned_min_max",
     false,
     {{"a fixed box of height 8px and min-height 12px", 20, 20, 0x000000},
      {"its bottom border below the 12 px", 20, 25, 0xFFFF00},
      {"an absolute box of height 30px within its max-height of 10px", 20, 45, 0x0000FF},
      {"nothing below its 10 px", 20, 60, 0xFFFFFF}}},
    {"negative_margin_height",
     "negative_margin_height",
     false,
     {{"the top border", 20, 5, 0xFFFF00},
      {"the bottom border right below it, not over it", 20, 15, 0x000000},
      {"the next block below both", 20, 25, 0xFF0000}}},
    {"generated_blocks",
     "generated_blocks",
     false,
     {{"the ::before's left border", 3, 3, 0xFFFF00},
      {"its bottom border, the upper half of the diamond", 20, 15, 0x000000},
      {"the ::after's top border, the lower half", 20, 25, 0x000000},
      {"the ::after's left border", 3, 37, 0xFFFF00},
      {"the box keeps its own height: the next block follows at once", 20, 45, 0x0000FF},
      {"an absolute ::after of 30 px pushed nothing down", 20, 55, 0xFFFFFF}}},
    {"anonymous_tables",
     "anonymous_tables",
     false,
     {{"first cell", 25, 20, 0xFF0000},
      {"second cell beside it", 75, 20, 0x00FF00},
      {"third cell beside it", 125, 20, 0x0000FF},
      {"cell of the second table", 25, 60, 0xFFFF00},
      {"non-cell content of its row, in an anonymous cell", 65, 60, 0xFF00FF}}},
    {"table_minimums",
     "table_minimums",
     false,
     {{"first column", 10, 15, 0x00FF00},
      {"the nested table keeps its 150 px", 160, 15, 0xFF0000},
      {"the last column after it", 180, 15, 0x0000FF}}},
    {"svg_default_size",
     "svg_default_size",
     false,
     {{"viewBox-only svg fills the 200 px container", 190, 60, 0xFF0000},
      {"svg with its own size keeps 40 px", 20, 90, 0x00FF00},
      {"beside it", 60, 90, 0xFFFFFF}}},
    {"stacking",
     "stacking",
     false,
     {{"z-index 10 in a plain wrapper over the later fixed box", 75, 40, 0x0000FF},
      {"the fixed box over the wrapper", 150, 40, 0xFF0000},
      {"negative z-index behind its positioned parent's background", 25, 90, 0x808080}}},
    {"positioned_floats",
     "positioned_floats",
     false,
     {{"the 80 px block beside the 300 px float", 340, 20, 0x00FF00},
      {"nothing below the float's side", 340, 60, 0xFFFFFF},
      {"the box placed against the relative inline's text", 148, 130, 0x0000FF},
      {"not against the page", 10, 30, 0xFF0000},
      {"the box in the corner of the relative inline-block", 207, 115, 0xFF00FF}}},
    {"table_height",
     "table_height",
     false,
     {{"first row: 20 px of content at its top", 25, 10, 0xFF0000},
      {"that row grew to 50 px", 25, 40, 0xFFFFFF},
      {"second row grew to 150 px, its content at the bottom", 25, 190, 0x00FF00},
      {"above that content", 25, 100, 0xFFFFFF},
      {"the spanning cell reaches the table's bottom", 150, 195, 0x0000FF},
      {"what follows starts below 200 px", 50, 205, 0xFFFF00}}},
    {"relative_inlines",
     "relative_inlines",
     false,
     {{"the relative span's background, moved with its text", 125, 41, 0xFF0000},
      {"not where the span stands", 20, 10, 0xFFFFFF},
      {"the relative inline-block, moved", 128, 70, 0x00FF00},
      {"not where it stands", 68, 10, 0xFFFFFF},
      {"the text after both keeps its place", 100, 10, 0x0000FF},
      {"the check box in a relative span, moved", 210, 30, 0x215CCC},
      {"not where it stands", 5, 35, 0xFFFFFF}}},
    {"inline_static_position",
     "inline_static_position",
     false,
     {{"an inline-level box after five glyphs", 114, 4, 0xFF0000},
      {"a block-level box below its line", 54, 28, 0x0000FF}}},
    {"flex_calc_basis",
     "flex_calc_basis",
     false,
     {{"calc(50% - 100px): 100 px", 90, 20, 0xFF0000},
      {"calc(25% + 50px): 150 px", 240, 20, 0x00FF00},
      {"past the two columns", 260, 20, 0xFFFFFF}}},
    {"builtin_looks",
     "builtin_looks",
     false,
     {{"pre has no background of its own", 100, 10, 0xFFFFFF},
      {"nor has th", 30, 30, 0xFFFFFF},
      {"the frame's document inside its border", 150, 110, 0x00FF00},
      {"the frame ends at 300 px plus its border", 350, 110, 0xFFFFFF},
      {"the open dialog's content, centred", 200, 233, 0xFF0000},
      {"not stretched to the left edge", 20, 233, 0xFFFFFF}}},
    {"broken_images",
     "broken_images",
     false,
     {{"what follows an image with alt text stays on its line", 60, 10, 0xFF0000},
      {"no 300 x 120 box for it", 200, 60, 0xFFFFFF},
      {"an image without alt text or size takes no room", 20, 32, 0x00FF00},
      {"one with a size and no alt text keeps it", 80, 58, 0x0000FF},
      {"an image without a source stands for its alt text", 90, 81, 0xFF00FF},
      {"a button holding one is as wide as its alt text", 80, 106, 0x00FFFF}}},
    {"table_span_widths",
     "table_span_widths",
     false,
     {{"the spanning cell's content", 270, 10, 0x0000FF},
      {"the label column's content", 20, 30, 0xFF0000},
      {"the second column starts near 50 px, not at half", 70, 30, 0x00FF00},
      {"its content is 150 px wide", 190, 30, 0x00FF00}}},
    {"form_control_boxes",
     "form_control_boxes",
     false,
     {{"the textarea's second line inside its frame", 60, 45, 0xFF0000},
      {"not at the paragraph's left edge", 5, 45, 0xFFFFFF},
      {"its third line clipped by the frame", 60, 58, 0xFFFFFF},
      {"the textarea's frame ends on the baseline", 100, 55, 0xB8B8B8},
      {"as the empty inline-block beside it does", 25, 55, 0x0000FF},
      {"below both, the line's descent", 100, 58, 0xFFFFFF},
      {"the select's left margin", 80, 82, 0xFFFFFF},
      {"the select past it", 180, 88, 0xFF00FF},
      {"the input's left margin", 100, 102, 0xFFFFFF},
      {"the input past it", 130, 102, 0xFF00FF},
      {"an inline-block of text reaches below the baseline by its descent", 55, 157, 0xFFFF00},
      {"a flex item textarea 10 columns wide", 85, 185, 0x00FFFF},
      {"and no wider", 110, 185, 0xFFFFFF}}},
    {"flex_unknown_words",
     "flex_unknown_words",
     false,
     {{"a flex value with an unknown word leaves the earlier one: 300 px", 290, 20, 0xFF0000},
      {"the next item after it", 320, 20, 0x0000FF}}},
    {"flex_content_widths",
     "flex_content_widths",
     false,
     {{"an item as wide as its sized block", 90, 10, 0xFF0000},
      {"an item as wide as its sized inline-block", 140, 10, 0x0000FF},
      {"the growing item after both", 160, 10, 0x00FF00}}},
    {"inline_block_spacing",
     "inline_block_spacing",
     false,
     {{"the first link's margin and padding before its content", 10, 8, 0xFFFFFF},
      {"its content", 20, 8, 0xFF0000},
      {"the links' paddings and margins between them", 60, 8, 0xFFFFFF},
      {"the second link's content", 82, 8, 0xFF0000},
      {"the left padding of a plain inline-block", 20, 30, 0xFFFFFF},
      {"its content after the padding", 45, 30, 0xFF0000}}},
    {"em_upright",
     "em_upright",
     false,
     {{"em made upright by the page: the stem's top stays at the left", 10, 20, 0xFF0000},
      {"nothing leaning to the right of it", 30, 20, 0xFFFFFF},
      {"an italic em still leans", 25, 125, 0xFF0000}}},
    {"inline_with_positioned_menu",
     "inline_with_positioned_menu",
     false,
     {{"the inline holding a positioned menu stays on the line", 45, 8, 0x0000FF},
      {"and so does what follows it", 75, 8, 0x00FF00},
      {"no line below", 75, 28, 0xFFFFFF}}},
    {"static_position_in_parent",
     "static_position_in_parent",
     false,
     {{"a positioned box without offsets starts inside its parent's margin and padding", 140, 30, 0x0000FF},
      {"not at the positioned ancestor's corner", 20, 10, 0xFFFFFF}}},
    {"block_beside_float",
     "block_beside_float",
     false,
     {{"a block whose content fits beside the float stays beside it", 250, 20, 0x0000FF},
      {"its float keeps its left margin", 205, 20, 0xFFFFFF},
      {"nothing dropped below the float", 50, 150, 0xFFFFFF}}},
    {"floated_inline",
     "floated_inline",
     false,
     {{"a floated span is a box of its set size", 40, 10, 0xFF0000},
      {"what follows sits beside it", 60, 10, 0x0000FF},
      {"a span floated right", 380, 10, 0xFF0000},
      {"a float of text", 10, 48, 0x00FF00},
      {"as wide as its text, not 60 px: what follows starts right after", 40, 48, 0x0000FF}}},
    {"wide_text_floats",
     "wide_text_floats",
     false,
     {{"a box at the right holds its floats of wide text in one row: the last stands near its end", 350, 12, 0x0000FF},
      {"its padding", 390, 12, 0xFFFFFF},
      {"no second row", 100, 36, 0xFFFFFF}}},
    {"svg_script_chart",
     "svg_script_chart",
     false,
     {{"the axis drawn along the bottom of the measured frame, stroked as its class says", 100, 90, 0x0000FF},
      {"no axis below the frame", 100, 96, 0xFFFFFF},
      {"the series line from the frame's left, stroked green by the class set after a layout", 22, 69, 0x00FF00},
      {"it rises to the frame's top right", 178, 12, 0x00FF00},
      {"a shape whose class hides it is not drawn", 90, 30, 0xFFFFFF}}},
    {"static_after_floats",
     "static_after_floats",
     false,
     {{"a placed block after floats stands on their row", 340, 10, 0x0000FF},
      {"not a row lower", 340, 30, 0xFFFFFF},
      {"a placed box in a float still stands below the block before it", 25, 79, 0xFF0000}}},
    {"centered_blocks",
     "centered_blocks",
     false,
     {{"a block in center stands in the middle", 110, 10, 0xFF0000},
      {"not at the left", 50, 10, 0xFFFFFF},
      {"a block under align=center likewise", 240, 35, 0x00FF00},
      {"and a block inside that block", 190, 25, 0x0000FF},
      {"text-align: center leaves a block at the left", 50, 50, 0xFFFF00}}},
    {"table_rowspan_columns",
     "table_rowspan_columns",
     false,
     {{"the empty spanning cell's column takes no room", 150, 10, 0x00FF00},
      {"the full-width cell below sizes the next column", 150, 30, 0x0000FF},
      {"and reaches the table's end", 290, 30, 0x0000FF}}},
    {"floated_images",
     "floated_images",
     false,
     {{"a floated image stands at the right", 375, 15, 0xFF0000},
      {"what follows it starts the line", 10, 5, 0x0000FF},
      {"an image floated inside a link too", 375, 55, 0xFF0000},
      {"not in the line at the left", 20, 55, 0xFFFFFF}}},
    {"frame_without_document",
     "frame_without_document",
     false,
     {{"a frame of another origin keeps its 200 x 40, greyed", 100, 20, 0xEBEBEB},
      {"with no border under frameborder=0", 1, 1, 0xEBEBEB},
      {"no wider", 250, 20, 0xFFFFFF},
      {"what follows starts below it", 100, 50, 0x0000FF},
      {"a hidden frame takes no room", 100, 70, 0x00FF00}}},
    {"line_strut",
     "line_strut",
     false,
     {{"an inline-block alone on its line", 25, 25, 0x0000FF},
      {"the strut's descent below it", 25, 52, 0xFF0000},
      {"aligned to the line's top: no room below", 25, 152, 0x00FF00},
      {"aligned to the line's bottom: none either", 25, 252, 0x00FF00},
      {"a block: none", 225, 52, 0x00FF00},
      {"a tall box in the middle covers the strut", 225, 152, 0x00FF00}}},
    {"nested_lists",
     "nested_lists",
     false,
     {{"the inner list right under its item's first line", 100, 40, 0x0000FF},
      {"and down to its own item's end", 100, 57, 0x0000FF},
      {"the next item right under it", 100, 68, 0xFFFFFF}}},
    {"stacked_fields",
     "stacked_fields",
     false,
     {{"the first field's top border inside the page", 120, 4, 0xB8B8B8},
      {"its bottom border", 120, 32, 0xB8B8B8},
      {"a gap between the two fields", 120, 36, 0xFFFFFF},
      {"the second field's top border below the gap", 120, 41, 0xB8B8B8},
      {"nothing of the textarea above its own line", 60, 94, 0xFFFFFF},
      {"the textarea's bottom border where its rows end", 60, 179, 0xB8B8B8}}},
    {"legend_over_border",
     "legend_over_border",
     false,
     {{"the legend reaches above the border line", 30, 4, 0x00FF00},
      {"nothing of the fieldset above the line beside it", 100, 4, 0xFFFFFF},
      {"the top border through the legend's middle", 100, 10, 0x000000},
      {"broken where the legend stands", 12, 10, 0xFFFF00},
      {"the content below the legend", 100, 30, 0x0000FF}}},
};

class HeadlessLayoutPages : public testing::TestWithParam<Page> {};

TEST_P(HeadlessLayoutPages, DrawTheirCasesAtKnownPixels)
{
  const Page &page = GetParam();
  TempDir dir;
  std::string url = fixture_url(std::string("layout_pages/") + page.fixture + ".html");
  if (page.quirks) {
    std::string html =
        read_file(QB_TEST_SOURCE_DIR "/headless_fixtures/layout_pages/" + std::string(page.fixture) + ".html");
    std::string doctype = "<!DOCTYPE html>\n";
    ASSERT_EQ(0u, html.find(doctype)) << page.fixture;
    write_file(dir.path() + "/page.html", html.substr(doctype.size()));
    url = file_url(dir.path() + "/page.html");
  }
  std::vector<std::string> common{"--url=" + url, "--viewport=400", "--viewport-height=300", "--settle-ms=0",
                                  "--time-ms=0"};
  std::vector<std::string> layout = common, png = common;
  layout.push_back("--dump=layout");
  std::string out = dir.path() + "/page.png";
  png.push_back("--dump=png:" + out);
  ProgramResult dump = run_headless(layout);
  ASSERT_EQ(dump.exit_status, 0) << dump.err;
  expect_matches_file(dump.out, std::string("layout_pages/") + page.name + ".layout.txt");
  ProgramResult drawn = run_headless(png);
  ASSERT_EQ(drawn.exit_status, 0) << drawn.err;
  for (const Probe &p : page.probes) {
    uint32_t pixel = pixel_at(out, p.x, p.y);
    EXPECT_TRUE(near(pixel, p.rgb)) << p.what << " at " << p.x << "," << p.y << ": got " << std::hex << pixel
                                    << ", want " << p.rgb;
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, HeadlessLayoutPages, testing::ValuesIn(kPages),
                         [](const testing::TestParamInfo<Page> &info) { return std::string(info.param.name); });

} // namespace

namespace {

bool row_has(const std::string &png, int x0, int x1, int y, uint32_t rgb)
{
  for (int x = x0; x <= x1; x++)
    if (near(pixel_at(png, x, y), rgb))
      return true;
  return false;
}

TEST(HeadlessFormControlPixels, CaretSitsOnTheLineOfTheInsertionPoint)
{
  struct Case {
    const char *page, *what, *act;
    int x0, x1, line_y, below_y; // where the caret must show, and a line without it
  } cases[] = {
      // "ab" ends near x = 3 + 2 * 12; the first line is y 3 to 26
      {"textarea_caret", "textarea", "click 50,30;type ab", 20, 40, 12, 38},
      // the input's line is 38 px tall (the field raises it), from y 68
      {"textarea_caret", "input whose value fills its size", "click 50,78;type abcdef", 45, 80, 78, 110},
      // four lines where about two show: the textarea scrolls the fourth to its bottom
      {"textarea_scroll", "textarea typed past its last row",
       "click 50,30;type a;key Return;type b;key Return;type c;key Return;type d", 5, 40, 55, 10},
  };
  for (const Case &c : cases) {
    TempDir dir;
    std::string out = dir.path() + "/page.png";
    ProgramResult drawn = run_headless({"--url=" + fixture_url(std::string("layout_pages/") + c.page + ".html"),
                                        "--viewport=400", "--viewport-height=300", "--settle-ms=0", "--time-ms=0",
                                        std::string("--act=") + c.act, "--dump=png:" + out});
    ASSERT_EQ(drawn.exit_status, 0) << drawn.err;
    EXPECT_TRUE(row_has(out, c.x0, c.x1, c.line_y, 0x00FF00)) << c.what << ": no caret on the line";
    EXPECT_FALSE(row_has(out, c.x0, c.x1, c.below_y, 0x00FF00)) << c.what << ": a caret on the line below";
  }
}

} // namespace
