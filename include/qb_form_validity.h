// Form validity: whether a control's value is missing, whether an e-mail value
// is well formed, which control of a form fails validation first, and a
// control's custom validity message. A control is valid or not; the custom
// message is the only text there is.
#pragma once

#include <glib.h>
#include <stddef.h>

#include "qb_dom.h"

G_BEGIN_DECLS

// 1 when the control's value counts as missing, whatever its `required`: an
// unchecked checkbox; a radio button none of whose group (same name and form
// owner under lookup_root, default the control's topmost ancestor) is checked;
// for other controls a NULL or empty value. 0 for non-elements.
int qb_form_control_value_missing(qb_node *control, const char *value, qb_node *lookup_root);
// 1 when the value is a valid e-mail value for the control (NULL or "" are; with
// `multiple` every comma-separated piece must be an address).
int qb_input_email_value_valid(const qb_node *control, const char *value);
// 1 when the `length` bytes at `text` are one address: blanks around it allowed,
// none inside, no comma, an at sign that is not first, no second one, and a full
// stop after it that neither follows it directly nor ends the address.
int qb_email_address_valid(const char *text, size_t length);
// 1 when validation looks at the control: an input, textarea or select that is not
// effectively disabled, whose readonly does not bar it, and that is no input of type
// submit, button, reset, image or hidden.
int qb_form_control_is_validation_candidate(const qb_node *control);
// 1 when the control is a validation candidate that fails validation: a custom
// validity message, a required value missing (radio groups looked up under
// lookup_root, default the control's topmost ancestor), or a non-empty value that
// breaks its pattern, type, range, step or length. The one rule behind form
// submission and the :valid and :invalid pseudo-classes.
int qb_form_control_invalid(qb_node *control, qb_node *lookup_root);
// The first input, textarea or select at or below `start`, in document order,
// that `form` owns (looked up from lookup_root) and that fails validation; NULL
// when none does or form is NULL.
qb_node *qb_form_first_invalid(qb_node *form, qb_node *start, qb_node *lookup_root);

// The custom validity message of a control: native state of the element (a copy;
// NULL or "" clears it, so the control counts as valid again). The message is
// borrowed and NULL when there is none. Only element nodes hold one; it dies with
// the element and is not copied by cloning.
void qb_form_set_custom_validity(qb_node *control, const char *message);
const char *qb_form_custom_validity(const qb_node *control);

G_END_DECLS
