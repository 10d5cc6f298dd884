// The main menu that opens when Alt is pressed and released alone.
#include "window/window_internal.h"

namespace {

// Two key handlers share a mark on the window: pressing Alt sets it, pressing another key clears
// it, and releasing Alt while it is set builds the menu and pops it up at the top left of the page
// stack. The menu holds only action names, so the work is done by the application's "app." and the
// window's "win." actions.
bool is_alt(guint keyval)
{
  return keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R;
}

gboolean on_window_key_pressed(GtkEventControllerKey *, guint keyval, guint, GdkModifierType state, gpointer window)
{
  // The mark is rewritten on every press, not just Alt's: Alt then F leaves it at 0, so releasing
  // Alt opens nothing. Alt pressed while Shift, Control or Super is held doesn't set it either.
  bool armed = is_alt(keyval) && !(state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_SUPER_MASK));
  g_object_set_data(G_OBJECT(window), "qb-alt-armed", GINT_TO_POINTER(armed ? 1 : 0));
  return FALSE;
}

GMenuModel *main_menu()
{
  GMenu *menu = g_menu_new();
  GMenu *windows = g_menu_new();
  g_menu_append(windows, "New Tab", "app.new-tab");
  g_menu_append(windows, "New Window", "app.new-window");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(windows));
  GMenu *page = g_menu_new();
  g_menu_append(page, "Print", "win.print");
  g_menu_append(page, "Save as PDF", "win.save-pdf");
  g_menu_append(page, "Save Page", "win.save-html");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(page));
  g_object_unref(page);
  GMenu *view = g_menu_new();
  g_menu_append(view, "Full Screen", "win.fullscreen");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(view));
  GMenu *tools = g_menu_new();
  g_menu_append(tools, "View Page Source", "win.ctx-view-source");
  g_menu_append(tools, "Developer Console", "win.open-console");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(tools));
  g_object_unref(tools);
  GMenu *closing = g_menu_new();
  g_menu_append(closing, "Close Tab", "win.close");
  g_menu_append(closing, "Exit", "app.quit");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(closing));
  // The menu holds its own reference to each appended section, so the local ones can go; the
  // reference to the menu itself passes to the caller.
  g_object_unref(windows);
  g_object_unref(view);
  g_object_unref(closing);
  return G_MENU_MODEL(menu);
}

gboolean on_window_key_released(GtkEventControllerKey *, guint keyval, guint, GdkModifierType, gpointer window)
{
  if (!is_alt(keyval))
    return FALSE;
  bool armed = g_object_get_data(G_OBJECT(window), "qb-alt-armed") != nullptr;
  // Cleared before the test so that one press serves one release: with both Alt keys down, the
  // first release opens the menu and the second finds no mark.
  g_object_set_data(G_OBJECT(window), "qb-alt-armed", nullptr);
  if (!armed)
    return FALSE;
  auto *stack = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), "qb-stack"));
  if (!stack)
    return TRUE;
  GMenuModel *model = main_menu();
  GtkWidget *popover = gtk_popover_menu_new_from_model(model);
  g_object_unref(model);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  gtk_widget_set_valign(popover, GTK_ALIGN_START);
  qb_window_popup_at(popover, stack, 0, 0);
  return TRUE;
}

} // namespace

void qb_window_attach_alt_menu(GtkWidget *window)
{
  GtkEventController *keys = gtk_event_controller_key_new();
  // In the capture phase the window hears a key before the focused widget, so a key that widget
  // would use up still clears the mark.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_window_key_pressed), window);
  g_signal_connect(keys, "key-released", G_CALLBACK(on_window_key_released), window);
  gtk_widget_add_controller(window, keys);
}
