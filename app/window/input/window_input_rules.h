// The rules of the window's input that need no widgets: DOM key names, scrolling
// keys, the find label, zoom steps, file-chooser patterns, the mouse cursor for a
// point and the context menu's model. The editing and form rules it shares with the
// headless driver are in ../input_rules.h.
#pragma once

#include "input/input_rules.h"
#include "qb_box.h"
#include "qb_dom.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

// ---- Keys (window_key_names.cpp) ---------------------------------------------------

// The DOM "key" of a keyval: its character, else its name with the DOM spellings.
std::string qb_key_dom_key(guint keyval);
// The DOM "code" and "keyCode" of a keyval (its name and 0 when the table has none).
std::string qb_key_dom_code(guint keyval, int *key_code);

// ---- Scrolling, find, zoom (window_view_rules.cpp) -----------------------------------

// The view's scroll position after a page-scrolling key; false for keys that do not
// scroll or leave the position where it is.
bool qb_scroll_key_target(guint keyval, GdkModifierType state, double value, double lower, double upper,
                          double page, double step, double *target);
// The find bar's label for a count of matches and the current one's number (0: none).
std::string qb_find_label(guint count, guint ordinal);
// One zoom step in (+1) or out (-1) within [0.4, 5.0].
double qb_zoom_step(double zoom, int direction);
double qb_zoom_clamp(double zoom);

// ---- Files (window_form_rules.cpp) ----------------------------------------------------

// The patterns of a file input's "accept" text: ".png" becomes the glob "*.png",
// "image/*" stays a MIME type; anything else is ignored.
struct FilePattern {
  bool mime;
  std::string pattern;
};
std::vector<FilePattern> qb_accept_patterns(const char *accept);

// ---- Cursor (window_cursor.cpp) ----------------------------------------------------

// The cursor name for a point of a laid-out page, one of the CSS cursor keywords the
// window shows ("default" for anything else).
const char *qb_window_cursor_for_point(qb_box *root, double x, double y);

// ---- Context menu (window_menu_model.cpp) -------------------------------------------

// What lay under the pointer when the context menu opened.
struct MenuTargets {
  const char *link = nullptr;
  const char *image = nullptr;
  const char *media = nullptr;
  bool media_is_video = false, media_is_page = false;
  const char *selection = nullptr;
  bool editable = false; // a text control or editable host
  bool password = false; // a password field: nothing may be cut or copied from it
  bool has_document = false;
  bool source_view = false;
};
// The menu's sections in order: link, image, media, selection, editing, navigation, page.
GMenuModel *qb_context_menu_model(const MenuTargets &targets);
// "Search the Web for "…"" with the selection cut to 30 characters.
std::string qb_search_label(const char *selection);
