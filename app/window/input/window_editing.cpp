// Editing the focused control: caret moves and selection with the keyboard,
// deletion, line breaks, copy, cut and paste, number steps, text from the input
// method, and the one replacement through which every change of the value passes
// (with its maxlength limit and its "beforeinput" and "input" events). The caret
// blinks while a control has the focus.
#include "window_input.h"

#include "qb_css_match.h"
#include "qb_css_selector.h"
#include "qb_css_sheet.h"
#include "qb_form.h"
#include "qb_layout.h"

#include <algorithm>

namespace {

constexpr guint kCaretBlinkMs = 530;

// When the caret of a control edited now stops blinking: as GTK's own text fields, it
// blinks while the user edits and stays shown once they have not for the desktop's
// blink timeout, so that a page left with a focused field draws nothing. Now when the
// desktop turns blinking off.
gint64 caret_blink_end()
{
  gboolean blinks = TRUE;
  int timeout_s = 10;
  if (GtkSettings *settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  gint64 now = g_get_monotonic_time();
  return blinks ? now + gint64(std::max(timeout_s, 1)) * G_USEC_PER_SEC : now;
}

bool is_password(const qb_node *element)
{
  const char *type = qb_node_is_element_named(element, "input") ? qb_element_get_attr(element, "type") : nullptr;
  return type && g_ascii_strcasecmp(type, "password") == 0;
}

bool is_number_field(const qb_node *element)
{
  const char *type = qb_node_is_element_named(element, "input") ? qb_element_get_attr(element, "type") : nullptr;
  return type && g_ascii_strcasecmp(type, "number") == 0;
}

void selected_range(qb_window *tab, guint64 *lo, guint64 *hi)
{
  *lo = std::min(tab->caret_start, tab->caret_end);
  *hi = std::max(tab->caret_start, tab->caret_end);
}

// What of a field's value the page's styles can select: whether it is empty
// (:placeholder-shown) and whether it is valid (:valid and :invalid, of the field and of
// its form).
struct ValueState {
  bool empty, valid;
  bool operator==(const ValueState &) const = default;
};

ValueState value_state(qb_node *element)
{
  return {qb_editable_text(element).empty(),
          !qb_css_is_validation_candidate(element) || qb_css_element_satisfies_constraints(element) != 0};
}

// Whether the styles of the tab's layout select by what a field's value is: empty
// (:placeholder-shown) or valid (:valid, :invalid). Counted as so without a layout.
bool styles_select_values(const qb_window *tab)
{
  constexpr guint64 kValueStates =
      (guint64(1) << QB_PC_PLACEHOLDER_SHOWN) | (guint64(1) << QB_PC_VALID) | (guint64(1) << QB_PC_INVALID);
  auto sheets = qb_window_current_layout_sheets(tab);
  return !sheets || (qb_css_cascade_pseudo_classes(sheets->data(), int(sheets->size())) & kValueStates);
}

// The focused field drawn again after an edit or a caret move. Only its text is laid out
// again when nothing else can have changed: the page's listeners changed nothing that
// waits for a layout and the edit left the value's state as it was (so every style
// stands), and the field's text keeps its place; else the page is laid out again.
void show_field(qb_window *tab, qb_node *element, bool state_kept)
{
  bool alone = state_kept && element == tab->focused && tab->box_root && tab->style_table && !tab->needs_relayout &&
               !tab->relayout_timer;
  char *base = alone ? qb_window_document_base(tab) : nullptr;
  bool refreshed = alone && qb_layout_refresh_field(tab->box_root, tab->style_table, element, element, tab->caret_start,
                                                    tab->caret_end, tab->image_cache, base);
  g_free(base);
  if (!refreshed) {
    qb_window_relayout_now(tab);
    return;
  }
  qb_window_give_js_layout(tab); // the scripts measure the field's text anew
  qb_window_queue_draw(tab);
}

// The selected text of the control to the clipboard; never from a password field.
// A script may have shortened the value under the selection.
bool copy_selection(qb_window *tab, const std::string &value)
{
  guint64 lo, hi;
  selected_range(tab, &lo, &hi);
  hi = std::min<guint64>(hi, value.size());
  if (lo >= hi || !tab->drawing_area || is_password(tab->focused))
    return false;
  qb_window_copy_text(tab, value.substr(lo, hi - lo).c_str());
  return true;
}

// Moves the caret (and the anchor unless extending) by one editing key.
void step_caret(qb_window *tab, const std::string &value, EditKey key, bool shift)
{
  size_t caret = tab->caret_start, anchor = tab->caret_end;
  EditStep step = qb_edit_key_step(value, &caret, &anchor, key, shift);
  if (step.remove) {
    qb_window_insert_text_focused(tab, step.start, step.end, nullptr, 0);
    return;
  }
  tab->caret_start = caret;
  tab->caret_end = anchor;
  qb_window_restart_caret(tab);
  show_field(tab, tab->focused, true);
}

int control_key(qb_window *tab, const std::string &value, guint keyval, bool shift)
{
  switch (gdk_keyval_to_lower(keyval)) {
  case GDK_KEY_c:
    copy_selection(tab, value);
    return 1;
  case GDK_KEY_x: {
    guint64 lo, hi;
    selected_range(tab, &lo, &hi);
    if (copy_selection(tab, value))
      qb_window_insert_text_focused(tab, lo, hi, nullptr, 0);
    return 1;
  }
  case GDK_KEY_v:
    if (tab->focused && tab->drawing_area)
      qb_window_paste(tab);
    return 1;
  case GDK_KEY_a:
    step_caret(tab, value, EditKey::SelectAll, shift);
    return 1;
  case GDK_KEY_Left:
    step_caret(tab, value, EditKey::ToStart, shift);
    return 1;
  case GDK_KEY_Right:
    step_caret(tab, value, EditKey::ToEnd, shift);
    return 1;
  default:
    return 0;
  }
}

void number_step(qb_window *tab, int direction)
{
  qb_node *field = tab->focused;
  tab->caret_start = tab->caret_end = qb_number_field_step(field, direction);
  qb_window_dispatch_event(tab, field, "input");
  qb_window_dispatch_event(tab, field, "change");
  qb_window_restart_caret(tab);
  qb_window_relayout_now(tab);
}

// Return: a line break in a multi-line control; elsewhere it submits the form.
void return_key(qb_window *tab)
{
  qb_node *field = tab->focused;
  if (qb_edit_is_multi_line(field)) {
    guint64 lo, hi;
    selected_range(tab, &lo, &hi);
    qb_window_insert_text_focused(tab, lo, hi, "\n", 1);
    return;
  }
  guint32 id = tab->id;
  qb_window_set_focus(tab, nullptr);
  qb_window_activate_form_control(tab, field);
  // A submission the page handled itself leaves the page as it was: typing goes on in
  // the field (the next line of a chat or a to-do list), unless the page moved the
  // focus or a new page is on its way.
  tab = qb_window_for_id(id);
  if (tab && !tab->loading && !tab->focused && qb_window_in_document(tab, field) && qb_node_is_editable(field))
    qb_window_set_focus(tab, field);
}

int plain_key(qb_window *tab, const std::string &value, guint keyval, bool shift)
{
  switch (keyval) {
  case GDK_KEY_BackSpace:
    step_caret(tab, value, EditKey::BackSpace, shift);
    return 1;
  case GDK_KEY_Delete:
  case GDK_KEY_KP_Delete:
    step_caret(tab, value, EditKey::Delete, shift);
    return 1;
  case GDK_KEY_Return:
  case GDK_KEY_KP_Enter:
    return_key(tab);
    return 1;
  case GDK_KEY_Escape:
    qb_window_set_focus(tab, nullptr);
    qb_window_queue_draw(tab);
    return 1;
  case GDK_KEY_Home:
  case GDK_KEY_KP_Home:
    step_caret(tab, value, EditKey::Home, shift);
    return 1;
  case GDK_KEY_End:
  case GDK_KEY_KP_End:
    step_caret(tab, value, EditKey::End, shift);
    return 1;
  case GDK_KEY_Left:
  case GDK_KEY_KP_Left:
    step_caret(tab, value, EditKey::Left, shift);
    return 1;
  case GDK_KEY_Right:
  case GDK_KEY_KP_Right:
    step_caret(tab, value, EditKey::Right, shift);
    return 1;
  case GDK_KEY_Up:
  case GDK_KEY_Down:
    if (!is_number_field(tab->focused))
      return 0;
    number_step(tab, keyval == GDK_KEY_Up ? 1 : -1);
    return 1;
  default:
    return 0;
  }
}

} // namespace

int qb_window_edit_key(qb_window *tab, guint keyval, GdkModifierType state)
{
  std::string value = qb_editable_text(tab->focused);
  tab->caret_start = std::min<guint64>(tab->caret_start, value.size());
  tab->caret_end = std::min<guint64>(tab->caret_end, value.size());
  bool shift = state & GDK_SHIFT_MASK;
  if (state & GDK_CONTROL_MASK)
    return control_key(tab, value, keyval, shift);
  return plain_key(tab, value, keyval, shift);
}

void qb_window_insert_text(qb_window *tab, guint64 start, guint64 end, const char *text, gsize length)
{
  qb_node *element = tab->focused;
  if (!element)
    return;
  std::string value = qb_editable_text(element);
  size_t s = std::min<size_t>(start, value.size());
  size_t e = std::max(s, std::min<size_t>(end, value.size()));
  std::string inserted = text ? std::string(text, length) : std::string();
  long fit = qb_edit_accepted_length(element, value, s, e, &inserted);
  if (fit < 0)
    return;
  inserted.resize(static_cast<size_t>(fit));
  if (qb_window_dispatch_event(tab, element, "beforeinput") || tab->focused != element || !qb_window_focus_valid(tab))
    return;
  ValueState before = value_state(element);
  qb_editable_replace(element, s, e, inserted);
  tab->caret_start = tab->caret_end = s + inserted.size();
  qb_window_dispatch_event(tab, element, "input");
  qb_window_restart_caret(tab);
  show_field(tab, element, value_state(element) == before || !styles_select_values(tab));
}

void qb_window_insert_text_focused(qb_window *tab, guint64 start, guint64 end, const char *text, gsize length)
{
  if (qb_window_focus_valid(tab))
    qb_window_insert_text(tab, start, end, text, length);
}

void qb_window_commit_text(qb_window *tab, const char *text)
{
  if (!text || !*text || !qb_window_focus_valid(tab))
    return;
  // NB: committed text takes the place of the selection, as typing does.
  guint64 lo, hi;
  selected_range(tab, &lo, &hi);
  qb_window_insert_text(tab, lo, hi, text, strlen(text));
}

void qb_window_restart_caret(qb_window *tab)
{
  tab->caret_phase = 1;
  qb_paint_set_caret_visible(1);
  if (tab->caret_timer)
    g_source_remove(tab->caret_timer);
  tab->caret_timer = 0;
  gint64 blink_end = caret_blink_end();
  tab->caret_blink_end = blink_end;
  if (tab->focused && blink_end > g_get_monotonic_time())
    tab->caret_timer = g_timeout_add(kCaretBlinkMs, qb_window_caret_blink, tab);
}

gboolean qb_window_caret_blink(gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  bool tired = g_get_monotonic_time() >= tab->caret_blink_end;
  if (!tab->focused || tired) {
    tab->caret_timer = 0;
    qb_paint_set_caret_visible(1);
    if (tab->focused && !tab->caret_phase) {
      tab->caret_phase = 1;
      qb_window_queue_draw(tab);
    }
    return G_SOURCE_REMOVE;
  }
  tab->caret_phase = !tab->caret_phase;
  qb_paint_set_caret_visible(tab->caret_phase);
  qb_window_queue_draw(tab);
  return G_SOURCE_CONTINUE;
}
