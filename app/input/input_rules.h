// The rules of a page's input that need neither a window nor a script host, shared by
// the browser window and the headless driver so that both edit, label and submit the
// same way: editing steps over UTF-8 values, what an insertion may put into a
// control, number stepping, the editable text of fields and editable hosts, labels and their controls, checkbox and radio changes,
// what a form submission sends where, and the order Tab moves the focus in.
#pragma once

#include "qb_dom.h"

#include <string>
#include <string_view>

// ---- Editing steps (input_edit_rules.cpp) -------------------------------------------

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
// The text a control takes when `text` replaces [start, end) of its `value`: a number
// field keeps only the characters of numbers, then the maxlength cut. Rewrites *text
// and answers its new length, or -1 when nothing may go in.
long qb_edit_accepted_length(const qb_node *element, std::string_view value, size_t start, size_t end,
                             std::string *text);

// The value of a number field after one step up (+1) or down (-1), written in the C
// locale whatever the user's locale ("2.5", never "2,5").
std::string qb_number_step(const char *value, const char *step, const char *min, const char *max, int direction);

// Steps a number field's value up (+1) or down (-1) by its step within its min and
// max; the new value's length, where the caret goes.
size_t qb_number_field_step(qb_node *field, int direction);

// 1 for a textarea or an editable host, whose Return is a line break.
int qb_edit_is_multi_line(const qb_node *element);

// ---- Editable values (input_editable.cpp) -------------------------------------------

// The text a focused control edits: a field's value, or all the text of an editable
// host in document order (its markup stays).
std::string qb_editable_text(const qb_node *element);
// The text node of an editable host that holds the caret, with the caret and the
// anchor made offsets into it (the selection shows within that node); NULL for a field.
const qb_node *qb_editable_caret_text_node(const qb_node *host, guint64 *caret, guint64 *anchor);
// Replaces bytes [start, end) of that text; an editable host's text nodes change in
// place and its elements stay.
void qb_editable_replace(qb_node *element, size_t start, size_t end, std::string_view text);

// ---- Labels, checks and forms (input_form_rules.cpp) --------------------------------

int qb_element_is_labelable(const qb_node *element);
qb_node *qb_first_labelable_descendant(qb_node *first_child);
// The control a label stands for: the element of `document` its "for" names, else its
// first labelable descendant; NULL when that is not a labelable element other than
// the label itself.
qb_node *qb_label_control(qb_node *document, qb_node *label);

// Opens a closed details element or closes an open one: 1 when it is now open.
int qb_details_toggle(qb_node *details);

// 1 for an input whose type is `type` (ASCII case-insensitive).
int qb_input_is_type(const qb_node *node, const char *type);
// A checkbox flips; a radio button is checked and the rest of its group (under
// lookup_root) unchecked. The caller sends "input" and "change".
void qb_form_toggle_check(qb_node *lookup_root, qb_node *input);
// A click on a checkbox or radio button changes it before the page hears the "click",
// so that the page's listeners read the new state, and a cancelled click puts it
// back. `changed` tells whether the click changed it (a checked radio button stays).
struct qb_form_pre_check {
  qb_node *input = nullptr;
  bool was_checked = false;
  qb_node *group_checked = nullptr; // the radio button of the group checked before
  bool changed = false;
};
qb_form_pre_check qb_form_check_before_click(qb_node *lookup_root, qb_node *input);
void qb_form_undo_check(const qb_form_pre_check &pre);

// The form that `submitter` submits: itself when it is a form, the owner of a submit
// button or of a text field (implicit submission, *from_field set); NULL when it
// cannot submit.
qb_node *qb_form_submitted_by(qb_node *submitter, qb_node *lookup_root, bool *from_field);
// A non-empty override of the submitter ("formaction", ...), else the form's own
// attribute (`name`); the submitter may be NULL.
const char *qb_form_setting(qb_node *form, qb_node *submitter, const char *name, const char *override_name);

// The URL a GET form loads: the action cut at its fragment, with the query (when
// there is one) appended after "?" or "&".
std::string qb_form_get_url(std::string_view action, std::string_view query);

// ---- Focus order (input_tab_order.cpp) ----------------------------------------------

// The element Tab (or Shift+Tab) moves to from `from` (NULL: from the start or the
// end): elements with a positive tabindex in its order, then those reachable with
// tabindex 0 or by their kind (links, fields, buttons, editable hosts) in document
// order, wrapping; disabled, inert, hidden and tabindex -1 ones are left out. NULL
// when there is none.
qb_node *qb_next_tab_stop(qb_node *document, qb_node *from, bool backwards);
