// Shorthand dispatch and the helpers every shorthand expander shares.
#include <algorithm>
#include <cstring>
#include <vector>

#include "declaration_internal.h"
#include "qb_css_values.h"

namespace css_decl {

// Turns one shorthand declaration into longhand declarations appended to the array that decl_sink
// points at. expand_shorthand finds the row for the name in a sorted view of the table, and
// run_expander passes the value and the row's ids to that row's expander, which appends through
// the sink. The array length noted before expansion marks what belongs to this declaration.
// Afterwards that tail is either cut off, if the sink was rejected, or completed with "initial"
// for covered longhands that got no value.
void decl_sink::append(int prop, qb_css_value *value) const
{
  if (!value)
    return;
  qb_css_decl decl{static_cast<guint32>(prop), value, important};
  g_array_append_val(decls, decl);
}

void decl_sink::parse(int prop, const char *text) const
{
  // A failed parse marks the whole shorthand rejected but does not stop the expander, and append
  // then skips the NULL.
  qb_css_value *value = qb_css_parse_value(prop, text);
  if (!value)
    reject();
  append(prop, value);
}

void decl_sink::keyword(int prop, const char *text) const
{
  // Unlike parse, this does not check the text against the property's grammar and never rejects.
  append(prop, qb_css_value_new_keyword(text));
}

word_list::word_list(const char *text, int max)
{
  // Callers that limit the word count ask for one more than they accept, such as 5 for a
  // four-sided box, so that an extra word shows up in size().
  if (max > kMaxWords)
    max = kMaxWords;
  count_ = qb_css_split_words(text, items_, max);
}

word_list::~word_list()
{
  // The list owns its words, so a pointer taken from it must not outlive it.
  for (int i = 0; i < count_; i++)
    g_free(items_[i]);
}

bool ascii_equal(const char *a, const char *b)
{
  return g_ascii_strcasecmp(a, b) == 0;
}

bool is_one_of(const char *piece, std::initializer_list<const char *> words)
{
  for (const char *word : words)
    if (ascii_equal(piece, word))
      return true;
  return false;
}

bool starts_with_ascii_ci(const char *text, const char *prefix)
{
  return g_ascii_strncasecmp(text, prefix, strlen(prefix)) == 0;
}

bool is_color(const char *piece)
{
  uint8_t r, g, b, a;
  return qb_css_parse_color_body(piece, &r, &g, &b, &a) != 0;
}

// Style is the fallback, not a positive match: in "1px solid red", red and 1px are recognised and
// solid is what remains. An unknown word also comes back as style, so valid_border_pieces checks
// it with is_border_style.
border_part classify_border_piece(const char *piece)
{
  if (is_color(piece) || is_one_of(piece, {"currentcolor", "transparent"}))
    return border_part::color;
  double number;
  qb_css_unit unit;
  if (qb_css_parse_length(piece, &number, &unit) || is_one_of(piece, {"thin", "medium", "thick"}))
    return border_part::width;
  // Only the opening of a math function is matched here; its contents are judged when the piece is
  // parsed for its property.
  for (const char *math : {"calc(", "min(", "max(", "clamp("})
    if (starts_with_ascii_ci(piece, math))
      return border_part::width;
  return border_part::style;
}

// `end` is exclusive, and text that is all whitespace gives an empty string. The caller frees the
// copy.
char *trimmed_copy(const char *start, const char *end)
{
  while (start < end && qb_css_is_ws(static_cast<unsigned char>(*start)))
    start++;
  while (end > start && qb_css_is_ws(static_cast<unsigned char>(end[-1])))
    end--;
  return g_strndup(start, end - start);
}

namespace {

using expander = void (*)(const decl_sink &, const char *, const int *);

// Up to 12 property ids.
struct id_list {
  int count = 0;
  int ids[12] = {};
  constexpr id_list() = default;
  constexpr id_list(std::initializer_list<int> list)
  {
    // There is no bounds check, so a longer list would write past ids; kBorderAll fills all 12
    // places.
    for (int id : list)
      ids[count++] = id;
  }
};

// `covers` is needed when the expander sets more than it is given: border-block receives only the
// start ids 16, 20, 24 and derives 18, 22, 26 itself.
struct shorthand_row {
  const char *name;
  expander expand;
  id_list ids;    // what the expander is given
  id_list covers; // every longhand the shorthand sets; empty means the ids
};

// Widths, then colours, then styles, each as top, right, bottom, left.
const id_list kBorderAll = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
const id_list kBackground = {2, 80, 81, 82, 83, 84, 85};
const id_list kFont = {5, 55, 4, 3, 34, 6};
const id_list kRadius = {57, 58, 59, 60, 56};

// Ids are listed in the order each expander documents: (width, colour, style)
// for border sides, (top, right, bottom, left) for boxes, (start, end) for
// logical pairs, (first, second) for gap and place-*.
const shorthand_row kShorthands[] = {
    {"border-top", expand_border_side, {16, 20, 24}, {}},
    {"border-right", expand_border_side, {17, 21, 25}, {}},
    {"border-bottom", expand_border_side, {18, 22, 26}, {}},
    {"border-left", expand_border_side, {19, 23, 27}, {}},
    {"border-inline-start", expand_border_side, {19, 23, 27}, {}},
    {"border-inline-end", expand_border_side, {17, 21, 25}, {}},
    {"border-block-start", expand_border_side, {16, 20, 24}, {}},
    {"border-block-end", expand_border_side, {18, 22, 26}, {}},
    {"border", expand_border_all, {}, kBorderAll},
    {"border-block", expand_border_pair, {16, 20, 24}, {16, 20, 24, 18, 22, 26}},
    {"border-inline", expand_border_pair, {19, 23, 27}, {19, 23, 27, 17, 21, 25}},
    {"border-block-width", expand_logical_pair, {16, 18}, {}},
    {"border-inline-width", expand_logical_pair, {19, 17}, {}},
    {"border-block-style", expand_logical_pair, {24, 26}, {}},
    {"border-inline-style", expand_logical_pair, {27, 25}, {}},
    {"border-block-color", expand_logical_pair, {20, 22}, {}},
    {"border-inline-color", expand_logical_pair, {23, 21}, {}},
    {"margin-block", expand_logical_pair, {8, 10}, {}},
    {"margin-inline", expand_logical_pair, {11, 9}, {}},
    {"padding-block", expand_logical_pair, {12, 14}, {}},
    {"padding-inline", expand_logical_pair, {15, 13}, {}},
    {"inset-block", expand_logical_pair, {37, 39}, {}},
    {"inset-inline", expand_logical_pair, {40, 38}, {}},
    {"margin", expand_four_sided, {8, 9, 10, 11}, {}},
    {"padding", expand_four_sided, {12, 13, 14, 15}, {}},
    {"border-width", expand_four_sided, {16, 17, 18, 19}, {}},
    {"border-color", expand_four_sided, {20, 21, 22, 23}, {}},
    {"border-style", expand_four_sided, {24, 25, 26, 27}, {}},
    {"inset", expand_four_sided, {37, 38, 39, 40}, {}},
    {"border-radius", expand_border_radius, {}, kRadius},
    {"outline", expand_border_side, {76, 78, 77}, {}},
    {"column-rule", expand_border_side, {115, 117, 116}, {}},
    {"gap", expand_logical_pair, {67, 68}, {}},
    {"grid-gap", expand_logical_pair, {67, 68}, {}},
    {"place-content", expand_logical_pair, {142, 63}, {}},
    {"place-items", expand_logical_pair, {64, 140}, {}},
    {"place-self", expand_logical_pair, {65, 141}, {}},
    {"columns", expand_columns, {}, {113, 114}},
    {"text-decoration", expand_text_decoration, {}, {35, 111, 110}},
    {"font", expand_font, {}, kFont},
    {"flex", expand_flex, {}, {69, 70, 71}},
    {"flex-flow", expand_flex_flow, {}, {61, 62}},
    {"list-style", expand_list_style, {}, {51, 112}},
    // NB: text-wrap is read as white-space, which it does not own: nothing is reset.
    {"text-wrap", expand_text_wrap, {}, {}},
    {"text-wrap-mode", expand_text_wrap, {}, {}},
    {"container", expand_container, {}, {137, 136}},
    {"background-position", expand_background_position, {}, {82, 83}},
    {"object-position", expand_object_position, {}, {126, 127}},
    {"grid-template", expand_grid_template, {}, {92, 91, 90}},
    {"grid", expand_grid_template, {}, {92, 91, 90, 100}},
    {"background", expand_background, {}, kBackground},
};

const id_list &covered(const shorthand_row &row)
{
  return row.covers.count ? row.covers : row.ids;
}

bool appended(const decl_sink &out, guint first, int prop)
{
  // Starting at `first` keeps earlier declarations out of the search: a border-top-color written
  // before border-top must not stop the shorthand from resetting the colour.
  for (guint i = first; i < out.decls->len; i++)
    if (g_array_index(out.decls, qb_css_decl, i).prop == static_cast<guint32>(prop))
      return true;
  return false;
}

// Appends `value` for every covered longhand without a declaration from `first` on; a
// NULL value stands for "initial", made only when one is missing.
void fill_covered(const decl_sink &out, const id_list &ids, guint first, qb_css_value *value)
{
  for (int i = 0; i < ids.count; i++) {
    if (appended(out, first, ids.ids[i]))
      continue;
    // For "border-top: 1px solid", 16 and 24 are already there, so "initial" is made once, for 20.
    if (!value)
      value = qb_css_wide_keyword("initial");
    out.append(ids.ids[i], qb_css_value_ref(value));
  }
  // Takes over the caller's reference: each appended declaration holds its own, and this drops the
  // one passed in or made above.
  qb_css_value_release(value);
}

void run_expander(const decl_sink &out, const shorthand_row &row, const char *value)
{
  const id_list &ids = covered(row);
  const guint first = out.decls->len;
  g_autofree char *trimmed = trimmed_copy(value, value + strlen(value));
  // A wide keyword counts only when it is the entire value; it then goes to every covered longhand
  // and the expander is not run.
  if (qb_css_value *wide = qb_css_wide_keyword(trimmed)) {
    fill_covered(out, ids, first, wide);
    return;
  }
  // Clears a rejection left by an earlier declaration and refuses a blank value, which expanders
  // such as expand_logical_pair rely on because they read the first word without checking the
  // count.
  out.rejected = !*trimmed;
  if (!out.rejected)
    row.expand(out, value, row.ids.ids);
  if (out.rejected) {
    // In "margin: 1px foo", top and bottom are appended before and after right fails, so
    // everything from `first` on has to go.
    g_array_remove_range(out.decls, first, out.decls->len - first);
    return;
  }
  fill_covered(out, ids, first, nullptr);
}

// The table sorted by name, for a binary search per declaration.
const std::vector<const shorthand_row *> &sorted_shorthands()
{
  // Built on first use and then kept; the pointers stay valid because the table is static.
  static const std::vector<const shorthand_row *> rows = [] {
    std::vector<const shorthand_row *> all;
    for (const shorthand_row &row : kShorthands)
      all.push_back(&row);
    std::sort(all.begin(), all.end(),
              [](const shorthand_row *a, const shorthand_row *b) { return strcmp(a->name, b->name) < 0; });
    return all;
  }();
  return rows;
}

const shorthand_row *find_shorthand(const char *name)
{
  const auto &rows = sorted_shorthands();
  // Uses the same strcmp order as the sort. The result is only the first name not below the key:
  // "grid-row" lands on "grid-template", hence the equality test.
  auto it = std::lower_bound(rows.begin(), rows.end(), name,
                             [](const shorthand_row *row, const char *key) { return strcmp(row->name, key) < 0; });
  return it == rows.end() || strcmp((*it)->name, name) != 0 ? nullptr : *it;
}

} // namespace

// True means the name is a shorthand, even if its value was rejected and nothing was appended. The
// name must already be in lower case, as the lookup is case-sensitive.
bool expand_shorthand(const decl_sink &out, const char *name, const char *value)
{
  const shorthand_row *row = find_shorthand(name);
  if (!row)
    return false;
  run_expander(out, *row, value);
  return true;
}

} // namespace css_decl

extern "C" int qb_css_shorthand_known(const char *name)
{
  if (!name)
    return 0;
  // Lowered first because the table lookup compares exact case.
  g_autofree char *lower = g_ascii_strdown(name, -1);
  return css_decl::find_shorthand(lower) != nullptr;
}
