// The find bar: counts the matches of its text in the laid-out page, steps to the
// next or previous one by scrolling the page, and tells paint what to highlight.
// A step goes on from the current match, so it always moves to another one.
#include "window_input.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Space kept above a match when the page scrolls to it: a match at y 500 puts the view's top at
// 476.
constexpr double kMatchMargin = 24;
constexpr double kBelowTop = 2;

// Makes `match` the current one. Its y is stored beside the box pointer because a step can still
// go on from that height once the box is gone. Both are set before the label update, which works
// out the ordinal from `find_current`.
void show_current(qb_window *tab, qb_box *match)
{
  tab->find_current = match;
  tab->find_y = match->y;
  GtkAdjustment *adj = tab->vadjustment;
  // The furthest scroll position, held at 0 for a page shorter than the view, as std::clamp needs
  // bounds in order. With a 2000 high page in a 600 high view the limit is 1400, so a match at
  // 1900 scrolls to 1400, not 1876.
  double limit = std::max(0.0, gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj));
  gtk_adjustment_set_value(adj, std::clamp(match->y - kMatchMargin, 0.0, limit));
  qb_window_queue_draw(tab);
  qb_window_find_label_update(tab);
}

void step(qb_window *tab, bool backwards)
{
  qb_box *root = tab->find_text ? qb_window_input_layout(tab) : nullptr;
  if (!root || !tab->vadjustment)
    return;
  const char *text = tab->find_text;
  int match_case = tab->find_match_case;
  // From the current match (also when a relayout took its box), else from the top of
  // the view.
  double from = tab->find_current   ? tab->find_current->y
                : !std::isnan(tab->find_y) ? tab->find_y
                                         : gtk_adjustment_get_value(tab->vadjustment) + (backwards ? 0 : kBelowTop);
  qb_box *match = backwards ? qb_box_first_match_above(root, text, match_case, from)
                            : qb_box_first_match_below(root, text, match_case, from);
  // Nothing further in that direction: wrap round and search once more from the opposite end of
  // the page. If that finds nothing either, the scroll position and the label stay as they are.
  if (!match)
    match = backwards ? qb_box_first_match_above(root, text, match_case, DBL_MAX)
                      : qb_box_first_match_below(root, text, match_case, -1);
  if (match)
    show_current(tab, match);
}

bool bar_shown(qb_window *tab)
{
  // GTK reports the requested state here, so the bar counts as shown while it is still sliding in.
  return tab->find_revealer && gtk_revealer_get_reveal_child(GTK_REVEALER(tab->find_revealer));
}

void show_bar(qb_window *tab)
{
  if (!tab->find_revealer)
    return;
  gtk_revealer_set_reveal_child(GTK_REVEALER(tab->find_revealer), TRUE);
  gtk_widget_grab_focus(tab->find_entry);
  // Selects the whole text, so that typing replaces the previous search.
  gtk_editable_select_region(GTK_EDITABLE(tab->find_entry), 0, -1);
}

void search_changed(qb_window *tab)
{
  tab->find_current = nullptr;
  // NAN stands for no remembered height, since 0 is a real position; the next step then starts
  // from the scroll position.
  tab->find_y = NAN;
  qb_window_queue_draw(tab);
  qb_window_find_label_update(tab);
}

// The entry's text becomes the search; true when it changed.
bool take_entry_text(qb_window *tab)
{
  const char *text = gtk_editable_get_text(GTK_EDITABLE(tab->find_entry));
  // An empty entry is stored as null, the same as no search, so the comparison below sees no
  // change between the two.
  if (!text || !*text)
    text = nullptr;
  // Unchanged text keeps the current match, which lets repeated Enter walk through the matches
  // instead of starting over.
  if (g_strcmp0(text, tab->find_text) == 0)
    return false;
  g_free(tab->find_text);
  tab->find_text = g_strdup(text);
  search_changed(tab);
  return true;
}

