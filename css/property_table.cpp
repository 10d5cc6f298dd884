// The property table: ids, names, value grammars, inheritance and initial
// values, all generated from the one list in qb_css.h, plus the name lookup
// with its fixed and logical aliases.
#include "qb_css.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Keeps one constant row per property, with the row's position as the property id, and answers
// queries by id or by name. Queries by id go through row(), which checks the range, so an unknown
// id gives a fallback instead of a read outside the table. Queries by name search a sorted array
// that merges property names and aliases and is built on the first lookup. An alias carries the id
// of its target, so after the lookup nothing tells which spelling was used.
struct property_row {
  const char *name;
  qb_css_family family;
  bool inherited;
  const char *initial;
};

// The constant argument is not stored: a row belongs to its id only because both follow the order
// of the same list. The size check below catches a missing or extra row, not two rows that are
// swapped.
constexpr property_row kProperties[] = {
#define QB_CSS_PROPERTY_ROW(constant, name, family, inherited, initial)                                                \
  {name, QB_CSS_FAMILY_##family, inherited != 0, initial},
    QB_CSS_PROPERTY_TABLE(QB_CSS_PROPERTY_ROW)
#undef QB_CSS_PROPERTY_ROW
};
static_assert(std::size(kProperties) == QB_CSS_PROP_COUNT);
// Ids follow list order, so a property inserted in the middle renumbers those after it. These
// checks stop the build when the count or a pinned id moves; a property added at the end keeps the
// older ids but needs the count raised here.
static_assert(QB_CSS_PROP_COUNT == 147, "property ids are an interface");
static_assert(QB_CSS_PROP_UNICODE_BIDI == 144 && QB_CSS_PROP_GRID_AUTO_ROWS == 100);
static_assert(QB_CSS_PROP_QUOTES == 145 && QB_CSS_PROP_COUNTER_SET == 146);

struct alias_row {
  const char *name;
  int id;
};

// Older or vendor spellings that name a property of the table.
constexpr alias_row kFixedAliases[] = {
    {"word-wrap", QB_CSS_PROP_OVERFLOW_WRAP},
    {"line-clamp", QB_CSS_PROP_WEBKIT_LINE_CLAMP},
    {"text-wrap", QB_CSS_PROP_WHITE_SPACE},
    {"text-wrap-mode", QB_CSS_PROP_WHITE_SPACE},
    {"-webkit-mask-image", QB_CSS_PROP_MASK_IMAGE},
    {"-webkit-mask", QB_CSS_PROP_MASK_IMAGE},
    {"mask", QB_CSS_PROP_MASK_IMAGE},
    {"-webkit-background-clip", QB_CSS_PROP_BACKGROUND_CLIP},
    {"-webkit-appearance", QB_CSS_PROP_APPEARANCE},
    {"-moz-appearance", QB_CSS_PROP_APPEARANCE},
};

// CSS Logical Properties mapped for a horizontal, left-to-right writing mode:
// block-start is top, block-end bottom, inline-start left, inline-end right.
constexpr alias_row kLogicalAliases[] = {
    {"margin-block-start", QB_CSS_PROP_MARGIN_TOP},
    {"margin-block-end", QB_CSS_PROP_MARGIN_BOTTOM},
    {"margin-inline-start", QB_CSS_PROP_MARGIN_LEFT},
    {"margin-inline-end", QB_CSS_PROP_MARGIN_RIGHT},
    {"padding-block-start", QB_CSS_PROP_PADDING_TOP},
    {"padding-block-end", QB_CSS_PROP_PADDING_BOTTOM},
    {"padding-inline-start", QB_CSS_PROP_PADDING_LEFT},
    {"padding-inline-end", QB_CSS_PROP_PADDING_RIGHT},
    {"border-block-start-width", QB_CSS_PROP_BORDER_TOP_WIDTH},
    {"border-block-end-width", QB_CSS_PROP_BORDER_BOTTOM_WIDTH},
    {"border-inline-start-width", QB_CSS_PROP_BORDER_LEFT_WIDTH},
    {"border-inline-end-width", QB_CSS_PROP_BORDER_RIGHT_WIDTH},
    {"border-block-start-style", QB_CSS_PROP_BORDER_TOP_STYLE},
    {"border-block-end-style", QB_CSS_PROP_BORDER_BOTTOM_STYLE},
    {"border-inline-start-style", QB_CSS_PROP_BORDER_LEFT_STYLE},
    {"border-inline-end-style", QB_CSS_PROP_BORDER_RIGHT_STYLE},
    {"border-block-start-color", QB_CSS_PROP_BORDER_TOP_COLOR},
    {"border-block-end-color", QB_CSS_PROP_BORDER_BOTTOM_COLOR},
    {"border-inline-start-color", QB_CSS_PROP_BORDER_LEFT_COLOR},
    {"border-inline-end-color", QB_CSS_PROP_BORDER_RIGHT_COLOR},
    {"border-start-start-radius", QB_CSS_PROP_BORDER_TOP_LEFT_RADIUS},
    {"border-start-end-radius", QB_CSS_PROP_BORDER_TOP_RIGHT_RADIUS},
    {"border-end-start-radius", QB_CSS_PROP_BORDER_BOTTOM_LEFT_RADIUS},
    {"border-end-end-radius", QB_CSS_PROP_BORDER_BOTTOM_RIGHT_RADIUS},
    {"inset-block-start", QB_CSS_PROP_TOP},
    {"inset-block-end", QB_CSS_PROP_BOTTOM},
    {"inset-inline-start", QB_CSS_PROP_LEFT},
    {"inset-inline-end", QB_CSS_PROP_RIGHT},
    {"block-size", QB_CSS_PROP_HEIGHT},
    {"inline-size", QB_CSS_PROP_WIDTH},
    {"min-block-size", QB_CSS_PROP_MIN_HEIGHT},
    {"min-inline-size", QB_CSS_PROP_MIN_WIDTH},
    {"max-block-size", QB_CSS_PROP_MAX_HEIGHT},
    {"max-inline-size", QB_CSS_PROP_MAX_WIDTH},
};
static_assert(std::size(kLogicalAliases) == 34);

// Has to equal the number of entries that sorted_names() writes, here 147 + 10 + 34 = 191. A
// further alias table must be added both here and there.
constexpr size_t kNameCount = std::size(kProperties) + std::size(kFixedAliases) + std::size(kLogicalAliases);
// Longer names cannot match any entry, which keeps the lower-casing on the stack.
constexpr size_t kMaxNameLength = 32;

// The view points at the string literals of the tables, which live as long as the program, so no
// name is copied.
struct name_entry {
  std::string_view name;
  int id;
};

// Every name of the three tables, sorted for binary search. All names are
// distinct, so the order of the tables (properties, then fixed aliases, then
// logical ones) cannot change a result.
const std::array<name_entry, kNameCount> &sorted_names()
{
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together. Later calls return the same array, which is never changed.
  static const std::array<name_entry, kNameCount> names = [] {
    std::array<name_entry, kNameCount> all{};
    size_t n = 0;
    for (size_t id = 0; id < std::size(kProperties); id++)
      all[n++] = {kProperties[id].name, static_cast<int>(id)};
    for (const alias_row &alias : kFixedAliases)
      all[n++] = {alias.name, alias.id};
    for (const alias_row &alias : kLogicalAliases)
      all[n++] = {alias.name, alias.id};
    // The search in qb_css_prop_lookup_n relies on this same byte-wise order, so the two
    // comparisons must change together.
    std::sort(all.begin(), all.end(), [](const name_entry &a, const name_entry &b) { return a.name < b.name; });
    return all;
  }();
  return names;
}

const property_row *row(int id)
{
  // Also covers the -1 of a failed lookup, so a lookup result can be passed straight to the
  // accessors below.
  if (id < 0 || id >= QB_CSS_PROP_COUNT)
    return nullptr;
  return &kProperties[id];
}

} // namespace

