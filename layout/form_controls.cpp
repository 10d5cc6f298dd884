// Form controls other than text fields: buttons, toggles, the file chooser,
// colour, range and date-like inputs, selects, and the dispatch by tag and type.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "form_controls.h"
#include "generated_content.h"
#include "qb_form.h"
#include "qb_text.h"

namespace qb::layout {

namespace {

// Turns buttons, toggles, sliders, selects and similar controls into short pieces of text in the
// shared inline builder, with runs that tie byte ranges of that text to the element. The entry
// point, qb_layout_append_form_control, picks a renderer by tag name, and inputs are then split by
// their type through one lookup table. Renderers here note the text length, append their glyphs,
// then record a run from the noted offset to the new length, so text has to be written before the
// run that covers it. Offsets count bytes, not characters.
constexpr const char *kChooseFile = "\xC2\xA0"
                                    "Choose File"
                                    "\xC2\xA0";

enum class InputKind { TextField, Button, ImageButton, Checkbox, Radio, File, Colour, Range, DateLike, None };

InputKind input_kind(const char *type)
{
  struct Entry {
    const char *type;
    InputKind kind;
  };
  static const Entry table[] = {
      {"text", InputKind::TextField},
      {"search", InputKind::TextField},
      {"email", InputKind::TextField},
      {"url", InputKind::TextField},
      {"tel", InputKind::TextField},
      {"number", InputKind::TextField},
      {"password", InputKind::TextField},
      {"submit", InputKind::Button},
      {"button", InputKind::Button},
      {"reset", InputKind::Button},
      {"image", InputKind::ImageButton},
      {"checkbox", InputKind::Checkbox},
      {"radio", InputKind::Radio},
      {"file", InputKind::File},
      {"color", InputKind::Colour},
      {"range", InputKind::Range},
      {"date", InputKind::DateLike},
      {"datetime-local", InputKind::DateLike},
      {"time", InputKind::DateLike},
      {"month", InputKind::DateLike},
      {"week", InputKind::DateLike},
  };
  // A missing or empty type means a text field. Returning here also keeps null out of the
  // comparisons below, and lets append_input_button rely on a non-null type.
  if (!type || !*type)
    return InputKind::TextField;
  for (const Entry &e : table)
    if (!g_ascii_strcasecmp(type, e.type))
      return e.kind;
  // Types not in the table, "hidden" among them, end here. append_input then writes nothing, but
  // the element still counts as handled.
  return InputKind::None;
}

// Folds an empty string into null, so callers can chain fallbacks with a plain null test.
const char *non_empty(const char *text)
{
  return text && *text ? text : nullptr;
}

// NBSP, the text, NBSP under one control run of `kind`, the text in the
// control's own font, colour and case.
void append_framed(qb_node *element, const char *text, int kind, qb_inline_builder &b)
{
  // For the label "OK" at offset 0 the control run covers bytes 0 to 6 and the text runs are given
  // 2 to 4, since each no-break space takes two bytes.
  guint64 start = b.text->len;
  g_string_append(b.text, kNbsp);
  guint64 text_start = b.text->len;
  const char *tt = qb_style_keyword(style_of(b.styles, element), QB_CSS_PROP_TEXT_TRANSFORM);
  // The transform may return null, in which case the text goes in as given. The end offset is read
  // after appending because a case change can alter the byte length.
  g_autofree char *cased = qb_layout_text_transform(text, tt);
  g_string_append(b.text, cased ? cased : text);
  guint64 text_end = b.text->len;
  g_string_append(b.text, kNbsp);
  qb_layout_append_control_run(b.runs, kind, start, b.text->len, element, b.styles);
  qb_box_add_control_text_runs(b.runs, style_of(b.styles, element), start, b.text->len, text_start, text_end, false,
                               qb_element_get_attr(element, "disabled") != nullptr);
}

void append_input_button(qb_node *input, const char *type, qb_inline_builder &b)
{
  const char *label = qb_element_get_attr(input, "value");
  // Only a missing value gets a default label; value="" keeps an empty one, unlike the image
  // button, which moves on to its next fallback.
  if (!label)
    label = !g_ascii_strcasecmp(type, "submit") ? "Submit" : !g_ascii_strcasecmp(type, "reset") ? "Reset" : "Button";
  append_framed(input, label, QB_RUN_BUTTON, b);
  g_string_append_c(b.text, ' ');
}

// An image submit button draws no picture here: it shows its alt text, else its
// value, as a button does its label.
void append_image_button(qb_node *input, qb_inline_builder &b)
{
  const char *label = non_empty(qb_element_get_attr(input, "alt"));
  if (!label)
    label = non_empty(qb_element_get_attr(input, "value"));
  append_framed(input, label ? label : "Submit", QB_RUN_BUTTON, b);
  // An ordinary space after the run, so it separates the control from what follows without
  // belonging to it.
  g_string_append_c(b.text, ' ');
}

void append_toggle(qb_node *input, bool radio, qb_inline_builder &b)
{
  // Presence alone decides: checked="false" is still checked.
  bool checked = qb_element_get_attr(input, "checked") != nullptr;
  guint64 start = b.text->len;
  if (radio)
    g_string_append(b.text, checked ? "\xE2\x97\x89" : "\xE2\x97\x8B");
  else
    g_string_append(b.text, checked ? "\xE2\x98\x91" : "\xE2\x98\x90");
  int kind =
      radio ? (checked ? QB_RUN_RADIO_CHECKED : QB_RUN_RADIO) : (checked ? QB_RUN_CHECKBOX_CHECKED : QB_RUN_CHECKBOX);
  qb_layout_append_control_run(b.runs, kind, start, b.text->len, input, b.styles);
  g_string_append_c(b.text, ' ');
}

// The chosen file shows by its base name from the element's native selection;
// its full path is never part of the page.
void append_file_chooser(qb_node *input, qb_inline_builder &b)
{
  guint64 start = b.text->len;
  g_string_append(b.text, kChooseFile);
  // The run is closed before the file name is added, so only the "Choose File" part is drawn as a
  // button.
  qb_layout_append_control_run(b.runs, QB_RUN_BUTTON, start, b.text->len, input, b.styles);
  if (const char *name = qb_form_file_display_name(input)) {
    g_string_append_c(b.text, ' ');
    g_string_append(b.text, name);
  } else {
    g_string_append(b.text, " (no file chosen)");
  }
}

void append_colour(qb_node *input, qb_inline_builder &b)
{
  const char *value = non_empty(qb_element_get_attr(input, "value"));
  if (!value)
    value = "#000000";
  guint64 start = b.text->len;
  g_string_append(b.text, kNbsp);
  // Offsets of the square glyph alone, so that the colour run below leaves the written value
  // untouched.
  guint64 swatch = b.text->len;
  g_string_append(b.text, "\xE2\x96\xA0");
  guint64 swatch_end = b.text->len;
  g_string_append(b.text, kNbsp);
  g_string_append(b.text, value);
  g_string_append(b.text, kNbsp);
  qb_layout_append_control_run(b.runs, QB_RUN_FIELD, start, b.text->len, input, b.styles);
  unsigned r = 0, g = 0, bl = 0;
  // Needs '#', at least six more characters and three readable hex pairs: "#ff8000" gives 255,
  // 128, 0, while "#fff" gives a black swatch. The reset matters because sscanf may have filled
  // some channels before it failed.
  if (!(value[0] == '#' && strlen(value) > 6 && sscanf(value + 1, "%2x%2x%2x", &r, &g, &bl) == 3))
    r = g = bl = 0;
  qb_box_add_color_run(b.runs, swatch, swatch_end, guint8(r), guint8(g), guint8(bl), 255);
}

double number_or(const qb_node *input, const char *name, double fallback)
{
  const char *text = non_empty(qb_element_get_attr(input, name));
  // The fallback serves a missing or empty attribute; text that doesn't start with a number parses
  // as 0. The parse ignores the locale, so the decimal separator is a dot.
  return text ? g_ascii_strtod(text, nullptr) : fallback;
}

void append_range(qb_node *input, qb_inline_builder &b)
{
  double value = number_or(input, "value", 50), min = number_or(input, "min", 0), max = number_or(input, "max", 100);
  // Keeps the span positive for ordinary numbers: min="200" with the default max of 100 gives a
  // range of 200 to 201.
  if (max <= min)
    max = min + 1;
  double ratio = (value - min) / (max - min);
  // NB: a value or bound of "nan" (or infinities on both ends) gives no ratio;
  // the knob then sits at the start instead of an undefined glyph position.
  ratio = isnan(ratio) ? 0 : std::clamp(ratio, 0.0, 1.0);
  // Rounds to one of eleven positions, 0 to 10. A value of 50 in 0 to 100 gives int(5.5) = 5, the
  // middle; the clamp above ensures that exactly one knob is drawn.
  int knob = int(ratio * 10 + 0.5);
  guint64 start = b.text->len;
  g_string_append(b.text, kNbsp);
  for (int i = 0; i <= 10; i++)
    g_string_append(b.text, i == knob ? "\xE2\x97\x8F" : "\xE2\x94\x80");
  g_string_append_printf(b.text, " %g%s", value, kNbsp);
  qb_layout_append_control_run(b.runs, QB_RUN_FIELD, start, b.text->len, input, b.styles);
}

void append_input(qb_node *input, qb_inline_builder &b)
{
  const char *type = qb_element_get_attr(input, "type");
  switch (input_kind(type)) {
  case InputKind::TextField:
    append_text_field(input, type, b);
    return;
  case InputKind::Button:
    append_input_button(input, type, b);
    return;
  case InputKind::ImageButton:
    append_image_button(input, b);
    return;
  case InputKind::Checkbox:
    append_toggle(input, false, b);
    return;
  case InputKind::Radio:
    append_toggle(input, true, b);
    return;
  case InputKind::File:
    append_file_chooser(input, b);
    return;
  case InputKind::Colour:
    append_colour(input, b);
    return;
  case InputKind::Range:
    append_range(input, b);
    return;
  case InputKind::DateLike: {
    const char *value = non_empty(qb_element_get_attr(input, "value"));
    // The value is shown as written, without parsing it as a date or time.
    append_framed(input, value ? value : "____-__-__", QB_RUN_FIELD, b);
    return;
  }
  case InputKind::None:
    return;
  }
}

// One line of a list box; lines after the first start with a line separator.
void start_line(qb_inline_builder &b, int &lines)
{
  // Counts the line even when no separator is written; the loops in append_list_box stop on this
  // same counter.
  if (lines++ > 0)
    g_string_append(b.text, kLineSep);
}

void append_option_line(const qb_node *option, qb_inline_builder &b, int &lines)
{
  start_line(b, lines);
  // Unselected options get two spaces in place of the marker and its space, so labels start in
  // about the same column.
  g_string_append(b.text, qb_element_get_attr(option, "selected") ? "\xE2\x96\xB8 " : "  ");
  // The label is an owned copy and may be null, which g_free accepts.
  char *label = qb_option_label_dup(option);
  if (label)
    g_string_append(b.text, label);
  g_free(label);
}

void append_list_box(qb_node *select, int size, qb_inline_builder &b)
{
  // A size of 0, as when only `multiple` is set, gives six rows. Group labels use up rows too:
  // with size 3, a labelled group of five options shows its label and the first two options.
  int rows = size > 0 ? size : 6, lines = 0;
  guint64 start = b.text->len;
  g_string_append(b.text, kNbsp);
  for (const qb_node *c = select->first_child; c && lines < rows; c = c->next_sibling) {
    if (tag_is(c, "option")) {
      append_option_line(c, b, lines);
    } else if (tag_is(c, "optgroup")) {
      if (const char *label = non_empty(qb_element_get_attr(c, "label"))) {
        start_line(b, lines);
        g_string_append_printf(b.text, "  %s", label);
      }
      for (const qb_node *o = c->first_child; o && lines < rows; o = o->next_sibling)
        if (tag_is(o, "option"))
          append_option_line(o, b, lines);
    }
  }
  // A list with no lines still gets two spaces, so its run has some content between the no-break
  // spaces.
  if (lines == 0)
    g_string_append(b.text, "  ");
  g_string_append(b.text, kNbsp);
  qb_layout_append_control_run(b.runs, QB_RUN_FIELD, start, b.text->len, select, b.styles);
}

void append_progress_or_meter(qb_node *element, qb_inline_builder &b)
{
  if (tag_is(element, "progress"))
    append_progress(element, b);
  else
    append_meter(element, b);
}

} // namespace

bool is_check_type(const char *type)
{
  InputKind kind = input_kind(type);
  return kind == InputKind::Checkbox || kind == InputKind::Radio;
}

void append_select(qb_node *select, qb_inline_builder &b)
{
  int size = qb_parse_int(qb_element_get_attr(select, "size"), 0, 0, 1000);
  // Without `multiple`, a size of 0 or 1 falls through to the drop-down form below.
  if (qb_element_get_attr(select, "multiple") || size > 1) {
    append_list_box(select, size, b);
    return;
  }
  qb_node *chosen = qb_select_chosen_option(select);
  // Both branches yield an allocated string, so the single g_free below fits either case.
  char *text = chosen ? qb_node_collect_text(chosen) : g_strdup("");
  GString *shown = g_string_new(text);
  // The arrow is part of the framed text, so "Red" is passed on as "Red ▾" and takes the control's
  // own font and colour runs.
  g_string_append(shown, " \xE2\x96\xBE");
  append_framed(select, shown->str, QB_RUN_FIELD, b);
  g_string_free(shown, TRUE);
  g_free(text);
}

void append_button_element(qb_node *button, qb_inline_builder &b)
{
  char *text = qb_node_collect_text(button);
  if (!*text) { // an empty button shows its ::before and ::after text
    GString *generated = g_string_new(nullptr);
    auto *style = static_cast<const qb_style *>(b.styles ? g_hash_table_lookup(b.styles, button) : nullptr);
    append_generated_text(generated, style, button, QB_STYLE_SLOT_BEFORE);
    append_generated_text(generated, style, button, QB_STYLE_SLOT_AFTER);
    g_free(text);
    // Takes over the GString's buffer, leaving `text` as the one string to free at the end.
    text = g_string_free(generated, FALSE);
  }
  const char *shown = non_empty(text);
  // The first non-empty source wins, in this order. `shown` may point into `text`, so `text` is
  // freed only after the label has been appended.
  for (const char *attr : {"aria-label", "title", "value"})
    if (!shown)
      shown = non_empty(qb_element_get_attr(button, attr));
  // With no label from any source, the button writes neither text nor run.
  if (shown)
    append_framed(button, shown, QB_RUN_BUTTON, b);
  g_free(text);
}

// Returns true when the element is dealt with here, even if nothing was written. Stray option and
// optgroup elements are swallowed that way, since append_list_box and append_select read them
// through their select. Tag names are compared case-sensitively, so they must be lower case.
bool qb_layout_append_form_control(qb_node *element, qb_inline_builder &b)
{
  const char *name = element->name;
  if (!strcmp(name, "input"))
    append_input(element, b);
  else if (!strcmp(name, "textarea"))
    append_textarea(element, b);
  else if (!strcmp(name, "select"))
    append_select(element, b);
  else if (!strcmp(name, "button"))
    append_button_element(element, b);
  else if (!strcmp(name, "progress") || !strcmp(name, "meter"))
    append_progress_or_meter(element, b);
  else if (strcmp(name, "option") != 0 && strcmp(name, "optgroup") != 0)
    return false;
  return true;
}

} // namespace qb::layout

// Gives 1 for the block box of a checkbox or radio input and 0 for anything else, a null box
// included. With `appearance: none` the box doesn't count as a check control, whatever its type.
int qb_layout_box_is_check_control(const qb_box *box)
{
  if (!box || box->kind != QB_BOX_BLOCK || !qb::layout::tag_is(box->node, "input") ||
      qb::layout::keyword_is(box->style, QB_CSS_PROP_APPEARANCE, "none"))
    return 0;
  return qb::layout::is_check_type(qb_element_get_attr(box->node, "type"));
}
