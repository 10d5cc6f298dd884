// The script-visible selection of a text control (selectionStart, selectionEnd,
// selectionDirection, select, setSelectionRange) and setRangeText. Offsets count UTF-16
// code units of the value, as scripts count string positions; the selection is kept
// on the control's wrapper and always lies within the value.
#include "events/events.h"
#include "form_natives.h"

#include "qb_form.h"

#include <algorithm>
#include <cmath>

namespace qb::js {

namespace {

// Property names under which the selection is kept on the control's script object; read_selection
// and write_selection must agree on them.
constexpr const char kStart[] = "__qb_sel_start";
constexpr const char kEnd[] = "__qb_sel_end";
constexpr const char kDirection[] = "__qb_sel_dir";

// A missing or empty type counts as a text field. Otherwise the type must match a listed name,
// ignoring case, so "TEL" has a selection and "number" has none.
bool type_has_selection(const char *type)
{
  if (!type || !*type)
    return true;
  for (const char *text_type : {"text", "search", "url", "tel", "password"})
    if (g_ascii_strcasecmp(type, text_type) == 0)
      return true;
  return false;
}

// A textarea or an input of a type with a text selection.
qb_node *text_control(JSContext *cx, const JS::CallArgs &args)
{
  qb_node *element = this_element_of(cx, args);
  if (qb_node_is_element_named(element, "textarea"))
    return element;
  if (qb_node_is_element_named(element, "input") && type_has_selection(qb_element_get_attr(element, "type")))
    return element;
  return nullptr;
}

// The value as UTF-16, so that its size() is the length that selection offsets are measured
// against: the letter a followed by U+1F600 gives 3, not 2. GLib returns null for text that is not
// valid UTF-8, and the result is then empty.
std::u16string utf16_value(const qb_node *control)
{
  glong length = 0;
  gunichar2 *units = g_utf8_to_utf16(qb_node_editable_value(control), -1, nullptr, &length, nullptr);
  std::u16string value(units ? reinterpret_cast<const char16_t *>(units) : u"", units ? size_t(length) : 0);
  g_free(units);
  return value;
}

std::string utf8_of(const std::u16string &units)
{
  char *text = g_utf16_to_utf8(reinterpret_cast<const gunichar2 *>(units.data()), glong(units.size()), nullptr,
                               nullptr, nullptr);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// Reads one stored offset. A property that is absent or not a number gives 0, so a control whose
// selection was never written starts with an empty selection at 0. The pending exception is
// cleared because callers get no failure signal.
uint32_t stored(JSContext *cx, JS::HandleObject self, const char *name)
{
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, self, name, &value) || !value.isNumber()) {
    JS_ClearPendingException(cx);
    return 0;
  }
  return uint32_t(value.toNumber());
}

// A half-open range: the unit at end is not selected, and start equal to end is a bare caret. Both
// writers keep start at most end.
struct Selection {
  uint32_t start = 0, end = 0;
  std::string direction = "none";
};

Selection read_selection(JSContext *cx, JS::HandleObject self, size_t length)
{
  Selection selection;
  selection.end = std::min<uint32_t>(stored(cx, self, kEnd), uint32_t(length));
  selection.start = std::min(stored(cx, self, kStart), selection.end);
  JS::RootedValue direction(cx);
  std::string text;
  if (JS_GetProperty(cx, self, kDirection, &direction) && direction.isString() && to_utf8(cx, direction, &text))
    selection.direction = text;
  // Reading never fails: if the direction can't be fetched or converted, "none" stands and the
  // exception is dropped.
  JS_ClearPendingException(cx);
  return selection;
}

// The zero attributes keep the properties out of script enumeration yet leave them writable and
// configurable, so that a later call can define them again.
bool write_selection(JSContext *cx, JS::HandleObject self, const Selection &selection)
{
  JS::RootedValue start(cx, JS::NumberValue(selection.start)), end(cx, JS::NumberValue(selection.end));
  JS::RootedValue direction(cx);
  return set_string(cx, &direction, selection.direction) && JS_DefineProperty(cx, self, kStart, start, 0) &&
         JS_DefineProperty(cx, self, kEnd, end, 0) && JS_DefineProperty(cx, self, kDirection, direction, 0);
}

// Clamps to the value, keeps start at most end, then stores and fires "select".
bool set_range(JSContext *cx, const JS::CallArgs &args, qb_node *control, double start, double end,
               std::string direction)
{
  // Callers have already found a control from the same this value, so it holds an object here.
  JS::RootedObject self(cx, &args.thisv().toObject());
  double length = double(utf16_value(control).size());
  Selection selection;
  // Clamping comes before the casts because converting a negative or too large double to uint32_t
  // is undefined. The end wins over the start: 8..3 in a value of 10 units becomes 3..3. Fractions
  // are cut, so 2.7 becomes 2.
  selection.end = uint32_t(std::clamp(end, 0.0, length));
  selection.start = uint32_t(std::clamp(start, 0.0, double(selection.end)));
  selection.direction = direction == "forward" || direction == "backward" ? direction : "none";
  if (!write_selection(cx, self, selection))
    return false;
  // The event comes after the store, so a "select" handler that reads the selection sees the new
  // one.
  if (qb_js *page = current_page(cx))
    fire_event(page, control, "select", true, false);
  return true;
}

// Conversion may run script and throw; false then leaves the exception pending. NaN becomes 0,
// which covers a missing argument (undefined) and keeps NaN out of std::clamp and the integer
// casts that follow.
bool number_arg(JSContext *cx, JS::HandleValue value, double *out)
{
  if (!JS::ToNumber(cx, value, out))
    return false;
  if (std::isnan(*out))
    *out = 0;
  return true;
}

// The which argument picks the member here and in selection_set: 0 is the start, 1 the end, 2 the
// direction. An element without a text selection reads as null.
bool selection_get(JSContext *cx, unsigned argc, JS::Value *vp, int which)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *control = text_control(cx, args);
  if (!control) {
    args.rval().setNull();
    return true;
  }
  JS::RootedObject self(cx, &args.thisv().toObject());
  Selection selection = read_selection(cx, self, utf16_value(control).size());
  if (which == 2)
    return return_string(cx, args, selection.direction);
  args.rval().setNumber(which == 0 ? selection.start : selection.end);
  return true;
}

