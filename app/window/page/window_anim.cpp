// A tab's transitions, keyframe animations and web fonts: the runtime and the font
// record of its document (the frame tick advances the runtime while something runs),
// and the layout dropped when a web font arrives.
#include "qb_anim.h"
#include "qb_font.h"
#include "window/window_internal.h"

namespace {

// The owner of a font record is found again by its id: the tab may be gone.
void on_font_loaded(const char *, gpointer tab_id)
{
  qb_window *tab = qb_window_for_id(GPOINTER_TO_UINT(tab_id));
  if (!tab)
    return;
  qb_window_drop_layout(tab);
  qb_window_queue_draw(tab);
}

} // namespace

qb_anim *qb_window_anim(qb_window *tab)
{
  if (!tab->anim)
    tab->anim = qb_anim_new();
  return tab->anim;
}

qb_font_doc *qb_window_fonts(qb_window *tab)
{
  if (!tab->fonts)
    tab->fonts = qb_font_doc_new(qb_window_current_url(tab), on_font_loaded, GUINT_TO_POINTER(tab->id));
  return tab->fonts;
}

void qb_window_anim_start_clock(qb_window *tab)
{
  if (qb_anim_running(tab->anim))
    qb_window_request_frames(tab);
}

void qb_window_anim_stop(qb_window *tab)
{
  g_clear_pointer(&tab->anim, qb_anim_free);
}

void qb_window_fonts_forget(qb_window *tab)
{
  g_clear_pointer(&tab->fonts, qb_font_doc_free);
}