// Takes a name that need not be NUL-terminated and ignores ASCII case: "Inline-Size" is lowered to
// "inline-size" and gives the id of width. Returns -1 for an unknown name.
extern "C" int qb_css_prop_lookup_n(const char *name, size_t length)
{
  // This check must stay ahead of the copy, since lower has room for exactly kMaxNameLength
  // characters. No terminator is needed because the key carries its length.
  if (length == 0 || length > kMaxNameLength)
    return -1;
  char lower[kMaxNameLength];
  for (size_t i = 0; i < length; i++)
    lower[i] = g_ascii_tolower(name[i]);
  std::string_view key(lower, length);
  const auto &names = sorted_names();
  auto it = std::lower_bound(names.begin(), names.end(), key,
                             [](const name_entry &entry, std::string_view k) { return entry.name < k; });
  // lower_bound gives the first name that is not below the key, which may be a different name, so
  // equality has to be tested as well.
  if (it == names.end() || it->name != key)
    return -1;
  return it->id;
}

// The name must not be null, because strlen reads it; qb_css_prop_id is the variant that accepts
// null and answers -1.
extern "C" int qb_css_prop_lookup(const char *name)
{
  return qb_css_prop_lookup_n(name, strlen(name));
}

extern "C" int qb_css_prop_id(const char *name)
{
  return name ? qb_css_prop_lookup(name) : -1;
}

// Gives the name in the table row, so the id found for "word-wrap" comes back as the name of its
// target property, not as the alias.
extern "C" const char *qb_css_prop_name(int id)
{
  const property_row *r = row(id);
  return r ? r->name : nullptr;
}

// An unknown id is reported as the keyword family, so callers that must tell the two apart have to
// check the id themselves.
extern "C" qb_css_family qb_css_prop_family(int id)
{
  const property_row *r = row(id);
  return r ? r->family : QB_CSS_FAMILY_KEYWORD;
}

extern "C" int qb_css_prop_inherited(int id)
{
  const property_row *r = row(id);
  return r && r->inherited;
}

extern "C" const char *qb_css_prop_initial(int id)
{
  const property_row *r = row(id);
  return r ? r->initial : nullptr;
}
