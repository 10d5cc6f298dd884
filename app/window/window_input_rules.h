// The rules of the page's input that need no widgets: DOM key names, editing steps
// over UTF-8 values, the maxlength cut, number stepping, scrolling keys, the find
// label, zoom steps, form URLs, file-chooser patterns, the mouse cursor for a point
// and the context menu's model.
#pragma once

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

// ---- Focus order (window_tab_order.cpp) -----------------------------------------------

// The element Tab (or Shift+Tab) moves to from `from` (NULL: from the start or the
// end): elements with a positive tabindex in its order, then those reachable with
// tabindex 0 or by their kind (links, fields, buttons, editable hosts) in document
// order, wrapping; disabled, inert, hidden and tabindex -1 ones are left out. NULL
// when there is none.
qb_node *qb_next_tab_stop(qb_node *document, qb_node *from, bool backwards);

// ---- Editing steps (window_edit_rules.cpp) -------------------------------------------

// The byte offset of the UTF-8 character before / after `offset` (clamped to the text).
size_t qb_utf8_prev(std::string_view text, size_t offset);
size_t qb_utf8_next(std::string_view text, size_t offset);
size_t qb_utf8_count(std::string_view text);

enum class EditKey { BackSpace, Delete, Left, Right, Home, End, SelectAll, ToStart, ToEnd };

// What one editing key does to a value: the caret (the moving end) and the anchor
// (the other end of the selection) move, or a byte range is to be deleted.
struct EditStep {
  bool remove = false;
  size_t start = 0, end = 0;
};
EditStep qb_edit_key_step(std::string_view value, size_t *caret, size_t *anchor, EditKey key, bool shift);

// How many bytes of `text` go in when it replaces [start, end) of `value` under a
// maxlength of `limit` characters (negative: no limit): all of them, the first
// characters that fit, or -1 when nothing may go in.
long qb_edit_fit(std::string_view value, size_t start, size_t end, std::string_view text, long limit);
// The maxlength of an element's attribute text: negative (no limit) when it is
// missing, does not parse or is negative.
long qb_edit_max_length(const char *attribute);

// The value of a number field after one step up (+1) or down (-1), written in the C
// locale whatever the user's locale ("2.5", never "2,5").
std::string qb_number_step(const char *value, const char *step, const char *min, const char *max, int direction);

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

// ---- Forms and files (window_form_rules.cpp) -----------------------------------------

// The URL a GET form loads: the action cut at its fragment, with the query (when
// there is one) appended after "?" or "&".
std::string qb_form_get_url(std::string_view action, std::string_view query);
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
