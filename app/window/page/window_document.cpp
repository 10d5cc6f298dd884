// The end of a document: its timers, policy, tree, layout, styles and style sheets
// go, and every pointer into them with them.
#include "qb_form.h"
#include "qb_pdf.h"
#include "qb_js.h"
#include "qb_style.h"
#include "window/input/window_page_input.h"

#include <cmath>

void qb_window_forget_tree_pointers(qb_window *tab)
{
  tab->focused = nullptr;
  tab->hover_element = nullptr;
  tab->drag_source = nullptr;
  tab->drop_target = nullptr;
  tab->find_current = nullptr;
  tab->tab_stop = nullptr;
  tab->find_y = NAN;
  qb_window_end_drag(tab);
  tab->active_modal = nullptr;
  g_clear_pointer(&tab->focus_value, g_free);
}

qb_window_page_ticket qb_window_page_ticket_of(const qb_window *tab)
{
  return {tab->id, tab->document_serial};
}

qb_window *qb_window_page_ticket_tab(const qb_window_page_ticket &ticket)
{
  qb_window *tab = qb_window_for_id(ticket.tab_id);
  return tab && tab->document_serial == ticket.document_serial ? tab : nullptr;
}

void qb_window_drop_layout(qb_window *tab)
{
  qb_window_forget_js_layout(tab);
  qb_box_free(tab->box_root);
  tab->box_root = nullptr;
  qb_selection_clear(&tab->selection);
  tab->find_current = nullptr;
  // The element under the pointer stays while it is in the document (a node that left
  // it may be freed once the next box tree is handed over), so that a page changing
  // itself every frame does not hear the pointer enter again at every move.
  if (tab->hover_element && !qb_window_in_document(tab, tab->hover_element))
    tab->hover_element = nullptr;
  g_clear_pointer(&tab->style_table, g_hash_table_destroy);
  g_clear_pointer(&tab->layout_sheets, g_ptr_array_unref);
  tab->needs_relayout = 1;
}

void qb_window_reset_document(qb_window *tab)
{
  if (tab->refresh_timer)
    g_source_remove(tab->refresh_timer);
  tab->refresh_timer = 0;
  if (tab->image_retry_timer)
    g_source_remove(tab->image_retry_timer);
  tab->image_retry_timer = 0;
  g_clear_pointer(&tab->doc_bytes, g_free);
  tab->doc_len = 0;
  g_clear_pointer(&tab->doc_received, g_bytes_unref);
  g_clear_pointer(&tab->pdf, qb_pdf_free);
  g_clear_pointer(&tab->content_type, g_free);
  qb_js_set_csp(tab->js, nullptr);
  qb_window_forget_head_policies(tab);
  g_clear_pointer(&tab->head_policies, g_ptr_array_unref);
  g_clear_pointer(&tab->csp, qb_csp_free);
  g_clear_pointer(&tab->tls_error_host, g_free);
  tab->error_page = 0;
  qb_window_close_page_popups(tab);
  qb_window_drop_layout(tab);
  qb_window_forget_tree_pointers(tab);
  qb_window_stop_frames(tab);
  tab->animated_images = 0;
  qb_window_anim_stop(tab);
  qb_window_fonts_forget(tab);
  qb_node_free(tab->dom);
  tab->dom = nullptr;
  qb_window_free_js(tab);
  qb_window_drop_stylesheets(tab);
  tab->first_paint_done = 0;
  tab->needs_relayout = 1;
  tab->favicon_set = 0;
  if (tab->relayout_timer)
    g_source_remove(tab->relayout_timer);
  tab->relayout_timer = 0;
}
