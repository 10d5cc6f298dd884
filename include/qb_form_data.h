// Form-data collection: a form's successful controls, in document order, as
// application/x-www-form-urlencoded pairs or as multipart/form-data parts, and
// the small questions form submission asks. The byte encoders are those of
// qb_body_encode.h.
#pragma once

#include <glib.h>

#include "qb_dom.h"

G_BEGIN_DECLS

// The control that submits a form. An image button also sends where it was
// activated, in px from its top-left corner (0, 0 when activated without a
// pointer).
typedef struct qb_form_submitter {
  qb_node *element;
  int x, y;
} qb_form_submitter;

// Appends the URL-encoded pairs of the successful controls at and below `start`
// whose form owner, looked up from lookup_root, is `form`. A pair is preceded by
// "&" unless *first is set; each pair clears it (start a body with *first = 1).
// `submitter` may be NULL.
void qb_form_collect_inputs(qb_node *form, qb_node *start, qb_node *lookup_root, GString *body, int *first,
                            const qb_form_submitter *submitter);
// Appends one multipart part per successful value, file inputs included (their
// chosen file's bytes); the caller writes the closing "--boundary--\r\n".
void qb_form_collect_multipart(qb_node *form, qb_node *start, qb_node *lookup_root, GString *body, const char *boundary,
                               const qb_form_submitter *submitter);

// One entry of a form's data set: a name with a text value, or a file input's file
// (its base name, type and bytes; the empty name and no bytes without a choice).
typedef struct qb_form_entry {
  const char *name;
  const char *value; // text entries; NULL for a file
  int is_file;
  const char *filename;
  const char *content_type;
  const char *bytes;
  size_t length;
} qb_form_entry;
typedef void (*qb_form_entry_cb)(const qb_form_entry *entry, void *user_data);
// Hands each entry of the successful controls (as the collectors above see them) to
// `callback`, in document order. The entry's strings live during the call only.
void qb_form_collect_entries(qb_node *form, qb_node *start, qb_node *lookup_root, const qb_form_submitter *submitter,
                             qb_form_entry_cb callback, void *user_data);

// 1 for a button whose type is absent or "submit" and an input of type "submit"
// or "image"; else 0.
int qb_form_is_submit_trigger(const qb_node *element);
// 1 for a button or input of type "reset"; else 0.
int qb_form_is_reset_trigger(const qb_node *element);
// 1 when an enabled file input at or below `start` that `form` owns has a chosen file.
int qb_form_has_file_upload(qb_node *form, qb_node *start, qb_node *lookup_root);
// Reads a chosen file's bytes for an upload: 1 with *data (g_free) and *size set, 0
// when it cannot be read. A reader installed by the program replaces reading the path
// (NULL restores it); main thread only.
typedef int (*qb_form_file_reader)(const char *path, char **data, gsize *size, void *user_data);
void qb_form_set_file_reader(qb_form_file_reader reader, void *user_data);
int qb_form_read_chosen_file(const char *path, char **data, gsize *size);

// Removes `checked` from the other radio buttons of the button's group (same
// name, compared exactly, and the same form owner under lookup_root, default the
// button's topmost ancestor); the button itself is left to the caller.
void qb_clear_radio_group_for(qb_node *lookup_root, qb_node *radio);
// The first other radio button of the button's group that is checked, or NULL.
qb_node *qb_radio_group_checked(qb_node *lookup_root, qb_node *radio);

G_END_DECLS
