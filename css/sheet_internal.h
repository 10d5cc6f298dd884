// Internal to the style-sheet parser.
#pragma once

#include "qb_css_sheet.h"

#include <string>
#include <string_view>

// Registers a full layer name once, in order of first registration.
void sheet_register_layer(qb_css_stylesheet *sheet, const char *name);
// parent + "." + name, or name alone without a parent.
std::string sheet_join_layer(const char *parent, std::string_view name);
// A process-unique name for an unnamed layer.
std::string sheet_anon_layer_name(const qb_css_stylesheet *sheet);
std::string sheet_trim(const char *start, const char *end);

// The sheet's at-rule arrays, created on first use.
GArray *sheet_imports(qb_css_stylesheet *sheet);
GArray *sheet_font_faces(qb_css_stylesheet *sheet);
GArray *sheet_keyframes(qb_css_stylesheet *sheet);
GArray *sheet_property_regs(qb_css_stylesheet *sheet);
// A new array of qb_css_scope_limit* that frees its entries.
GPtrArray *sheet_scope_limits_new(void);

// At-rule blocks; start/end are the block's contents without the braces.
void sheet_read_font_face(qb_css_stylesheet *sheet, const char *start, const char *end);
void sheet_read_property(qb_css_stylesheet *sheet, const std::string &name, const char *start, const char *end);
// Reads a @keyframes rule whose "{" is at open; returns the position after its "}".
const char *sheet_read_keyframes(qb_css_stylesheet *sheet, const std::string &prelude, const char *open,
                                 const char *end);
// Calls fn(name, value) for each "name: value" part of a descriptor block, both trimmed.
template <typename Fn> void sheet_for_each_descriptor(const char *start, const char *end, Fn &&fn)
{
  const char *p = start;
  while (p < end) {
    char stop;
    const char *part_end = qb_css_scan_until(p, end, ";}", &stop);
    const char *colon = qb_css_scan_until(p, part_end, ":", &stop);
    if (stop == ':')
      fn(sheet_trim(p, colon), sheet_trim(colon + 1, part_end));
    p = part_end < end ? part_end + 1 : end;
  }
}
