// Keys on the page: who gets each one. Page-level keys first (Escape for a modal
// dialog, Tab focus order, copying and selecting page text), then the input method
// and the editing keys of the focused control, then the page's scripts as "keydown"
// and "keyup", and last the keys that scroll the page.
#include "window_input.h"

#include "qb_form.h"
#include "qb_form_data.h"
#include "qb_js.h"

#include <memory>

namespace {

constexpr GdkModifierType kControlOrAlt = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_ALT_MASK);

// Keys the input method sees only while it is composing.
bool is_editing_key(guint keyval)
{
  switch (keyval) {
  case GDK_KEY_ISO_Left_Tab:
  case GDK_KEY_BackSpace:
  case GDK_KEY_Tab:
  case GDK_KEY_Return:
  case GDK_KEY_Escape:
  case GDK_KEY_Home:
  case GDK_KEY_Left:
  case GDK_KEY_Up:
  case GDK_KEY_Right:
  case GDK_KEY_Down:
  case GDK_KEY_Page_Up:
  case GDK_KEY_Page_Down:
  case GDK_KEY_End:
  case GDK_KEY_KP_Enter:
  case GDK_KEY_Delete:
    return true;
  default:
    return false;
  }
}

bool composing(GtkIMContext *im)
{
  char *preedit = nullptr;
  gtk_im_context_get_preedit_string(im, &preedit, nullptr, nullptr);
  bool busy = preedit && *preedit;
  g_free(preedit);
  return busy;
}

bool im_takes(qb_window *tab, guint keyval, GdkEvent *event)
{
  GtkIMContext *im = qb_window_im_context(tab);
  if (!im || !event || (is_editing_key(keyval) && !composing(im)))
    return false;
  return gtk_im_context_filter_keypress(im, event);
}

// Tab moves the focus in the page's order: a field takes the typing focus; anything
// else becomes the page's focused element and the place the next Tab goes on from.
bool move_tab_focus(qb_window *tab, bool backwards)
{
  if (!tab->dom)
    return false;
  qb_node *from = tab->focused ? tab->focused : tab->tab_stop;
  qb_node *target = qb_next_tab_stop(tab->dom, from, backwards);
  if (!target)
    return false;
  guint32 id = tab->id;
  if (qb_node_is_editable(target)) {
    qb_window_set_focus(tab, target);
  } else {
    qb_window_set_focus(tab, nullptr);
    qb_window_focus_by_keyboard(tab, target);
    qb_window_script_focus(tab, target);
  }
  // NB: the focus listeners may have closed the tab (see key_pressed).
  if (!(tab = qb_window_for_id(id)))
    return true;
  // As the user follows the focus, it is brought into view.
  if (tab->js)
    qb_js_scroll_into_view_if_needed(tab->js, target);
  qb_window_queue_draw(tab);
  return true;
}

// Control with c or a while no field has the focus: the page's text selection.
bool page_text_key(qb_window *tab, guint keyval)
{
  guint letter = gdk_keyval_to_lower(keyval);
  if (letter == GDK_KEY_c) {
    char *text = tab->box_root ? qb_selection_collect_text(tab->box_root, &tab->selection) : nullptr;
    bool copied = text && *text;
    if (copied)
      qb_window_copy_text(tab, text);
    g_free(text);
    return copied;
  }
  if (letter == GDK_KEY_a && tab->box_root && qb_selection_select_all(&tab->selection, tab->box_root)) {
    qb_window_selection_to_js(tab);
    qb_window_queue_draw(tab);
    return true;
  }
  return false;
}

bool scroll_page(qb_window *tab, guint keyval, GdkModifierType state)
{
  GtkAdjustment *adj = tab->vadjustment;
  double target = 0;
  if (!adj || !qb_scroll_key_target(keyval, state, gtk_adjustment_get_value(adj), gtk_adjustment_get_lower(adj),
                                    gtk_adjustment_get_upper(adj), gtk_adjustment_get_page_size(adj),
                                    gtk_adjustment_get_step_increment(adj), &target))
    return false;
  gtk_adjustment_set_value(adj, target);
  return true;
}

// Enter on a link or button reached by Tab (and Space on a button, a checkbox or a
// radio button) activates it.
bool activate_ringed_focus(qb_window *tab, guint keyval, GdkModifierType state)
{
  qb_node *stop = qb_window_ringed_focus(tab);
  bool enter = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter;
  bool button =
      stop && (qb_node_is_element_named(stop, "button") || qb_form_is_submit_trigger(stop) ||
               qb_form_is_reset_trigger(stop) || qb_input_is_type(stop, "checkbox") || qb_input_is_type(stop, "radio"));
  if (!stop || (state & kControlOrAlt) || !(enter || (button && keyval == GDK_KEY_space)))
    return false;
  qb_window_activate_by_key(tab, stop, state);
  return true;
}

