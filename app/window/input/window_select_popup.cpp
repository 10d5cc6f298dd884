// The option list of a select: a popover under the select, at least as wide as it,
// with one button per option (options of groups after the select's own, disabled
// ones listed too).
// Choosing one makes it the only selected option of the select.
#include "window_input.h"

#include "qb_text.h"

#include <algorithm>
#include <deque>

namespace {

constexpr int kMinListWidth = 120;
constexpr int kMaxListHeight = 320;

// The list outlives neither its document (the teardown closes it) nor its nodes (the
// references read NULL once a script freed them).
struct OptionRow {
  guint32 tab_id;
  qb_window_node_ref *select;
  qb_window_node_ref *option;
  GtkWidget *popover;
};

void option_row_free(gpointer data, GClosure *)
{
  auto *row = static_cast<OptionRow *>(data);
  qb_window_node_ref_free(row->select);
  qb_window_node_ref_free(row->option);
  delete row;
}

// The select's subtree breadth-first: an option ends its branch.
template <class Visit> void each_option(qb_node *select, Visit &&visit)
{
  std::deque<qb_node *> queue{select};
  while (!queue.empty()) {
    qb_node *node = queue.front();
    queue.pop_front();
    if (node != select && qb_node_is_element_named(node, "option")) {
      visit(node);
      continue;
    }
    for (qb_node *child = node->first_child; child; child = child->next_sibling)
      queue.push_back(child);
  }
}

void on_option_clicked(GtkButton *, gpointer data)
{
  auto *row = static_cast<OptionRow *>(data);
  // Held while the page's listeners run: the row lives as long as its popover.
  GtkWidget *popover = GTK_WIDGET(g_object_ref(row->popover));
  qb_window *tab = qb_window_for_id(row->tab_id);
  qb_node *select = qb_window_node_ref_get(row->select);
  qb_node *option = qb_window_node_ref_get(row->option);
  if (tab && select && option && qb_window_in_document(tab, select) && qb_node_contains_limited(select, option)) {
    each_option(select, [](qb_node *other) { qb_element_remove_attr(other, "selected"); });
    qb_element_set_attr(option, "selected", "");
    guint32 id = tab->id;
    qb_window_dispatch_event(tab, select, "input");
    // The page's "input" listener may have closed the tab or freed the select.
    if ((tab = qb_window_for_id(id)) && (select = qb_window_node_ref_get(row->select)))
      qb_window_dispatch_event(tab, select, "change");
    if ((tab = qb_window_for_id(id)))
      qb_window_document_changed(tab);
  }
  gtk_popover_popdown(GTK_POPOVER(popover));
  g_object_unref(popover);
}

GtkWidget *option_button(qb_window *tab, qb_node *select, qb_node *option, GtkWidget *popover)
{
  char *text = qb_node_collect_text(option);
  GtkWidget *button = gtk_button_new_with_label(text ? text : "");
  g_free(text);
  gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
  if (GtkWidget *label = gtk_button_get_child(GTK_BUTTON(button)))
    gtk_widget_set_halign(label, GTK_ALIGN_START);
  auto *row = new OptionRow{tab->id, qb_window_node_ref_new(select), qb_window_node_ref_new(option), popover};
  g_signal_connect_data(button, "clicked", G_CALLBACK(on_option_clicked), row, option_row_free,
                        static_cast<GConnectFlags>(0));
  return button;
}

} // namespace

void qb_window_open_select_popup(qb_window *tab, qb_node *select, double x, double y)
{
  if (!tab->drawing_area)
    return;
  // Where the select is drawn, from the point that opened it (the point itself when
  // the select is not found there).
  double rect[4] = {x, y, 1, 1};
  if (!tab->box_root || qb_box_hit_form_dom_rect(tab->box_root, x, y, rect) != select || rect[2] < 1 || rect[3] < 1)
    rect[0] = x, rect[1] = y, rect[2] = rect[3] = 1;
  GtkWidget *popover = gtk_popover_new();
  GtkWidget *scroller = gtk_scrolled_window_new();
  gtk_widget_set_size_request(scroller, std::max(kMinListWidth, static_cast<int>(rect[2])), -1);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), kMaxListHeight);
  GtkWidget *list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  each_option(select, [&](qb_node *option) { gtk_box_append(GTK_BOX(list), option_button(tab, select, option, popover)); });
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
  gtk_popover_set_child(GTK_POPOVER(popover), scroller);
  qb_window_popup_under(popover, tab->drawing_area, rect);
}
