// Form-control rules of the document tree: which attributes apply to which control,
// editable values, numeric input values with their range and step tests, options
// and selects, the form owner, reset, disabled and inert.
// Control state lives in attributes and children of the tree: `checked` /
// `defaultChecked`, `selected` / `defaultSelected`, `value` (or the first text child
// of a textarea or contenteditable host). The exceptions are a file input's chosen
// file (its full local path, below) and a control's custom validity message
// (qb_form_validity.h): native state of the element, never an attribute a page
// could read or forge.
#pragma once

#include <glib.h>
#include <stddef.h>

#include "qb_dom.h"

G_BEGIN_DECLS

// Type predicates over an input's `type` text (ASCII case-insensitive; NULL or ""
// is a text field where the rule says so).
int qb_input_type_has_number_value(const char *type);
int qb_input_type_supports_readonly(const char *type);
int qb_input_type_supports_text_constraints(const char *type);
// A `contenteditable` value that enables editing: "", "true" or "plaintext-only".
int qb_ce_attr_enables(const char *value);

// Element predicates; 0 for NULL and non-elements.
int qb_form_control_readonly_bars_validation(const qb_node *element);
int qb_form_control_length_limits_apply(const qb_node *element);
int qb_form_control_supports_required(const qb_node *element);
int qb_node_is_text_input(const qb_node *node);
int qb_node_is_numeric_input(const qb_node *node);
int qb_node_is_contenteditable_host(const qb_node *node);
int qb_node_is_editable(const qb_node *node);

// The editable value: borrowed, never NULL; valid until the node changes.
const char *qb_node_editable_value(const qb_node *node);
// Sets the editable value (NULL counts as ""). A textarea or contenteditable host
// ends with exactly one owned text child; other elements get a `value` attribute.
void qb_node_set_editable_value(qb_node *node, const char *value);
// New string of the bytes among the first `length` that a number field accepts.
char *qb_numeric_filter_insert(const char *text, size_t length, size_t *out_length);

// Numeric input values. Returns 1 and stores the number when the value converts
// under the type, else 0 (out untouched; out may be NULL).
int qb_input_value_to_number(const char *type, const char *value, double *out);
// 1 when the element is an input and the value converts; then underflow / overflow
// tell the value's place against `min` / `max`. Both flags are cleared first.
int qb_input_value_range_state(const qb_node *element, const char *value, int *underflow, int *overflow);
// 1 when the value is off the step grid; 0 also when the question does not apply.
int qb_input_value_step_mismatch(const qb_node *element, const char *value);

// Options and selects. New strings are GLib-allocated; "" for NULL.
char *qb_option_text_dup(const qb_node *option);
char *qb_option_label_dup(const qb_node *option);
char *qb_option_value_dup(const qb_node *option);
qb_node *qb_select_first_selected_option(qb_node *select);
qb_node *qb_select_chosen_option(qb_node *select);
// The options a select submits, borrowed, in document order; the caller frees the
// array with g_ptr_array_unref.
GPtrArray *qb_select_submitted_options(qb_node *select);

// The form that owns a control; lookup_root NULL means the control's topmost ancestor.
qb_node *qb_form_owner(qb_node *control, qb_node *lookup_root);
void qb_form_control_reset(qb_node *control);
// Resets every control under subtree_root (default: the form) whose owner, looked
// up from lookup_root (default: the form), is the form.
void qb_form_reset_owned_controls(qb_node *form, qb_node *subtree_root, qb_node *lookup_root);

// The file chosen for a file input. Setting copies the full local path into a
// record of the element (NULL or "" clears it); the record dies with the element and
// is not copied by cloning. Only element nodes hold one.
void qb_form_set_file_selection(qb_node *input, const char *path);
// The full path, borrowed; NULL when no file is chosen. For the engine (upload),
// never for the page.
const char *qb_form_file_selection_path(const qb_node *input);
// The base name shown for the chosen file: the text after the path's last "/" (the
// whole path without one), borrowed; NULL when no file is chosen.
const char *qb_form_file_display_name(const qb_node *input);

// The bytes of the chosen file, read by its chooser (at most
// QB_FORM_FILE_CONTENTS_MAX bytes: a larger file keeps none). Setting takes a new
// reference and needs a chosen file; a new choice or clearing drops the bytes. The
// getter's result is borrowed, NULL until the bytes were read.
#define QB_FORM_FILE_CONTENTS_MAX (64u * 1024u * 1024u)
void qb_form_set_file_contents(qb_node *input, GBytes *contents);
GBytes *qb_form_file_contents(const qb_node *input);

int qb_element_supports_disabled(const qb_node *element);
int qb_element_effectively_disabled(const qb_node *element);

// A document's active modal dialog: while there is one, every element of that
// document outside the dialog's subtree is inert. The state belongs to the document
// (a modal dialog of one tree never makes another tree inert). `dialog` NULL clears
// it; a dialog that is not in the document's tree clears it too.
void qb_document_set_active_modal(qb_node *document, qb_node *dialog);
// The document's active modal dialog, NULL when it has none.
qb_node *qb_document_active_modal(qb_node *document);
int qb_element_effectively_inert(const qb_node *element);

G_END_DECLS
