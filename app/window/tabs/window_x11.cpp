// The few X11 calls of the window: which X window a widget is in, and keeping the
// file broker's chooser (another process) above the browser window it belongs to.
#include "window/files/file_broker.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

guint64 qb_x11_window_of(GtkWidget *widget)
{
#ifdef GDK_WINDOWING_X11
  GtkNative *native = widget ? gtk_widget_get_native(widget) : nullptr;
  GdkSurface *surface = native ? gtk_native_get_surface(native) : nullptr;
  if (surface && GDK_IS_X11_SURFACE(surface))
    return gdk_x11_surface_get_xid(surface);
#endif
  (void)widget;
  return 0;
}

void qb_x11_set_transient_for(GtkWidget *dialog, guint64 parent_window)
{
#ifdef GDK_WINDOWING_X11
  GdkDisplay *display = gtk_widget_get_display(dialog);
  guint64 own = qb_x11_window_of(dialog);
  if (parent_window && own && GDK_IS_X11_DISPLAY(display))
    XSetTransientForHint(gdk_x11_display_get_xdisplay(display), own, parent_window);
#endif
  (void)dialog;
  (void)parent_window;
}
