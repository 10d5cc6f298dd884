// Links the page's input follows and opens.
#pragma once

#include "window/window_internal.h"

// Follows a link: script URLs under the page's policy, fragments, mail links, new
// windows for Control and "_blank", else a load in this tab.
void qb_window_activate_link(qb_window *tab, const char *href, const char *target, GdkModifierType state);
// Follows a link of the page: one inside a frame's document (`frame`, named by
// qb_js_link_frame before the page heard the click) that targets its own frame loads
// into that frame, unless Control opens it in a new window; any other link, resolved
// against its document's URL, as qb_window_activate_link.
void qb_window_follow_link(qb_window *tab, uint64_t frame, const char *href, const char *target,
                           GdkModifierType state);
// A resolved URL opened by the page in a new tab of this window (made active) or in
// a new window; the page stays the initiator of the load.
void qb_window_open_from_page(qb_window *tab, const char *url, bool new_window);
// The media URL behind a video or audio box (see the definition); 0 when none.
int qb_window_media_target(qb_window *tab, qb_box *box, char **url, int *is_video, int *is_page);