// Setting on an element without a text selection is silently ignored, whereas set_selection_range
// throws. The members not being set are passed on from the current selection, and set_range
// measures the value again after the argument conversion, which may have run script.
bool selection_set(JSContext *cx, unsigned argc, JS::Value *vp, int which)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *control = text_control(cx, args);
  if (!control)
    return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  Selection now = read_selection(cx, self, utf16_value(control).size());
  if (which == 2) {
    std::string direction;
    return to_utf8(cx, args.get(0), &direction) && set_range(cx, args, control, now.start, now.end, direction);
  }
  double offset = 0;
  if (!number_arg(cx, args.get(0), &offset))
    return false;
  // A start set past the end takes the end along: 2..5 with start 7 becomes 7..7 if the value is
  // long enough. Without the max, set_range would pull the start back to 5.
  if (which == 0)
    return set_range(cx, args, control, offset, std::max(offset, double(now.end)), now.direction);
  // An end set before the start needs no such step, since set_range lowers the start: 2..5 with
  // end 1 becomes 1..1.
  return set_range(cx, args, control, now.start, offset, now.direction);
}

} // namespace

bool get_selection_start(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return selection_get(cx, argc, vp, 0);
}

bool set_selection_start(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return selection_set(cx, argc, vp, 0);
}

bool get_selection_end(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return selection_get(cx, argc, vp, 1);
}

bool set_selection_end(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return selection_set(cx, argc, vp, 1);
}

bool get_selection_direction(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return selection_get(cx, argc, vp, 2);
}

bool set_selection_direction(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return selection_set(cx, argc, vp, 2);
}

bool select_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *control = text_control(cx, args);
  return !control || set_range(cx, args, control, 0, double(utf16_value(control).size()), "none");
}

