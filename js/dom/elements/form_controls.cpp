// The members of form controls: the normalised type, value and its defaults,
// checkedness, selectedness, disabled, label and list, the select members (options,
// selectedIndex, selectedOptions, item, namedItem, length, add), an option's index, the
// form owner, labels and a label's control. Control state is the tree's: the window's
// form code reads and writes the same attributes and children.
#include "dom/nodes/attribute_changes.h"
#include "form_natives.h"
#include "dom/nodes/tree_changes.h"

#include "../../../dom/form_option_candidates.h"
#include "qb_form.h"
#include "qb_text.h"
#include "qb_tree_walk.h"

#include <cmath>
#include <cstring>
#include <deque>

namespace qb::js {

namespace {

constexpr const char *kInputTypes[] = {"text",     "search", "tel",   "url",   "email",          "password",
                                       "date",     "month",  "week",  "time",  "datetime-local", "number",
                                       "range",    "color",  "checkbox", "radio", "file",         "submit",
                                       "image",    "reset",  "button", "hidden"};
constexpr const char *kButtonTypes[] = {"submit", "reset", "button"};

template <size_t N> const char *keyword_of(const char *value, const char *const (&keywords)[N])
{
  if (value)
    for (const char *keyword : keywords)
      if (g_ascii_strcasecmp(value, keyword) == 0)
        return keyword;
  return keywords[0];
}

bool input_of_type(const qb_node *node, const char *type)
{
  const char *value = qb_element_get_attr(node, "type");
  return qb_node_is_element_named(node, "input") && value && g_ascii_strcasecmp(value, type) == 0;
}

bool return_owned(JSContext *cx, const JS::CallArgs &args, char *text)
{
  bool ok = return_string(cx, args, text ? text : "");
  g_free(text);
  return ok;
}

std::vector<qb_node *> select_options(qb_node *select)
{
  std::vector<qb_node *> options;
  if (!qb_node_is_element_named(select, "select"))
    return options;
  qb_select_find_candidate(select, qb_every_option_group, [&](qb_node *option) {
    options.push_back(option);
    return false;
  });
  return options;
}

bool has_attr(const qb_node *element, const char *name)
{
  return element && qb_element_get_attr(element, name);
}

bool set_flag_attr(JSContext *cx, qb_node *element, const char *name, bool on)
{
  if (on)
    set_attr_notify(current_page(cx), element, name, "");
  else
    remove_attr_notify(current_page(cx), element, name);
  return true;
}

void note_changed(JSContext *cx)
{
  if (qb_js *page = current_page(cx))
    note_dom_changed(page, false);
}

// A file input shows script the chosen file's base name only, never its path.
std::string file_input_value(const qb_node *input)
{
  const char *name = qb_form_file_display_name(input);
  return name ? std::string("C:\\fakepath\\") + name : std::string();
}

// The control value of a select: the first selected option with `multiple`, else the
// chosen option (the selected one or else the first).
char *select_value(qb_node *select)
{
  qb_node *option = qb_element_get_attr(select, "multiple") ? qb_select_first_selected_option(select)
                                                            : qb_select_chosen_option(select);
  return option ? qb_option_value_dup(option) : nullptr;
}

bool list_method_named_item(JSContext *cx, unsigned argc, JS::Value *vp);

// A snapshot collection: a plain array of the wrappers with `item` and `namedItem`.
bool return_collection(JSContext *cx, const JS::CallArgs &args, const std::vector<qb_node *> &nodes)
{
  JS::RootedObject array(cx, new_node_array(cx, nodes));
  if (!array || !add_hidden_method(cx, array, "item", collection_item, 1) ||
      !add_hidden_method(cx, array, "namedItem", list_method_named_item, 1))
    return false;
  args.rval().setObject(*array);
  return true;
}

} // namespace

bool collection_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  int32_t index = 0;
  if (args.length() == 0 || !args.thisv().isObject())
    return true;
  if (!JS::ToInt32(cx, args[0], &index))
    JS_ClearPendingException(cx);
  if (index < 0)
    return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, self, &length) || uint32_t(index) >= length)
    return true;
  return JS_GetElement(cx, self, uint32_t(index), args.rval());
}

