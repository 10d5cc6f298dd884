// The drawing area's frame tick: once per frame of the frame clock, animated images
// advance, transitions and keyframe animations move, and the page's frame runs (owed
// image events, the scroll event, animation-frame callbacks). It is installed only
// while one of them needs frames and removes itself once none does, so a still page
// costs no wake-ups at all. A page out of sight (a tab in the background) has no
// frames: its tick waits until the page is shown again.
#include "qb_anim.h"
#include "qb_js.h"
#include "window/window_internal.h"

namespace {

bool wants_frames(const qb_window *tab)
{
  return tab->animated_images || qb_anim_running(tab->anim) || (tab->js && qb_js_wants_frame(tab->js));
}

gboolean on_frame(GtkWidget *widget, GdkFrameClock *clock, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  // NB: the frame clock ticks on for a widget that is not drawn.
  if (!gtk_widget_get_mapped(widget)) {
    tab->frame_tick = 0;
    return G_SOURCE_REMOVE;
  }
  bool moved = tab->image_cache && qb_image_cache_tick(tab->image_cache, g_get_monotonic_time());
  moved = qb_anim_tick(tab->anim, gdk_frame_clock_get_frame_time(clock)) || moved;
  guint32 id = tab->id;
  int page_ran = tab->js ? qb_js_run_animation_frame(tab->js) : 0;
  // The page's script may have closed the tab from a main-loop pump (its widget, and
  // this tick with it, are gone then).
  if (!(tab = qb_window_for_id(id)))
    return G_SOURCE_REMOVE;
  // A change made in the frame is laid out with the next one.
  if (page_ran && tab->js && qb_js_consume_mutated(tab->js))
    qb_window_js_mutated(tab);
  else if (page_ran || moved)
    qb_window_queue_draw(tab);
  if (wants_frames(tab))
    return G_SOURCE_CONTINUE;
  tab->frame_tick = 0;
  return G_SOURCE_REMOVE;
}

void on_frame_wanted(void *tab)
{
  qb_window_request_frames(static_cast<qb_window *>(tab));
}

void on_page_shown(GtkWidget *, gpointer tab)
{
  if (wants_frames(static_cast<qb_window *>(tab)))
    qb_window_request_frames(static_cast<qb_window *>(tab));
}

} // namespace

void qb_window_request_frames(qb_window *tab)
{
  if (tab && !tab->frame_tick && tab->drawing_area && gtk_widget_get_mapped(tab->drawing_area))
    tab->frame_tick = gtk_widget_add_tick_callback(tab->drawing_area, on_frame, tab, nullptr);
}

void qb_window_stop_frames(qb_window *tab)
{
  if (tab->frame_tick && tab->drawing_area)
    gtk_widget_remove_tick_callback(tab->drawing_area, tab->frame_tick);
  tab->frame_tick = 0;
}

void qb_window_resume_frames_when_shown(qb_window *tab)
{
  g_signal_connect(tab->drawing_area, "map", G_CALLBACK(on_page_shown), tab);
}

void qb_window_wire_frames(qb_window *tab)
{
  qb_js_set_frame_wanted_cb(tab->js, on_frame_wanted, tab);
}
