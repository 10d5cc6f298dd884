// The tab's focus: at most one focused element, the text control or editable host
// that takes typed text and shows the caret. Moving it sends the page its focus
// events and sets up the input method and the caret; before use it is checked again.
#include "window_input.h"

#include "qb_css_sheet.h"
#include "qb_form.h"
#include "qb_js.h"
#include "qb_layout.h"

namespace {

constexpr int kContainmentDepth = 512;

void on_im_commit_signal(GtkIMContext *, const char *text, gpointer tab);

// `notify`: the page hears "change", "blur" and "focusout" (not when its own script
// moved the focus and heard them already).
void leave_old_focus(qb_window *tab, qb_node *old, bool notify)
{
  bool in_document = !tab->dom || qb_node_contains(tab->dom, old);
  if (tab->im_context) {
    gtk_im_context_reset(tab->im_context);
    gtk_im_context_focus_out(tab->im_context);
  }
  if (notify && in_document && tab->js) {
    // NB: an editable host never fires "change"; a field does when its value moved.
    if (!qb_node_is_contenteditable_host(old) && tab->focus_value &&
        g_strcmp0(qb_node_editable_value(old), tab->focus_value) != 0)
      qb_window_dispatch_event(tab, old, "change");
    qb_window_dispatch_event(tab, old, "blur");
    qb_window_dispatch_event(tab, old, "focusout");
  }
  g_clear_pointer(&tab->focus_value, g_free);
}

void enter_new_focus(qb_window *tab, qb_node *element, bool notify)
{
  qb_window_im_context(tab);
  // NB: an editable host keeps its markup; editing works on its text in place.
  std::string value = qb_editable_text(element);
  tab->focus_value = g_strdup(value.c_str());
  tab->caret_start = tab->caret_end = value.size();
  qb_window_restart_caret(tab);
  if (tab->im_context)
    gtk_im_context_focus_in(tab->im_context);
  if (notify) {
    qb_window_dispatch_event(tab, element, "focus");
    qb_window_dispatch_event(tab, element, "focusin");
  }
}

// What is drawn changes with the focus.
void redraw_focus(qb_window *tab)
{
  if (tab->box_root)
    qb_window_drop_layout(tab);
  tab->needs_relayout = 1;
}

bool is_text_field(const qb_node *element)
{
  return qb_node_is_element_named(element, "textarea") ||
         (qb_node_is_element_named(element, "input") && qb_node_is_editable(element));
}

// Whether the focus can move from `old` to `element` (either may be none) without a
// whole layout: both are text fields (or none), no style selects either by its focus,
// and the tab's layout is current. Only how the two fields are drawn then changes.
bool focus_moves_in_place(qb_window *tab, qb_node *old, qb_node *element)
{
  auto sheets = qb_window_current_layout_sheets(tab);
  if (!sheets || tab->focus_ring)
    return false;
  for (qb_node *field : {old, element})
    if (field && (!is_text_field(field) || qb_css_cascade_selects_focus_of(sheets->data(), int(sheets->size()), field)))
      return false;
  return true;
}

// The lines of the fields the focus left and took laid out again in place (as after a
// key). False when the page's handlers changed what the layout shows meanwhile, or a
// line cannot be laid out alone: the page is then laid out again.
bool refocus_in_place(qb_window *tab, qb_node *old, qb_node *element)
{
  if (!tab->box_root || !tab->style_table || tab->needs_relayout || tab->relayout_timer || tab->focused != element ||
      (old && !qb_window_in_document(tab, old)))
    return false;
  char *base = qb_window_document_base(tab);
  bool done = true;
  for (qb_node *field : {old, element})
    done = done && (!field || qb_layout_refresh_field(tab->box_root, tab->style_table, field, element, tab->caret_start,
                                                      tab->caret_end, tab->image_cache, base));
  g_free(base);
  if (done)
    qb_window_give_js_layout(tab);
  return done;
}

// True when the move was drawn in place, without a layout.
bool change_focus(qb_window *tab, qb_node *element, bool notify)
{
  qb_node *old = tab->focused;
  bool in_place = focus_moves_in_place(tab, old, element);
  if (!in_place)
    redraw_focus(tab);
  tab->focus_ring = 0;
  qb_window_queue_draw(tab);
  if (old)
    leave_old_focus(tab, old, notify);
  tab->focused = element;
  tab->tab_stop = element;
  tab->caret_start = tab->caret_end = 0;
  if (tab->caret_timer)
    g_source_remove(tab->caret_timer);
  tab->caret_timer = 0;
  qb_paint_set_caret_visible(1);
  if (element)
    enter_new_focus(tab, element, notify);
  if (in_place && !refocus_in_place(tab, old, element)) {
    redraw_focus(tab);
    in_place = false;
  }
  return in_place;
}

void on_im_commit_signal(GtkIMContext *, const char *text, gpointer data)
{
  qb_window_commit_text(static_cast<qb_window *>(data), text);
}

} // namespace

