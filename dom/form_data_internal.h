// What the form-data collectors share: the entries of a form's successful
// controls handed to a sink that writes them in one encoding.
#pragma once

#include <functional>

#include "qb_dom.h"
#include "qb_form_data.h"

namespace qb::dom {

struct FormSink {
  // A name with its value; a NULL value is a name without one.
  std::function<void(const char *name, const char *value)> value;
  // A file input (its chosen file, if any, is native state of the element).
  std::function<void(const char *name, const qb_node *input)> file;
};

// Hands every entry of the successful controls at and below `start` that `form`
// owns to the sink, in document order.
void collect_form_entries(qb_node *form, qb_node *start, qb_node *lookup_root, const qb_form_submitter *submitter,
                          const FormSink &sink);

// The `dirname` entry of a text control: its name is the attribute's value, its
// value "ltr" or "rtl" after the control's directionality (form_dirname.cpp).
void direction_entry(const qb_node *control, const char *value, const FormSink &sink);

} // namespace qb::dom