namespace {

bool id_or_name_is(const qb_node *node, std::string_view name)
{
  if (!node || node->kind != QB_NODE_ELEMENT)
    return false;
  const char *id = qb_element_get_attr(node, "id");
  const char *own = qb_element_get_attr(node, "name");
  return (id && name == id) || (own && name == own);
}

bool list_method_named_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  if (!args.get(0).isString() || !args.thisv().isObject())
    return true;
  Utf8Text name;
  JS::RootedObject self(cx, &args.thisv().toObject());
  uint32_t length = 0;
  if (!name.convert(cx, args[0]) || !JS::GetArrayLength(cx, self, &length))
    return false;
  JS::RootedValue member(cx);
  for (uint32_t i = 0; i < length; i++) {
    if (!JS_GetElement(cx, self, i, &member))
      return false;
    if (id_or_name_is(node_of_value(current_page(cx), member), name.view())) {
      args.rval().set(member);
      return true;
    }
  }
  return true;
}

// Labelable elements: inputs other than hidden ones, and button, meter, output,
// progress, select and textarea.
bool is_labelable(const qb_node *node)
{
  if (qb_node_is_element_named(node, "input"))
    return !input_of_type(node, "hidden");
  for (const char *tag : {"button", "meter", "output", "progress", "select", "textarea"})
    if (qb_node_is_element_named(node, tag))
      return true;
  return false;
}

bool is_inclusive_ancestor_of(const qb_node *ancestor, const qb_node *node)
{
  for (; node; node = node->parent)
    if (node == ancestor)
      return true;
  return false;
}

} // namespace

// `text`: an option's text stripped and collapsed, a link's whole text, the direct text
// children of a script or title; other elements have no such member.
bool get_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (qb_node_is_element_named(element, "option"))
    return return_owned(cx, args, qb_option_text_dup(element));
  if (qb_node_is_element_named(element, "a"))
    return get_text_content(cx, argc, vp);
  if (qb_node_is_element_named(element, "script") || qb_node_is_element_named(element, "title")) {
    std::string text;
    for (qb_node *child = element->first_child; child; child = child->next_sibling)
      if (child->kind == QB_NODE_TEXT && child->text)
        text += child->text;
    return return_string(cx, args, text);
  }
  args.rval().setUndefined();
  return true;
}

bool get_type(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  const char *type = element ? qb_element_get_attr(element, "type") : nullptr;
  if (qb_node_is_element_named(element, "input"))
    return return_string(cx, args, keyword_of(type, kInputTypes));
  if (qb_node_is_element_named(element, "button"))
    return return_string(cx, args, keyword_of(type, kButtonTypes));
  return return_string(cx, args, type ? type : "");
}

bool set_type(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "type", true);
}

bool get_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (!element)
    return return_string(cx, args, "");
  if (qb_node_is_element_named(element, "progress")) {
    args.rval().setNumber(progress_value(element));
    return true;
  }
  if (qb_node_is_element_named(element, "meter")) {
    args.rval().setNumber(meter_clamped_value(element));
    return true;
  }
  if (qb_node_is_element_named(element, "textarea"))
    return return_string(cx, args, qb_node_editable_value(element));
  if (qb_node_is_element_named(element, "output"))
    return return_owned(cx, args, qb_node_collect_text(element));
  if (qb_node_is_element_named(element, "select"))
    return return_owned(cx, args, select_value(element));
  if (qb_node_is_element_named(element, "option"))
    return return_owned(cx, args, qb_option_value_dup(element));
  if (input_of_type(element, "file"))
    return return_string(cx, args, file_input_value(element));
  const char *value = qb_element_get_attr(element, "value");
  if (!value && (input_of_type(element, "checkbox") || input_of_type(element, "radio")))
    value = "on";
  return return_string(cx, args, value ? value : "");
}

