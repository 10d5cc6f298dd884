// The view on the page, and the fixed and sticky positioned boxes in it. A page is
// drawn only where it is in view, so that a redraw costs what the view holds, not what
// the page does; each scroll step draws it again. The layout places fixed boxes as seen
// from the top of the page and sticky ones where they would be without sticking; while
// the page scrolls they are moved with the view, so they are drawn, hit and measured
// where they stand on screen.
#include "window/window_internal.h"

#include <cmath>

namespace {

void move_fixed_to(qb_window *tab, double x, double y)
{
  if (!tab->has_fixed || !tab->box_root)
    return;
  qb_box_move_fixed(tab->box_root, x - tab->fixed_x, y - tab->fixed_y);
  tab->fixed_x = x;
  tab->fixed_y = y;
}

void move_fixed_to_view(qb_window *tab)
{
  double x, y;
  qb_window_view_origin(tab, &x, &y);
  move_fixed_to(tab, x, y);
  // NB: before the view has its size, the painter sticks them to its clip.
  double height = tab->vadjustment ? gtk_adjustment_get_page_size(tab->vadjustment) : 0;
  if (tab->has_sticky && tab->box_root && height > 0) {
    double view[4] = {x, y, qb_window_page_width(tab), height};
    qb_box_place_sticky(tab->box_root, view);
  }
}

} // namespace

void qb_window_view_origin(qb_window *tab, double *x, double *y)
{
  // NB: the scrolled window places the page at whole pixels, the scroll values cut
  // toward zero; a wheel or a glide leaves fractions in the values.
  GtkAdjustment *h = qb_window_hadjustment(tab);
  *x = h ? std::floor(gtk_adjustment_get_value(h)) : 0;
  *y = tab->vadjustment ? std::floor(gtk_adjustment_get_value(tab->vadjustment)) : 0;
}

void qb_window_note_fixed_boxes(qb_window *tab)
{
  tab->has_fixed = qb_box_has_fixed(tab->box_root);
  tab->has_sticky = qb_box_has_sticky(tab->box_root);
  tab->fixed_x = tab->fixed_y = 0; // a new tree has them where the layout put them
  move_fixed_to_view(tab);
}

void qb_window_view_moved(qb_window *tab)
{
  if (!tab->box_root)
    return;
  move_fixed_to_view(tab);
  qb_window_queue_draw(tab);
}

void qb_window_page_extent(qb_window *tab, double *width, double *height)
{
  // Measured with the fixed and sticky boxes in their laid-out places: where the view
  // is must not make the page longer.
  double x = tab->fixed_x, y = tab->fixed_y;
  move_fixed_to(tab, 0, 0);
  if (tab->has_sticky)
    qb_box_place_sticky(tab->box_root, nullptr);
  qb_box_content_extent(tab->box_root, width, height);
  move_fixed_to(tab, x, y);
  if (tab->has_sticky)
    move_fixed_to_view(tab);
}

void qb_window_clip_to_view(qb_window *tab, cairo_t *cr)
{
  // NB: sticky boxes are placed against the clip too: the view's, not the whole page's.
  if (!tab->vadjustment || gtk_adjustment_get_page_size(tab->vadjustment) <= 0)
    return;
  double x, y;
  qb_window_view_origin(tab, &x, &y);
  cairo_rectangle(cr, x, y, qb_window_page_width(tab), gtk_adjustment_get_page_size(tab->vadjustment));
  cairo_clip(cr);
}
