// Played typing and keys, with the window's editing rules: the focus with its
// events, text replacing the selection (number fields keep the characters of
// numbers, maxlength cuts, the page's "beforeinput" may cancel), and the named keys
// (Return breaks a line in a multi-line control and submits the form of a field,
// BackSpace and Delete, the caret keys, Up and Down on number fields, Tab through the
// focus order).
#include "headless.h"

#include "input/input_rules.h"
#include "qb_form.h"

#include <algorithm>
#include <string>

namespace {

struct KeyName {
  const char *name;
  int key_code;
  const char *key; // the DOM key and code
};

constexpr KeyName kKeys[] = {
    {"Enter", 13, "Enter"},    {"Return", 13, "Enter"},   {"Backspace", 8, "Backspace"}, {"Delete", 46, "Delete"},
    {"Tab", 9, "Tab"},         {"Escape", 27, "Escape"},  {"Left", 37, "ArrowLeft"},     {"Right", 39, "ArrowRight"},
    {"Up", 38, "ArrowUp"},     {"Down", 40, "ArrowDown"}, {"Home", 36, "Home"},          {"End", 35, "End"},
};

const KeyName *find_key(const char *name)
{
  for (const KeyName &key : kKeys)
    if (g_ascii_strcasecmp(key.name, name) == 0)
      return &key;
  return nullptr;
}

bool focus_usable(qb_headless_page *page)
{
  qb_node *focused = page->focused;
  if (focused && (qb_element_effectively_disabled(focused) || qb_element_effectively_inert(focused)))
    headless_set_focus(page, nullptr);
  return page->focused != nullptr;
}

void number_step(qb_headless_page *page, int direction)
{
  qb_node *field = page->focused;
  page->caret_start = page->caret_end = qb_number_field_step(field, direction);
  headless_dispatch(page, field, "input");
  headless_dispatch(page, field, "change");
}

// Return: a line break in a multi-line control; a field submits its form.
void return_key(qb_headless_page *page)
{
  qb_node *field = page->focused;
  if (qb_edit_is_multi_line(field)) {
    headless_type_text(page, std::min(page->caret_start, page->caret_end),
                       std::max(page->caret_start, page->caret_end), "\n");
    return;
  }
  headless_set_focus(page, nullptr);
  headless_submit(page, field);
}

void step_caret(qb_headless_page *page, EditKey key)
{
  std::string value = qb_editable_text(page->focused);
  size_t caret = page->caret_start, anchor = page->caret_end;
  EditStep step = qb_edit_key_step(value, &caret, &anchor, key, false);
  if (step.remove) {
    headless_type_text(page, step.start, step.end, nullptr);
    return;
  }
  page->caret_start = caret;
  page->caret_end = anchor;
}

void edit_key(qb_headless_page *page, const char *name)
{
  static const struct {
    const char *name;
    EditKey key;
  } steps[] = {{"Backspace", EditKey::BackSpace}, {"Delete", EditKey::Delete}, {"Left", EditKey::Left},
               {"Right", EditKey::Right},         {"Home", EditKey::Home},     {"End", EditKey::End}};
  for (const auto &step : steps)
    if (g_ascii_strcasecmp(name, step.name) == 0) {
      step_caret(page, step.key);
      return;
    }
  if (g_ascii_strcasecmp(name, "Enter") == 0 || g_ascii_strcasecmp(name, "Return") == 0)
    return_key(page);
  else if (g_ascii_strcasecmp(name, "Escape") == 0)
    headless_set_focus(page, nullptr);
  else if ((g_ascii_strcasecmp(name, "Up") == 0 || g_ascii_strcasecmp(name, "Down") == 0) &&
           qb_input_is_type(page->focused, "number"))
    number_step(page, g_ascii_strcasecmp(name, "Up") == 0 ? 1 : -1);
}

// The element that hears a key: the focused field, else the body, else the document
// (as in the window).
qb_node *key_target(qb_headless_page *page)
{
  if (page->focused || !page->document)
    return page->focused;
  qb_node *body = qb_node_find_first_element(page->document, "body");
  return body ? body : page->document;
}

// Tab moves the focus in the page's order, before the page hears the key (as in the
// window): a field takes the typing focus; anything else becomes the page's focused
// element and the place the next Tab goes on from.
void move_tab_focus(qb_headless_page *page)
{
  qb_node *from = page->focused ? page->focused : page->tab_stop;
  qb_node *target = page->document ? qb_next_tab_stop(page->document, from, false) : nullptr;
  if (!target)
    return;
  if (qb_node_is_editable(target)) {
    headless_set_focus(page, target);
    return;
  }
  headless_set_focus(page, nullptr);
  page->tab_stop = target;
  headless_script_focus(page, target);
}

} // namespace

void headless_set_focus(qb_headless_page *page, qb_node *element)
{
  if (element && (qb_element_effectively_disabled(element) || qb_element_effectively_inert(element)))
    element = nullptr;
  if (element == page->focused)
    return;
  // A field whose value moved while it had the focus says so as it loses it (an
  // editable host never does).
  qb_node *old = page->focused;
  if (old && !qb_node_is_contenteditable_host(old) && page->focus_value &&
      g_strcmp0(qb_node_editable_value(old), page->focus_value) != 0)
    headless_dispatch(page, old, "change");
  g_free(page->focus_value);
  std::string value = element ? qb_editable_text(element) : std::string();
  page->focus_value = element ? g_strdup(value.c_str()) : nullptr;
  page->focused = element;
  page->tab_stop = element;
  page->caret_start = page->caret_end = value.size();
  headless_script_focus(page, element);
}

void headless_type_text(qb_headless_page *page, guint64 from, guint64 to, const char *text)
{
  if (!focus_usable(page))
    return;
  qb_node *element = page->focused;
  std::string value = qb_editable_text(element);
  size_t start = std::min<size_t>(from, value.size());
  size_t end = std::max(start, std::min<size_t>(to, value.size()));
  std::string inserted = text ? text : "";
  long fit = qb_edit_accepted_length(element, value, start, end, &inserted);
  if (fit < 0)
    return;
  inserted.resize(static_cast<size_t>(fit));
  if (headless_dispatch(page, element, "beforeinput") || page->focused != element)
    return;
  qb_editable_replace(element, start, end, inserted);
  page->caret_start = page->caret_end = start + inserted.size();
  headless_dispatch(page, element, "input");
}

void headless_key(qb_headless_page *page, const char *name)
{
  if (g_ascii_strcasecmp(name, "Tab") == 0) {
    move_tab_focus(page);
    return;
  }
  if (!*name)
    return;
  // The caret may lie beyond a value that the page's scripts shortened.
  if (focus_usable(page)) {
    size_t length = qb_editable_text(page->focused).size();
    page->caret_start = std::min<guint64>(page->caret_start, length);
    page->caret_end = std::min<guint64>(page->caret_end, length);
  }
  if (const KeyName *key = find_key(name))
    for (const char *type : {"keydown", "keyup"})
      if (qb_node *target = key_target(page))
        headless_dispatch_key(page, target, type, key->key, key->key, key->key_code);
  if (focus_usable(page))
    edit_key(page, name);
}
