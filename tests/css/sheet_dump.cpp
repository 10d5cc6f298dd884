/*
 * Writes a parsed style sheet as lines of text, so that a test can compare the whole result with
 * one string. Rules come first, each with its selectors, conditions and declarations, followed by
 * layers, imports, font faces, keyframes, property registrations and the container flag. Arrays
 * other than the rules and their declarations may be null when there is nothing to record, so
 * their loops test the pointer before the length. The sheet is only read, and the returned text
 * stays valid after it is freed.
 */
#include "sheet_dump.h"

#include "selector_dump.h"

#include <cstdio>

namespace {

// g_ascii_formatd writes a decimal point whatever the locale. "%g" keeps six significant digits
// and drops trailing zeros, so 2.0 prints as "2".
std::string number(double n)
{
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(buf, sizeof buf, "%g", n);
  return buf;
}

std::string unit_name(qb_css_unit unit)
{
  // Indexed directly by the enum value, so the entries must stay in the order of qb_css_unit. A
  // unit added there without an entry here would read past the end.
  static const char *const names[] = {"px",   "em",   "rem", "%",   "",      "vw",   "vh",
                                      "vmin", "vmax", "cqw", "cqh", "cqmin", "cqmax"};
  return names[unit];
}

void dump_rule(std::string &out, const qb_css_rule *rule)
{
  // The stored order number is printed, not the position in the array, so a gap left by a dropped
  // rule is visible in the dump.
  out += "rule " + std::to_string(rule->order) + ": " + dump_selector_list(rule->selectors, true);
  if (rule->layer)
    out += " layer=" + std::string(rule->layer);
  if (rule->container_condition)
    out += " container=\"" + std::string(rule->container_condition) + "\"";
  // A rule can carry several limits, printed in array order. The end is optional and its " to
  // (...)" part is then left out.
  if (rule->scope_limits)
    for (guint i = 0; i < rule->scope_limits->len; i++) {
      auto *limit = static_cast<qb_css_scope_limit *>(g_ptr_array_index(rule->scope_limits, i));
      out += " scope=(" + dump_selector_list(limit->start) + ")";
      if (limit->end)
        out += " to (" + dump_selector_list(limit->end) + ")";
    }
  out += "\n";
  for (guint i = 0; i < rule->declarations->len; i++) {
    const auto &d = g_array_index(rule->declarations, qb_css_decl, i);
    out += "  " + std::string(qb_css_prop_name(static_cast<int>(d.prop))) + ": " + dump_value(d.value) +
           (d.important ? " !important" : "") + "\n";
  }
  // A hash table has no fixed iteration order, so an expectation with two or more custom
  // properties on one rule cannot rely on the order of their lines.
  if (rule->extras.custom) {
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, rule->extras.custom);
    while (g_hash_table_iter_next(&it, &k, &v))
      out += "  " + std::string(static_cast<char *>(k)) + ": \"" + static_cast<char *>(v) + "\"\n";
  }
  // Deferred declarations hold a name and raw text instead of a parsed value. The quotes make kept
  // spaces visible, as in width: " var(--Main) ".
  for (guint i = 0; rule->extras.deferred && i < rule->extras.deferred->len; i++) {
    const auto &d = g_array_index(rule->extras.deferred, qb_css_deferred_decl, i);
    out += "  deferred " + std::string(d.name) + ": \"" + d.value + "\"\n";
  }
}

} // namespace

std::string dump_value(const qb_css_value *v)
{
  if (!v)
    return "(null)";
  // There is no default label, so a compiler with switch warnings on can report a kind added to
  // the enum but not here.
  switch (v->kind) {
  case QB_CSS_VALUE_KEYWORD:
    return v->text;
  case QB_CSS_VALUE_URL:
    return "url(" + std::string(v->text) + ")";
  case QB_CSS_VALUE_LENGTH:
    return number(v->length.number) + unit_name(v->length.unit);
  case QB_CSS_VALUE_COLOR: {
    // With channels up to 255 the longest text, "rgba(255,255,255,255)", takes 21 characters and
    // the terminator.
    char buf[32];
    snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%d)", v->color.r, v->color.g, v->color.b, v->color.a);
    return buf;
  }
  case QB_CSS_VALUE_LENGTH_PAIR:
  case QB_CSS_VALUE_CALC:
  case QB_CSS_VALUE_SHADOW_LIST:
  case QB_CSS_VALUE_GRADIENT:
  case QB_CSS_VALUE_TRACK_LIST:
  case QB_CSS_VALUE_TRANSFORM_LIST:
  case QB_CSS_VALUE_GRID_AREAS:
  case QB_CSS_VALUE_TRANSITION_LIST:
    // Only the enum number is shown for these kinds, so two different gradients dump alike, and
    // reordering the enum changes the text.
    return "<kind " + std::to_string(v->kind) + ">";
  }
  return "?";
}

std::string dump_sheet(const qb_css_stylesheet *sheet)
{
  std::string out;
  for (guint i = 0; i < sheet->rules->len; i++)
    dump_rule(out, static_cast<qb_css_rule *>(g_ptr_array_index(sheet->rules, i)));
  for (guint i = 0; sheet->layer_names && i < sheet->layer_names->len; i++)
    out += "layer " + std::string(static_cast<char *>(g_ptr_array_index(sheet->layer_names, i))) + "\n";
  for (guint i = 0; sheet->imports && i < sheet->imports->len; i++) {
    const auto &im = g_array_index(sheet->imports, qb_css_import, i);
    // "-" stands for an absent layer or media text. The brackets are needed because + binds
    // tighter than ?:.
    out += "import " + std::string(im.url) + " layer=" + (im.layer ? im.layer : "-") +
           " media=" + (im.media ? im.media : "-") + "\n";
  }
  for (guint i = 0; sheet->font_faces && i < sheet->font_faces->len; i++) {
    const auto &f = g_array_index(sheet->font_faces, qb_css_font_face, i);
    out += "font-face " + std::string(f.family) + " " + f.src_url + "\n";
  }
  for (guint i = 0; sheet->keyframes && i < sheet->keyframes->len; i++) {
    const auto &k = g_array_index(sheet->keyframes, qb_css_keyframes, i);
    out += "keyframes " + std::string(k.name) + ":";
    for (int s = 0; s < k.stop_count; s++) {
      const qb_css_keyframe &stop = k.stops[s];
      out += " " + number(stop.offset) + "%";
      if (stop.has_opacity)
        out += "{opacity " + number(stop.opacity) + "}";
      // For a transform only the number of functions is printed, and for a background only the red
      // channel, so a test of their full values has to read the stop itself.
      if (stop.has_transform)
        out += "{transform " + std::to_string(stop.transform.count) + "}";
      if (stop.has_color)
        out += "{color " + std::to_string(stop.color[0]) + "," + std::to_string(stop.color[1]) + "," +
               std::to_string(stop.color[2]) + "}";
      if (stop.has_background_color)
        out += "{background " + std::to_string(stop.background_color[0]) + "}";
    }
    out += "\n";
  }
  for (guint i = 0; sheet->property_regs && i < sheet->property_regs->len; i++) {
    const auto &r = g_array_index(sheet->property_regs, qb_css_property_reg, i);
    // The flag, not the text, decides whether there is an initial value: an empty one prints as ""
    // in quotes, a missing one as "-".
    out += "property " + std::string(r.name) + " inherits=" + std::to_string(r.inherits) +
           " initial=" + (r.has_initial_value ? "\"" + std::string(r.initial_value) + "\"" : "-") + "\n";
  }
  if (sheet->has_container_rules)
    out += "has container rules\n";
  return out;
}