void on_search_changed(GtkSearchEntry *, gpointer tab)
{
  // Does nothing when Enter has already taken this text, so the delayed signal does not lose the
  // match just reached.
  take_entry_text(static_cast<qb_window *>(tab));
}

// NB: the entry reports a change only after a pause in typing; a step searches for
// what the entry holds now.
void on_search_activate(GtkSearchEntry *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  take_entry_text(tab);
  step(tab, false);
}

void on_case_toggled(GtkToggleButton *toggle, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  tab->find_match_case = gtk_toggle_button_get_active(toggle);
  search_changed(tab);
}

// Ends the search but leaves the entry's text alone. As `find_text` is null afterwards, Enter in a
// reopened bar takes that text up as a new search.
void on_search_stop(GtkSearchEntry *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  gtk_revealer_set_reveal_child(GTK_REVEALER(tab->find_revealer), FALSE);
  tab->find_current = nullptr;
  tab->find_y = NAN;
  g_clear_pointer(&tab->find_text, g_free);
  gtk_label_set_text(GTK_LABEL(tab->find_label), "");
  qb_window_queue_draw(tab);
  if (tab->drawing_area)
    gtk_widget_grab_focus(tab->drawing_area);
}

gboolean on_entry_key_pressed(GtkEventControllerKey *, guint keyval, guint, GdkModifierType state, gpointer data)
{
  // Only Shift+Enter is handled here; plain Enter passes on and arrives as "activate", the forward
  // step.
  if ((keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) || !(state & GDK_SHIFT_MASK))
    return FALSE;
  auto *tab = static_cast<qb_window *>(data);
  take_entry_text(tab);
  step(tab, true);
  return TRUE;
}

void on_win_find(qb_window *tab)
{
  show_bar(tab);
}

// With the bar hidden this only opens it; stepping starts with the next call.
void on_win_find_next(qb_window *tab)
{
  if (bar_shown(tab))
    step(tab, false);
  else
    show_bar(tab);
}

void on_win_find_prev(qb_window *tab)
{
  if (bar_shown(tab))
    step(tab, true);
  else
    show_bar(tab);
}

} // namespace

void qb_window_find_label_update(qb_window *tab)
{
  if (!tab->find_label)
    return;
  qb_box *root = tab->find_text ? qb_window_input_layout(tab) : nullptr;
  if (!root) {
    gtk_label_set_text(GTK_LABEL(tab->find_label), "");
    return;
  }
  guint count = qb_box_count_matches(root, tab->find_text, tab->find_match_case);
  // Ordinal 0 means that no match is current yet, only counted.
  guint ordinal =
      tab->find_current ? qb_box_match_ordinal(root, tab->find_text, tab->find_current, tab->find_match_case) : 0;
  gtk_label_set_text(GTK_LABEL(tab->find_label), qb_find_label(count, ordinal).c_str());
}

void qb_window_connect_find_bar(qb_window *tab)
{
  g_signal_connect(tab->find_entry, "search-changed", G_CALLBACK(on_search_changed), tab);
  g_signal_connect(tab->find_entry, "activate", G_CALLBACK(on_search_activate), tab);
  g_signal_connect(tab->find_entry, "stop-search", G_CALLBACK(on_search_stop), tab);
  g_signal_connect(tab->find_case_toggle, "toggled", G_CALLBACK(on_case_toggled), tab);
  GtkEventController *keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_entry_key_pressed), tab);
  // The entry takes ownership of the controller, so it is not unreferenced here.
  gtk_widget_add_controller(tab->find_entry, keys);
}

void qb_window_install_find_actions(GtkWidget *window, qb_window *tab)
{
  qb_window_add_tab_action(window, "find", on_win_find, tab);
  qb_window_add_tab_action(window, "find-next", on_win_find_next, tab);
  qb_window_add_tab_action(window, "find-prev", on_win_find_prev, tab);
}