GtkIMContext *qb_window_im_context(qb_window *tab)
{
  if (!tab->im_context && tab->drawing_area) {
    tab->im_context = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(tab->im_context, tab->drawing_area);
    g_signal_connect(tab->im_context, "commit", G_CALLBACK(on_im_commit_signal), tab);
  }
  return tab->im_context;
}

void qb_window_set_focus(qb_window *tab, qb_node *element)
{
  if (!element) {
    // The next Tab starts from the top again, as after a click on the page's space.
    tab->tab_stop = nullptr;
    if (tab->focus_ring) {
      tab->focus_ring = 0;
      redraw_focus(tab);
    }
  }
  if (element == tab->focused)
    return;
  if (element && (qb_element_effectively_disabled(element) || qb_element_effectively_inert(element)))
    element = nullptr;
  if (element == tab->focused)
    return;
  guint32 id = tab->id;
  // NB: the focus events below come back through qb_window_check_mutated, which would
  // otherwise take the page's not yet updated focus for a move by its script.
  tab->moving_focus++;
  if (change_focus(tab, element, true))
    qb_window_script_note_drawn_focus(tab, element);
  else
    qb_window_script_note_focus(tab, element);
  if (!(tab = qb_window_for_id(id)))
    return;
  tab->moving_focus--;
  // A focus handler may have moved the focus on by script.
  qb_window_follow_script_focus(tab);
}

void qb_window_follow_script_focus(qb_window *tab)
{
  if (!tab || tab->moving_focus)
    return;
  qb_node *moved = tab->js ? qb_js_focused_node(tab->js) : nullptr;
  if (!tab->js || (moved && !qb_window_in_document(tab, moved)))
    return;
  // The page's script moved the focus (element.focus(), blur()) and its events were
  // fired then: typing follows it to a field, or leaves the old field for anything else,
  // without firing them again.
  qb_node *typing = moved && qb_node_is_editable(moved) ? moved : nullptr;
  if (typing == tab->focused)
    return;
  change_focus(tab, typing, false);
  if (moved)
    tab->tab_stop = moved;
}

void qb_window_focus_by_keyboard(qb_window *tab, qb_node *element)
{
  tab->tab_stop = element;
  tab->focus_ring = 1;
  redraw_focus(tab);
}

qb_node *qb_window_ringed_focus(qb_window *tab)
{
  if (tab->focused)
    return tab->focused;
  return tab->focus_ring && tab->tab_stop && qb_window_in_document(tab, tab->tab_stop) ? tab->tab_stop : nullptr;
}

void qb_window_focus_for_typing(qb_window *tab, qb_node *element)
{
  qb_window_set_focus(tab, element);
  if (tab->drawing_area)
    gtk_widget_grab_focus(tab->drawing_area);
}

int qb_window_focus_valid(qb_window *tab)
{
  qb_node *focused = tab->focused;
  if (!focused)
    return 0;
  if (qb_element_effectively_disabled(focused) || qb_element_effectively_inert(focused)) {
    qb_window_set_focus(tab, nullptr);
    return 0;
  }
  if (!tab->dom || focused == tab->dom)
    return 1;
  for (qb_node *child = tab->dom->first_child; child; child = child->next_sibling)
    if (qb_node_contains(child, focused))
      return 1;
  // It left the document: forgotten without events.
  tab->focused = nullptr;
  g_clear_pointer(&tab->focus_value, g_free);
  return 0;
}

qb_node *qb_window_checked_focus(qb_window *tab)
{
  return qb_window_focus_valid(tab) ? tab->focused : nullptr;
}

int qb_node_contains(const qb_node *node, const qb_node *target)
{
  // Upwards from the target: as deep as the tree is, without recursion.
  for (const qb_node *n = target; n; n = n->parent)
    if (n == node)
      return 1;
  return 0;
}

int qb_node_contains_limited(const qb_node *node, const qb_node *target)
{
  int depth = 0;
  for (const qb_node *n = target; n && depth <= kContainmentDepth; n = n->parent, depth++)
    if (n == node)
      return 1;
  return 0;
}

bool qb_window_in_document(qb_window *tab, const qb_node *node)
{
  return tab->dom && node && qb_node_contains(tab->dom, node);
}

void qb_window_free_input(qb_window *tab)
{
  if (tab->caret_timer)
    g_source_remove(tab->caret_timer);
  tab->caret_timer = 0;
  if (tab->im_context) {
    g_signal_handlers_disconnect_by_data(tab->im_context, tab);
    g_clear_object(&tab->im_context);
  }
  for (char **text : {&tab->ctx_link_url, &tab->ctx_image_url, &tab->ctx_selection_text, &tab->ctx_media_url})
    g_clear_pointer(text, g_free);
}
