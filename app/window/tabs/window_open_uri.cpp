// Opening a URL in a new background tab of a window (the media alerts' "Get" buttons).
#include "qb_app.h"
#include "window/window_internal.h"

void qb_app_open_uri_in_tab(GtkWidget *window, const char *url)
{
  const char *target = url && *url ? url : qb_app_home_url();
  if (!window || !target || !*target)
    return;
  if (qb_window *tab = qb_window_new(window))
    qb_window_load_url(tab, target, QB_LOAD_NEW);
}