// NB: the page's listeners may run the main loop (a long script keeps the window
// going), where the tab can be closed: after a step that runs them, the tab is found
// again by its id, and a closed tab has taken the key.
bool key_pressed(qb_window *tab, guint keyval, GdkModifierType state, GdkEvent *event)
{
  guint32 id = tab->id;
  qb_window_note_user_gesture(tab);
  if (keyval == GDK_KEY_Escape && tab->js && qb_window_script_close_modal(tab)) {
    if ((tab = qb_window_for_id(id)))
      qb_window_queue_draw(tab);
    return true;
  }
  bool tab_key = keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
  if (tab_key && !(state & kControlOrAlt) &&
      move_tab_focus(tab, keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK)))
    return true;
  if ((state & GDK_CONTROL_MASK) && !tab->focused && page_text_key(tab, keyval))
    return true;
  if (qb_window_key_input(tab, "keydown", keyval, state, event) || !(tab = qb_window_for_id(id)))
    return true;
  if (tab->focused)
    return false;
  if (activate_ringed_focus(tab, keyval, state))
    return true;
  return scroll_page(tab, keyval, state);
}

// A key that comes while the page is busy waits behind the input before it, so that
// typing after a held click lands where the click put the focus. Keys with Control or
// Alt go on at once: they may be the window's own (closing a tab whose script hangs).
bool held_key(qb_window *tab, bool pressed, guint keyval, GdkModifierType state, GdkEvent *event)
{
  if (state & kControlOrAlt)
    return false;
  // The input method reads the event when the key is replayed.
  std::shared_ptr<GdkEvent> kept(event ? gdk_event_ref(event) : nullptr, [](GdkEvent *e) {
    if (e)
      gdk_event_unref(e);
  });
  return qb_window_hold_input(tab, [=](qb_window *t) {
    if (pressed)
      key_pressed(t, keyval, state, kept.get());
    else
      qb_window_key_input(t, "keyup", keyval, state, kept.get());
  });
}

// An arrow key the page had no use for (the view at its end, a text field, Left and
// Right) stays with the page: passed on, GTK's arrow-key focus movement would take the
// keyboard to the toolbar, and the next keys would edit the address.
bool arrow_stays_on_page(guint keyval, GdkModifierType state)
{
  // NB: Alt with Left and Right are Back and Forward.
  if (state & (GDK_ALT_MASK | GDK_META_MASK | GDK_SUPER_MASK))
    return false;
  switch (keyval) {
  case GDK_KEY_Up:
  case GDK_KEY_Down:
  case GDK_KEY_Left:
  case GDK_KEY_Right:
  case GDK_KEY_KP_Up:
  case GDK_KEY_KP_Down:
  case GDK_KEY_KP_Left:
  case GDK_KEY_KP_Right:
    return true;
  default:
    return false;
  }
}

gboolean on_key_pressed(GtkEventControllerKey *controller, guint keyval, guint, GdkModifierType state, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  GdkEvent *event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
  return held_key(tab, true, keyval, state, event) || key_pressed(tab, keyval, state, event) ||
         arrow_stays_on_page(keyval, state);
}

gboolean on_key_released(GtkEventControllerKey *controller, guint keyval, guint, GdkModifierType state, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  GdkEvent *event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
  return held_key(tab, false, keyval, state, event) || qb_window_key_input(tab, "keyup", keyval, state, event);
}

// The element that hears a key: the focused one, else the body, else the document.
qb_node *key_target(qb_window *tab)
{
  if (qb_node *focused = qb_window_ringed_focus(tab))
    return focused;
  if (!tab->dom)
    return nullptr;
  qb_node *body = qb_node_find_first_element(tab->dom, "body");
  return body ? body : tab->dom;
}

int send_key_event(qb_window *tab, const char *type, guint keyval, GdkModifierType state)
{
  qb_node *target = tab->js ? key_target(tab) : nullptr;
  if (!target)
    return 0;
  int key_code = 0;
  std::string code = qb_key_dom_code(keyval, &key_code);
  std::string key = qb_key_dom_key(keyval);
  return qb_window_dispatch_key(tab, target, type, key.c_str(), code.c_str(), key_code, state);
}

} // namespace

int qb_window_key_input(qb_window *tab, const char *type, guint keyval, GdkModifierType state, GdkEvent *event)
{
  bool down = g_strcmp0(type, "keydown") == 0;
  if (down && tab->focused) {
    if (im_takes(tab, keyval, event))
      return 1;
    if (qb_window_focus_valid(tab) && !(state & (GDK_ALT_MASK | GDK_META_MASK)) &&
        qb_window_edit_key(tab, keyval, state))
      return 1;
  }
  return send_key_event(tab, type, keyval, state);
}

bool qb_window_escape_to_page(qb_window *tab)
{
  if (!tab->drawing_area || !gtk_widget_has_focus(tab->drawing_area) || (!tab->focused && !tab->active_modal))
    return false;
  GdkEvent *event = nullptr; // the input method has nothing to compose from an accelerator
  if (!(tab->js && qb_window_script_close_modal(tab)))
    qb_window_key_input(tab, "keydown", GDK_KEY_Escape, GdkModifierType(0), event);
  qb_window_queue_draw(tab);
  return true;
}

void qb_window_attach_keys(qb_window *tab)
{
  GtkEventController *keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), tab);
  g_signal_connect(keys, "key-released", G_CALLBACK(on_key_released), tab);
  gtk_widget_add_controller(tab->drawing_area, keys);
}