// Selects the first option whose value is the text; no match leaves none selected.
void select_by_value(qb_node *select, std::string_view text)
{
  bool found = false;
  for (qb_node *option : select_options(select)) {
    char *value = qb_option_value_dup(option);
    bool match = !found && text == value;
    g_free(value);
    if (match)
      qb_element_set_attr(option, "selected", "");
    else
      qb_element_remove_attr(option, "selected");
    found = found || match;
  }
}

bool set_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element_of(cx, args);
  if (!element)
    return true;
  if (qb_node_is_element_named(element, "progress") || qb_node_is_element_named(element, "meter"))
    return write_number_attr(cx, element, "value", args.get(0));
  Utf8Text text;
  if (!text.convert(cx, args.get(0)))
    return false;
  qb_js *page = current_page(cx);
  if (qb_node_is_element_named(element, "select")) {
    select_by_value(element, text.stored());
  } else if (qb_node_is_element_named(element, "textarea") || qb_node_is_element_named(element, "output")) {
    replace_with_text(page, element, text.view());
  } else if (input_of_type(element, "file")) {
    // Script may only clear a chosen file, never name one.
    if (text.empty())
      qb_form_set_file_selection(element, nullptr);
  } else {
    qb_element_set_attr(element, "value", text.stored());
  }
  note_changed(cx);
  return true;
}

bool get_default_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (qb_node_is_element_named(element, "textarea"))
    return return_owned(cx, args, qb_node_collect_text(element));
  return return_string(cx, args, attr_or_empty(element, "value"));
}

bool set_default_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element_of(cx, args);
  if (!element)
    return true;
  if (qb_node_is_element_named(element, "textarea"))
    return set_value(cx, argc, vp);
  Utf8Text text;
  if (!text.convert(cx, args.get(0)))
    return false;
  qb_element_set_attr(element, "value", text.stored());
  note_changed(cx);
  return true;
}

bool get_checked(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(has_attr(this_element_of(cx, args), "checked"));
  return true;
}

// The other radio buttons of the group (same name, compared exactly, and the same form
// owner) lose "checked".
void uncheck_radio_group(qb_js *page, qb_node *radio)
{
  const char *name = qb_element_get_attr(radio, "name");
  if (!name || !*name)
    return;
  qb_node *root = page && page->document && node_is_connected(page, radio) ? page->document : qb_node_root(radio);
  qb_node *owner = qb_form_owner(radio, root);
  std::vector<qb_node *> others;
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
    const char *other = node != radio && input_of_type(node, "radio") ? qb_element_get_attr(node, "name") : nullptr;
    if (other && strcmp(other, name) == 0 && qb_element_get_attr(node, "checked") && qb_form_owner(node, root) == owner)
      others.push_back(node);
    return true;
  });
  for (qb_node *other : others)
    remove_attr_notify(page, other, "checked");
}

bool set_checked(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element_of(cx, args);
  if (!element)
    return true;
  bool on = JS::ToBoolean(args.get(0));
  if (on && input_of_type(element, "radio"))
    uncheck_radio_group(current_page(cx), element);
  return set_flag_attr(cx, element, "checked", on);
}

bool get_default_checked(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_checked(cx, argc, vp);
}

bool set_default_checked(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_bool(cx, argc, vp, "checked", true);
}

bool get_default_selected(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_bool(cx, argc, vp, "selected", false);
}

bool set_default_selected(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_bool(cx, argc, vp, "selected", true);
}

// Selecting an option of a single select unselects the others, as choosing it would.
bool set_selected(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *option = this_element_of(cx, args);
  qb_node *select = option ? option->parent : nullptr;
  if (qb_node_is_element_named(select, "optgroup"))
    select = select->parent;
  if (JS::ToBoolean(args.get(0)) && qb_node_is_element_named(option, "option") &&
      qb_node_is_element_named(select, "select") && !qb_element_get_attr(select, "multiple"))
    for (qb_node *other : select_options(select))
      if (other != option && qb_element_get_attr(other, "selected"))
        remove_attr_notify(current_page(cx), other, "selected");
  return reflect_bool(cx, argc, vp, "selected", true);
}

bool get_disabled(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_bool(cx, argc, vp, "disabled", false);
}

