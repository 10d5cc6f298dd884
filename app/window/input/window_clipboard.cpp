// The page's clipboard: copying text for the user, pasting into the focused control,
// and the page's own writes, which count only right after the user pressed a key or
// a button on the page.
#include "window_input.h"

#include "qb_form.h"

namespace {

// How long a press on the page lets the page write the clipboard.
constexpr gint64 kGestureWindowUs = 5 * G_USEC_PER_SEC;

GdkClipboard *clipboard_of(qb_window *tab)
{
  GtkWidget *widget = tab->drawing_area ? tab->drawing_area : tab->toplevel;
  return widget ? gtk_widget_get_clipboard(widget) : nullptr;
}

bool multi_line(const qb_node *element)
{
  return qb_node_is_element_named(element, "textarea") || qb_node_is_contenteditable_host(element);
}

void on_paste(GObject *source, GAsyncResult *result, gpointer data)
{
  char *text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
  qb_window *tab = qb_window_for_id(GPOINTER_TO_UINT(data));
  qb_node *focused = text && tab ? qb_window_checked_focus(tab) : nullptr;
  if (focused) {
    if (!multi_line(focused))
      for (char *p = text; *p; p++)
        if (*p == '\r' || *p == '\n')
          *p = ' ';
    // NB: the pasted text takes the place of the selection, as typed text does.
    guint64 lo = MIN(tab->caret_start, tab->caret_end), hi = MAX(tab->caret_start, tab->caret_end);
    qb_window_insert_text_focused(tab, lo, hi, text, strlen(text));
  }
  g_free(text);
}

} // namespace

void qb_window_copy_text(qb_window *tab, const char *text)
{
  if (GdkClipboard *clipboard = clipboard_of(tab))
    gdk_clipboard_set_text(clipboard, text ? text : "");
}

void qb_window_paste(qb_window *tab)
{
  if (GdkClipboard *clipboard = tab->drawing_area ? clipboard_of(tab) : nullptr)
    gdk_clipboard_read_text_async(clipboard, nullptr, on_paste, GUINT_TO_POINTER(tab->id));
}

void qb_window_note_user_gesture(qb_window *tab)
{
  tab->gesture_time = g_get_monotonic_time();
}

int qb_window_page_clipboard_write(qb_window *tab, const char *text)
{
  if (!tab || !tab->gesture_time || g_get_monotonic_time() - tab->gesture_time > kGestureWindowUs ||
      !clipboard_of(tab))
    return 0;
  qb_window_copy_text(tab, text);
  return 1;
}
