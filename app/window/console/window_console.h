// Internal to the developer console: its pages share the line writers and the window.
#pragma once

#include "window/window_internal.h"

// Appends one line at the end of the Console page: the local time, the "page" mark
// for text the page produced, then the text (escaped) with its later lines indented;
// a text beginning with "[error]", "[warn]" or "[alert]" takes that tag.
void qb_console_add_line(qb_window *tab, const char *text, bool from_page);
// Text at the end of a buffer, with a tag of the buffer (NULL: none). A buffer keeps
// its last 5000 lines or so: older lines go.
void qb_console_insert(GtkTextBuffer *buffer, const char *text, const char *tag);
// A box with the same margin on every side.
GtkWidget *qb_console_box(GtkOrientation orientation, int spacing, int margin);
// Whether a view keeps its last line in sight as lines come (while the reader has not
// scrolled up), or stays where it is.
enum class ConsoleScroll { kStays, kFollowsEnd };
// A scrolled, non-editable monospace view of the buffer (margins 6).
GtkWidget *qb_console_text_view(GtkTextBuffer *buffer, GtkWrapMode wrap, ConsoleScroll scroll);
// Scrolls a view made to follow its end there, and has it follow the end again.
void qb_console_show_end(GtkWidget *scrolled);

// The Debug Log page: the ring's entries so far, then live ones (window_console_log.cpp).
GtkWidget *qb_console_build_log_page(qb_window *tab);
void qb_console_log_unsubscribe(qb_window *tab);
// The Profiler page (window_console_profile.cpp).
GtkWidget *qb_console_build_profile_page(qb_window *tab);