bool set_disabled(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_bool(cx, argc, vp, "disabled", true);
}

bool is_labelled_by_attr(const qb_node *element)
{
  return qb_node_is_element_named(element, "optgroup") || qb_node_is_element_named(element, "track");
}

bool get_label(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (qb_node_is_element_named(element, "option"))
    return return_owned(cx, args, qb_option_label_dup(element));
  if (is_labelled_by_attr(element))
    return return_string(cx, args, attr_or_empty(element, "label"));
  args.rval().setUndefined();
  return true;
}

bool set_label(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element_of(cx, args);
  Utf8Text text;
  if (!text.convert(cx, args.get(0)))
    return false;
  if (qb_node_is_element_named(element, "option") || is_labelled_by_attr(element)) {
    qb_element_set_attr(element, "label", text.stored());
    note_changed(cx);
  }
  return true;
}

// The datalist an input names with "list".
bool get_list(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (element && element->name && strchr(element->name, '-')) {
    args.rval().setUndefined();
    return true;
  }
  qb_js *page = current_page(cx);
  const char *id = attr_or_empty(element, "list");
  qb_node *found = *id && page && page->document ? qb_node_find_by_id(page->document, id) : nullptr;
  return return_node(cx, args, qb_node_is_element_named(found, "datalist") ? found : nullptr);
}

// `list` is read-only; a custom element, which has no such member, keeps the value.
bool set_list(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element_of(cx, args);
  if (element && element->name && strchr(element->name, '-'))
    return define_own_on_this(cx, args, "list", args.get(0));
  return true;
}

bool get_options(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_collection(cx, args, select_options(this_element_of(cx, args)));
}

bool get_selected_index(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::vector<qb_node *> options = select_options(this_element_of(cx, args));
  int32_t index = options.empty() ? -1 : 0;
  for (size_t i = 0; i < options.size(); i++)
    if (qb_element_get_attr(options[i], "selected")) {
      index = int32_t(i);
      break;
    }
  args.rval().setInt32(index);
  return true;
}

bool set_selected_index(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *select = this_element_of(cx, args);
  if (!qb_node_is_element_named(select, "select"))
    return true;
  int32_t index = 0;
  if (!JS::ToInt32(cx, args.get(0), &index))
    return false;
  std::vector<qb_node *> options = select_options(select);
  for (size_t i = 0; i < options.size(); i++) {
    if (index >= 0 && size_t(index) == i)
      qb_element_set_attr(options[i], "selected", "");
    else
      qb_element_remove_attr(options[i], "selected");
  }
  note_changed(cx);
  return true;
}

bool get_selected_options(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *select = this_element_of(cx, args);
  std::vector<qb_node *> selected;
  if (qb_node_is_element_named(select, "select") && !qb_element_get_attr(select, "multiple")) {
    if (qb_node *chosen = qb_select_chosen_option(select))
      selected.push_back(chosen);
  } else {
    for (qb_node *option : select_options(select))
      if (qb_element_get_attr(option, "selected"))
        selected.push_back(option);
  }
  return return_collection(cx, args, selected);
}

bool element_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int32_t index = 0;
  std::vector<qb_node *> options = select_options(this_element_of(cx, args));
  if (args.length() > 0 && !JS::ToInt32(cx, args[0], &index))
    JS_ClearPendingException(cx);
  bool in_range = args.length() > 0 && index >= 0 && size_t(index) < options.size();
  return return_node(cx, args, in_range ? options[size_t(index)] : nullptr);
}

bool element_named_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Utf8Text name;
  qb_node *element = this_element_of(cx, args);
  if (!element || !args.get(0).isString() || !name.convert(cx, args[0]))
    return return_node(cx, args, nullptr);
  qb_node *found = nullptr;
  walk_subtree(element, kUnlimitedDepth, [&](qb_node *node, int) {
    if (node == element)
      return WalkStep::descend;
    if (qb_node_is_element_named(node, "option")) {
      found = id_or_name_is(node, name.view()) ? node : nullptr;
      return found ? WalkStep::stop : WalkStep::skip;
    }
    return WalkStep::descend;
  });
  return return_node(cx, args, found);
}

