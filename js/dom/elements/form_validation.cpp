// Constraint validation from script: the validity flags of a control, its message,
// the custom validity message (native state of the element, as the window's form
// code keeps it), willValidate, and checkValidity / reportValidity with the
// "invalid" event.
#include "events/events.h"
#include "form_natives.h"

#include "../../../dom/form_pattern.h"
#include "qb_form.h"
#include "qb_form_validity.h"
#include "qb_url.h"

#include <cstring>

namespace qb::js {

namespace {

// Validity is worked out afresh on every call and never stored: the control's current value is
// copied, tested against its attributes, and the outcome collected in a set of flags. The validity
// object, the message and the check of a single control all draw on that same computation. A
// custom message is kept apart from the flags, so each of these asks for it separately. Checking a
// form takes another path and leaves the search for the first failing control to
// qb_form_first_invalid.
struct Flags {
  bool value_missing = false, type_mismatch = false, pattern_mismatch = false, too_long = false, too_short = false,
       range_underflow = false, range_overflow = false, step_mismatch = false;
  // Covers the computed flags only, so callers must also ask for a custom message before calling a
  // control valid. A new flag has to be added here, in the table of get_validity and in the chain
  // of validation_message.
  bool any() const
  {
    return value_missing || type_mismatch || pattern_mismatch || too_long || too_short || range_underflow ||
           range_overflow || step_mismatch;
  }
};

// A missing type matches no name, which lets callers pass the attribute unchecked.
bool type_is(const char *type, const char *name)
{
  return type && g_ascii_strcasecmp(type, name) == 0;
}

bool is_control(const qb_node *node)
{
  return qb_node_is_element_named(node, "input") || qb_node_is_element_named(node, "textarea") ||
         qb_node_is_element_named(node, "select");
}

// Controls whose flags are never set: not an input, textarea or select, barred by
// disabled or readonly, or a button-like or hidden input.
bool barred(const qb_node *node)
{
  if (!is_control(node) || qb_element_effectively_disabled(node) || qb_form_control_readonly_bars_validation(node))
    return true;
  // The type is read for inputs only, so a stray type="hidden" on a textarea or select does not
  // bar it.
  const char *type = qb_node_is_element_named(node, "input") ? qb_element_get_attr(node, "type") : nullptr;
  for (const char *button : {"submit", "button", "reset", "image", "hidden"})
    if (type_is(type, button))
      return true;
  return false;
}

// The value validation looks at (a copy), NULL for an input without "value".
char *control_value(qb_node *control)
{
  if (qb_node_is_element_named(control, "textarea"))
    return g_strdup(qb_node_editable_value(control));
  // A select without a selected option yields "" and not NULL, which keeps NULL for the one case
  // of an input lacking the attribute. The caller frees whichever copy it gets with g_free.
  if (qb_node_is_element_named(control, "select")) {
    qb_node *option = qb_element_get_attr(control, "multiple") ? qb_select_first_selected_option(control)
                                                               : qb_select_chosen_option(control);
    return option ? qb_option_value_dup(option) : g_strdup("");
  }
  // g_strdup returns NULL for NULL, so a missing attribute stays distinct from value="".
  return g_strdup(qb_element_get_attr(control, "value"));
}

// A length limit when the attribute holds digits.
bool length_limit(const qb_node *control, const char *name, int32_t *out)
{
  const char *text = qb_element_get_attr(control, name);
  // The accepted range starts one above this marker, so no permitted limit can be mistaken for "no
  // limit". `*out` receives the marker too, so it may be used only when the function returns true.
  constexpr int32_t kNone = INT32_MIN;
  int32_t value = qb_parse_int(text, kNone, INT32_MIN + 1, INT32_MAX);
  *out = value;
  return value != kNone;
}

void type_flags(const qb_node *input, const char *value, Flags &flags)
{
  const char *type = qb_element_get_attr(input, "type");
  // An input without a type is a plain text field, which has no format to violate.
  if (!type)
    return;
  if (type_is(type, "email"))
    flags.type_mismatch = !qb_input_email_value_valid(input, value);
  else if (type_is(type, "url"))
    flags.type_mismatch = !qb_url_is_valid_absolute(value);
  else if (qb_input_type_has_number_value(type))
    flags.type_mismatch = !qb_input_value_to_number(type, value, nullptr);
}

void length_flags(const qb_node *control, const char *value, Flags &flags)
{
  // Counts characters and not bytes, so "é" has length 1 although it takes two bytes in UTF-8.
  glong length = g_utf8_strlen(value, -1);
  int32_t limit = 0;
  if (length_limit(control, "minlength", &limit) && length < limit)
    flags.too_short = true;
  // A negative maximum is ignored, as otherwise maxlength="-1" would mark every value too long.
  // The minimum needs no such test, because no length is below a negative number. With limits 3
  // and 5, "ab" is too short and "abcdef" too long.
  if (length_limit(control, "maxlength", &limit) && limit >= 0 && length > limit)
    flags.too_long = true;
}

// Null and barred controls come back with all flags clear, which the callers read as valid.
Flags compute_flags(qb_node *control)
{
  Flags flags;
  if (!control || barred(control))
    return flags;
  bool input = qb_node_is_element_named(control, "input");
  char *owned = control_value(control);
  const char *value = owned ? owned : "";
  bool required = qb_form_control_supports_required(control) && qb_element_get_attr(control, "required");
  // An input with no value attribute goes on only if it can be required; its value is then treated
  // as "" for the missing-value test.
  if (!owned && !qb_form_control_supports_required(control)) {
    g_free(owned);
    return flags;
  }
  // A missing value excludes all other flags, and an empty value that is not missing gets none. An
  // optional field with minlength="3" is therefore valid while empty and too short once it holds
  // "ab".
  if (required && qb_form_control_value_missing(control, value, qb_node_root(control))) {
    flags.value_missing = true;
  } else if (*value) {
    if (input) {
      type_flags(control, value, flags);
      const char *pattern = qb_element_get_attr(control, "pattern");
      if (pattern && *pattern && qb_input_type_supports_text_constraints(qb_element_get_attr(control, "type")))
        flags.pattern_mismatch = !qb::dom::pattern_matches(pattern, value);
    }
    if (qb_form_control_length_limits_apply(control))
      length_flags(control, value, flags);
    // Range and step belong to particular input types, so an input without a type attribute skips
    // them.
    if (input && qb_element_get_attr(control, "type")) {
      int under = 0, over = 0;
      qb_input_value_range_state(control, value, &under, &over);
      flags.range_underflow = under;
      flags.range_overflow = over;
      flags.step_mismatch = qb_input_value_step_mismatch(control, value);
    }
  }
  g_free(owned);
  return flags;
}

// Callers test this for null and not for empty text, so any non-null result counts as a custom
// error.
const char *custom_message(const qb_node *element)
{
  return element ? qb_form_custom_validity(element) : nullptr;
}

const char *missing_message(const qb_node *control)
{
  const char *type = qb_node_is_element_named(control, "input") ? qb_element_get_attr(control, "type") : nullptr;
  if (type_is(type, "checkbox"))
    return "Please check this box.";
  if (type_is(type, "radio"))
    return "Please select one of these options.";
  if (qb_node_is_element_named(control, "select"))
    return "Please select an item in the list.";
  return "Please fill out this field.";
}

const char *mismatch_message(const qb_node *control)
{
  const char *type = qb_element_get_attr(control, "type");
  if (type_is(type, "email"))
    return "Please enter an email address.";
  if (type_is(type, "url"))
    return "Please enter a URL.";
  return "Please enter a valid value.";
}

// The order of the tests is the priority of the messages: a value that is both too short and off
// its pattern reports the pattern. A custom message comes before everything, even on a barred
// control.
const char *validation_message(qb_node *element)
{
  if (const char *custom = custom_message(element))
    return custom;
  if (!element || barred(element))
    return "";
  Flags flags = compute_flags(element);
  if (flags.value_missing)
    return missing_message(element);
  if (flags.type_mismatch)
    return mismatch_message(element);
  if (flags.pattern_mismatch)
    return "Please match the requested format.";
  if (flags.too_long)
    return "Please shorten this text.";
  if (flags.too_short)
    return "Please lengthen this text.";
  if (flags.range_underflow)
    return "Value must be greater than or equal to the minimum.";
  if (flags.range_overflow)
    return "Value must be less than or equal to the maximum.";
  if (flags.step_mismatch)
    return "Please enter a valid step value.";
  return "";
}

} // namespace

bool get_validity(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  Flags flags = compute_flags(element);
  bool custom = custom_message(element) != nullptr;
  // The result is a plain object holding the state at this moment; script that keeps it does not
  // see later changes.
  JS::RootedObject state(cx, JS_NewPlainObject(cx));
  if (!state)
    return false;
  // `badInput` is fixed at false. `valid` has to include the custom message, since the flags know
  // nothing of it.
  const std::pair<const char *, bool> entries[] = {
      {"valueMissing", flags.value_missing},
      {"typeMismatch", flags.type_mismatch},
      {"patternMismatch", flags.pattern_mismatch},
      {"tooLong", flags.too_long},
      {"tooShort", flags.too_short},
      {"rangeUnderflow", flags.range_underflow},
      {"rangeOverflow", flags.range_overflow},
      {"stepMismatch", flags.step_mismatch},
      {"badInput", false},
      {"customError", custom},
      {"valid", !flags.any() && !custom},
  };
  JS::RootedValue value(cx);
  for (const auto &[name, on] : entries) {
    value.setBoolean(on);
    if (!JS_DefineProperty(cx, state, name, value, JSPROP_ENUMERATE))
      return false;
  }
  args.rval().setObject(*state);
  return true;
}

bool get_validation_message(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_string(cx, args, validation_message(this_element_of(cx, args)));
}

bool set_custom_validity(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element_of(cx, args);
  if (!element)
    return true;
  Utf8Text message;
  bool given = arg_utf8(cx, args, 0, &message);
  // Conversion of the argument can throw, so this check comes before the store and a failed call
  // keeps the previous message. Without an argument, null is stored.
  if (!unless_thrown(cx))
    return false;
  qb_form_set_custom_validity(element, given ? message.c_str() : nullptr);
  // The message is not an attribute, so no attribute notification announces it and the page has to
  // be told here.
  if (qb_js *page = current_page(cx))
    note_dom_changed(page, false);
  return true;
}

bool get_will_validate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // This answer comes from the form code's own candidate test and not from barred(), which governs
  // the flags; keep both in mind when changing which controls are validated.
  args.rval().setBoolean(qb_form_control_is_validation_candidate(this_element_of(cx, args)));
  return true;
}

// checkValidity() and reportValidity(): a form checks its controls and fires "invalid"
// at the first that fails; a control fires it at itself. Elements that validation does
// not look at (disabled, readonly, buttons, non-controls) are valid.
bool check_validity(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *element = this_element_of(cx, args);
  qb_node *invalid = nullptr;
  if (qb_node_is_element_named(element, "form")) {
    qb_node *root = qb_node_root(element);
    // The search is given the top of the tree, not just the form's subtree.
    invalid = qb_form_first_invalid(element, root, root);
  } else if (element && qb_form_control_is_validation_candidate(element) &&
             (custom_message(element) || compute_flags(element).any())) {
    invalid = element;
  }
  if (invalid && page)
    fire_simple_event(page, invalid, "invalid");
  // The result was settled before the event ran, so a handler that corrects the field does not
  // turn this call's false into true. The pointer is only compared with null here, whatever the
  // handler did to the node.
  args.rval().setBoolean(invalid == nullptr);
  return true;
}

} // namespace qb::js