bool set_selection_range(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *control = text_control(cx, args);
  if (!control)
    return throw_error(cx, JSEXN_TYPEERR, "InvalidStateError: the element has no text selection.");
  double start = 0, end = 0;
  std::string direction = "none";
  if (!number_arg(cx, args.get(0), &start) || !number_arg(cx, args.get(1), &end))
    return false;
  // An undefined direction is treated like a missing one and stays "none" instead of being
  // converted to a string.
  if (args.length() > 2 && !args[2].isUndefined() && !to_utf8(cx, args[2], &direction))
    return false;
  return set_range(cx, args, control, start, end, direction);
}

// setRangeText(replacement[, start, end[, selectMode]]): the range (the selection when
// none is given) becomes the replacement; the selection then follows the mode.
bool set_range_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *control = text_control(cx, args);
  if (!control)
    return throw_error(cx, JSEXN_TYPEERR, "InvalidStateError: the element has no text selection.");
  Utf8Text replacement_text;
  if (!replacement_text.convert(cx, args.get(0)))
    return false;
  JS::RootedObject self(cx, &args.thisv().toObject());
  std::u16string value = utf16_value(control);
  // Read before the value changes, because the preserve mode moves these old offsets along the
  // edit.
  Selection selection = read_selection(cx, self, value.size());
  double start = selection.start, end = selection.end;
  std::string mode = "preserve";
  // Explicit offsets count only when both are given; with one or two arguments the current
  // selection is replaced and the mode stays "preserve".
  if (args.length() >= 3) {
    if (!number_arg(cx, args[1], &start) || !number_arg(cx, args[2], &end))
      return false;
    // Compared before clamping, so 9..8 throws even in a value of 5 units, where both would clamp
    // to 5.
    if (start > end)
      return throw_error(cx, JSEXN_RANGEERR, "IndexSizeError: the start is after the end.");
    if (args.length() > 3 && !args[3].isUndefined() && !to_utf8(cx, args[3], &mode))
      return false;
  }
  size_t from = size_t(std::clamp(start, 0.0, double(value.size())));
  // The lower bound is from, so to - from can't wrap below zero. In a value of 5 units, 3..20
  // becomes 3..5.
  size_t to = size_t(std::clamp(end, double(from), double(value.size())));
  glong replacement_length = 0;
  gunichar2 *units = g_utf8_to_utf16(replacement_text.c_str(), -1, nullptr, &replacement_length, nullptr);
  std::u16string replacement(units ? reinterpret_cast<const char16_t *>(units) : u"", size_t(replacement_length));
  g_free(units);
  value.replace(from, to - from, replacement);
  std::string text = utf8_of(value);
  JS::RootedValue new_value(cx);
  // Assigned through the object's own "value" property, as a script would do it; the selection is
  // written only after this succeeds.
  if (!set_string(cx, &new_value, text) || !JS_SetProperty(cx, self, "value", new_value))
    return false;
  // The selection after the change, by mode (preserve keeps it, moved along the edit).
  size_t new_end = from + replacement.size();
  // Signed, because a replacement shorter than the range moves later offsets back.
  double delta = double(replacement.size()) - double(to - from);
  double sel_start = selection.start, sel_end = selection.end;
  // A mode other than the three tested here, known or not, is handled as preserve.
  if (mode == "select") {
    sel_start = double(from), sel_end = double(new_end);
  } else if (mode == "start") {
    sel_start = sel_end = double(from);
  } else if (mode == "end") {
    sel_start = sel_end = double(new_end);
  } else {
    // Offsets up to from stay, those past to shift by delta, and those between snap to an edge of
    // the replacement. Replacing 2..4 of "abcdef" with "XYZ" gives delta 1 and new_end 5: a
    // selection 1..5 becomes 1..6, while 3..4 becomes 2..5 and so covers the whole replacement.
    auto moved = [&](double offset, double inside) { // inside: where an offset within the range goes
      if (offset > double(to))
        return offset + delta;
      return offset > double(from) ? inside : offset;
    };
    sel_start = moved(sel_start, double(from));
    sel_end = moved(sel_end, double(new_end));
  }
  Selection after{uint32_t(sel_start), uint32_t(sel_end), selection.direction};
  // Stored directly and not through set_range, so this step fires no "select" event.
  return write_selection(cx, self, after);
}

} // namespace qb::js