// Text length in UTF-16 code units for character data; the option count of a select;
// the control count of a form.
bool get_length(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  size_t length = 0;
  if (node && (node->kind == QB_NODE_TEXT || node->kind == QB_NODE_COMMENT) && node->text) {
    for (const char *p = node->text; *p; p = g_utf8_next_char(p))
      length += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
  } else if (qb_node_is_element_named(node, "select")) {
    length = select_options(node).size();
  } else if (qb_node_is_element_named(node, "form")) {
    length = form_elements_count(current_page(cx), node);
  }
  args.rval().setNumber(double(length));
  return true;
}

bool get_index(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *option = this_element_of(cx, args);
  qb_node *select = option ? option->parent : nullptr;
  while (select && !qb_node_is_element_named(select, "select"))
    select = select->parent;
  std::vector<qb_node *> options = select_options(select);
  auto found = std::find(options.begin(), options.end(), option);
  args.rval().setInt32(found == options.end() ? -1 : int32_t(found - options.begin()));
  return true;
}

bool get_form(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  qb_js *page = current_page(cx);
  qb_node *root = page && page->document && node_is_connected(page, element) ? page->document : nullptr;
  return return_node(cx, args, element ? qb_form_owner(element, root) : nullptr);
}

// The labels of a labelable element, in breadth-first order of the document: those whose
// "for" names its id and those without "for" that contain it.
bool get_labels(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  qb_js *page = current_page(cx);
  std::vector<qb_node *> labels;
  if (is_labelable(element)) {
    const char *id = qb_element_get_attr(element, "id");
    std::deque<qb_node *> queue{page && page->document && node_is_connected(page, element) ? page->document
                                                                                             : qb_node_root(element)};
    while (!queue.empty()) {
      qb_node *node = queue.front();
      queue.pop_front();
      for (qb_node *child = node->first_child; child; child = child->next_sibling)
        queue.push_back(child);
      if (!qb_node_is_element_named(node, "label"))
        continue;
      const char *target = qb_element_get_attr(node, "for");
      if (target ? id && *id && strcmp(target, id) == 0 : is_inclusive_ancestor_of(node, element))
        labels.push_back(node);
    }
  }
  return return_nodes(cx, args, labels);
}

bool get_control(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *label = this_element_of(cx, args);
  if (!qb_node_is_element_named(label, "label"))
    return return_node(cx, args, nullptr);
  const char *target = qb_element_get_attr(label, "for");
  if (target && *target) {
    qb_node *found = qb_node_find_by_id(qb_node_root(label), target);
    return return_node(cx, args, is_labelable(found) ? found : nullptr);
  }
  qb_node *found = nullptr;
  walk_subtree(label, kUnlimitedDepth, [&](qb_node *node, int) {
    found = node != label && is_labelable(node) ? node : nullptr;
    return found ? WalkStep::stop : WalkStep::descend;
  });
  return return_node(cx, args, found);
}

// add(option, before): before is an option child's index or a node of the select.
bool select_add(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *select = this_element_of(cx, args);
  qb_node *option = args.length() > 0 ? node_of_value(page, args[0]) : nullptr;
  if (!select || !option || option->kind != QB_NODE_ELEMENT || is_inclusive_ancestor_of(option, select))
    return true;
  qb_node *reference = nullptr;
  if (args.get(1).isNumber()) {
    int32_t index = 0;
    if (!JS::ToInt32(cx, args[1], &index))
      return false;
    int32_t count = 0;
    for (qb_node *child = select->first_child; child && !reference; child = child->next_sibling)
      if (qb_node_is_element_named(child, "option") && count++ == index)
        reference = child;
  } else if (!args.get(1).isNullOrUndefined()) {
    reference = node_of_value(page, args[1]);
  }
  if (reference == option)
    reference = option->next_sibling;
  if (!reference || reference->parent != select)
    reference = nullptr;
  attach_node(page, select, option, reference);
  return true;
}

} // namespace qb::js
