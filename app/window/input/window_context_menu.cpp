// The context menu: a secondary press (or a long press on a touch screen) offers the
// page a "contextmenu" event and then, unless the page cancels it, opens a menu with
// sections for what lies under the pointer. What the entries act on is kept in the
// tab until the next menu opens.
#include "window_input.h"

#include "qb_form.h"

namespace {

// The link under the point: a link in text, else the nearest anchor around the element.
const char *link_at(qb_box *root, qb_box *box, double x, double y)
{
  if (const char *href = qb_box_hit_link(root, x, y))
    return href;
  for (qb_node *node = box ? box->node : nullptr; node; node = node->parent) {
    const char *href = qb_node_is_element_named(node, "a") ? qb_element_get_attr(node, "href") : nullptr;
    if (href && *href)
      return href;
  }
  return nullptr;
}

const char *image_at(qb_box *box)
{
  for (; box; box = box->parent)
    if (box->kind == QB_BOX_IMAGE && box->media && box->media->image_url && *box->media->image_url)
      return box->media->image_url;
  return nullptr;
}

void clear_targets(qb_window *tab)
{
  for (char **text : {&tab->ctx_link_url, &tab->ctx_image_url, &tab->ctx_selection_text, &tab->ctx_media_url})
    g_clear_pointer(text, g_free);
  tab->ctx_media_is_video = tab->ctx_media_is_page = 0;
}

// Remembers what the menu's entries will act on; the editable control under the
// pointer takes the focus so that the editing entries act on it.
MenuTargets capture_targets(qb_window *tab, double x, double y)
{
  clear_targets(tab);
  qb_box *box = qb_box_hit_test(tab->box_root, x, y);
  tab->ctx_link_url = g_strdup(link_at(tab->box_root, box, x, y));
  tab->ctx_image_url = g_strdup(image_at(box));
  qb_window_media_target(tab, box, &tab->ctx_media_url, &tab->ctx_media_is_video, &tab->ctx_media_is_page);
  if (qb_selection_has_range(&tab->selection)) {
    char *text = qb_selection_collect_text(tab->box_root, &tab->selection);
    if (text && *text)
      tab->ctx_selection_text = text;
    else
      g_free(text);
  }
  qb_node *control = qb_box_hit_form_dom(tab->box_root, x, y);
  qb_node *editable = control && qb_node_is_text_input(control) ? control : nullptr;
  for (qb_node *node = box ? box->node : nullptr; node && !editable; node = node->parent)
    if (qb_node_is_contenteditable_host(node))
      editable = node;
  if (editable && editable != tab->focused)
    qb_window_focus_for_typing(tab, editable);
  MenuTargets targets;
  targets.link = tab->ctx_link_url;
  targets.image = tab->ctx_image_url;
  targets.media = tab->ctx_media_url;
  targets.media_is_video = tab->ctx_media_is_video;
  targets.media_is_page = tab->ctx_media_is_page;
  targets.selection = tab->ctx_selection_text;
  targets.editable = editable && tab->focused == editable;
  const char *type = targets.editable ? qb_element_get_attr(editable, "type") : nullptr;
  targets.password = type && g_ascii_strcasecmp(type, "password") == 0;
  targets.has_document = tab->doc_bytes != nullptr;
  targets.source_view = tab->view_mode == QB_VIEW_SOURCE;
  return targets;
}

void menu_at(qb_window *tab, GtkGesture *gesture, double x, double y)
{
  if (!qb_window_input_layout(tab) || !tab->drawing_area)
    return;
  qb_window_note_user_gesture(tab);
  GdkModifierType state = gesture ? qb_window_event_state(GTK_EVENT_CONTROLLER(gesture)) : GdkModifierType(0);
  qb_box *box = qb_box_hit_test(tab->box_root, x, y);
  if (tab->js && box && box->node && box->node->kind == QB_NODE_ELEMENT &&
      qb_window_dispatch_context_menu(tab, box->node, state, x, y)) {
    qb_window_queue_draw(tab);
    return;
  }
  if (!tab->box_root)
    return;
  MenuTargets targets = capture_targets(tab, x, y);
  qb_window_update_nav_state(tab);
  GMenuModel *model = qb_context_menu_model(targets);
  qb_window_popup_at(gtk_popover_menu_new_from_model(model), tab->drawing_area, x, y);
  g_object_unref(model);
}

void on_right_pressed(GtkGestureClick *gesture, int, double x, double y, gpointer tab)
{
  menu_at(static_cast<qb_window *>(tab), GTK_GESTURE(gesture), x, y);
}

void on_long_pressed(GtkGestureLongPress *, double x, double y, gpointer tab)
{
  menu_at(static_cast<qb_window *>(tab), nullptr, x, y);
}

} // namespace

void qb_window_attach_context_menu(qb_window *tab)
{
  GtkGesture *click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
  g_signal_connect(click, "pressed", G_CALLBACK(on_right_pressed), tab);
  gtk_widget_add_controller(tab->drawing_area, GTK_EVENT_CONTROLLER(click));
  GtkGesture *long_press = gtk_gesture_long_press_new();
  gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(long_press), TRUE);
  g_signal_connect(long_press, "pressed", G_CALLBACK(on_long_pressed), tab);
  gtk_widget_add_controller(tab->drawing_area, GTK_EVENT_CONTROLLER(long_press));
}
