// The natives of reflected attributes, form controls, constraint validation, input
// values and tables: members of the Element class that look at the receiver's tag
// name and give a fixed default to a receiver they do not fit.
#pragma once

#include "dom/nodes/natives.h"

#include <string>
#include <vector>

namespace qb::js {

// The receiver as an element, NULL otherwise.
qb_node *this_element_of(JSContext *cx, const JS::CallArgs &args);
// The attribute text or "".
const char *attr_or_empty(const qb_node *element, const char *name);
// Defines `name` as an own, writable, enumerable and configurable data property of the
// receiver holding `value` unconverted (what an element without that member keeps).
bool define_own_on_this(JSContext *cx, const JS::CallArgs &args, const char *name, JS::HandleValue value);
// A number attribute: ToNumber (an exception propagates), a non-finite value throws a
// TypeError, else the shortest text that reads back as the number is written.
bool write_number_attr(JSContext *cx, qb_node *element, const char *name, JS::HandleValue value);
// The attribute as a finite number: present, non-empty, optional leading ASCII white
// space, a number, only ASCII white space after it.
bool parse_float_attr(const qb_node *element, const char *name, double *out);
// The shortest text of a finite number that reads back as the same number.
std::string shortest_number_text(double value);
// Adds a non-enumerable method to an object.
bool add_hidden_method(JSContext *cx, JS::HandleObject object, const char *name, JSNative native, unsigned length);

// The value of a meter, clamped to its range, and of a progress element (0 without a
// value attribute, else at most its maximum).
double meter_clamped_value(const qb_node *meter);
double progress_value(const qb_node *progress);
// The number of controls a form's `elements` lists.
size_t form_elements_count(qb_js *page, qb_node *form);
// `item(index)` of a snapshot collection: the member at the index, else null.
bool collection_item(JSContext *cx, unsigned argc, JS::Value *vp);

// Reflection rows (the Element list's reflected properties).
bool reflect_string_row(JSContext *cx, unsigned argc, JS::Value *vp, const char *attribute, bool set);
#define QB_ACCESSOR(name) bool name(JSContext *cx, unsigned argc, JS::Value *vp)
QB_ACCESSOR(get_max_length);
QB_ACCESSOR(set_max_length);
QB_ACCESSOR(get_min_length);
QB_ACCESSOR(set_min_length);
QB_ACCESSOR(get_size);
QB_ACCESSOR(set_size);
QB_ACCESSOR(get_cols);
QB_ACCESSOR(set_cols);
QB_ACCESSOR(get_span);
QB_ACCESSOR(set_span);
QB_ACCESSOR(get_col_span);
QB_ACCESSOR(set_col_span);
QB_ACCESSOR(get_row_span);
QB_ACCESSOR(set_row_span);
QB_ACCESSOR(get_start);
QB_ACCESSOR(get_width);
QB_ACCESSOR(set_width);
QB_ACCESSOR(get_height);
QB_ACCESSOR(set_height);
QB_ACCESSOR(set_start);
QB_ACCESSOR(get_loading);
QB_ACCESSOR(set_loading);
QB_ACCESSOR(get_decoding);
QB_ACCESSOR(set_decoding);
QB_ACCESSOR(get_method);
QB_ACCESSOR(set_method);
QB_ACCESSOR(get_cross_origin);
QB_ACCESSOR(set_cross_origin);
QB_ACCESSOR(get_referrer_policy);
QB_ACCESSOR(set_referrer_policy);
QB_ACCESSOR(get_min);
QB_ACCESSOR(set_min);
QB_ACCESSOR(get_max);
QB_ACCESSOR(set_max);
QB_ACCESSOR(get_low);
QB_ACCESSOR(set_low);
QB_ACCESSOR(get_high);
QB_ACCESSOR(set_high);
QB_ACCESSOR(get_optimum);
QB_ACCESSOR(set_optimum);
QB_ACCESSOR(get_href);
QB_ACCESSOR(set_href);
QB_ACCESSOR(get_protocol);
QB_ACCESSOR(set_protocol);
QB_ACCESSOR(get_host);
QB_ACCESSOR(set_host);
QB_ACCESSOR(get_hostname);
QB_ACCESSOR(set_hostname);
QB_ACCESSOR(get_port);
QB_ACCESSOR(set_port);
QB_ACCESSOR(get_pathname);
QB_ACCESSOR(set_pathname);
QB_ACCESSOR(get_search);
QB_ACCESSOR(set_search);
QB_ACCESSOR(get_hash);
QB_ACCESSOR(set_hash);
QB_ACCESSOR(get_origin);
QB_ACCESSOR(get_dir);
QB_ACCESSOR(set_dir);
QB_ACCESSOR(get_draggable);
QB_ACCESSOR(set_draggable);
QB_ACCESSOR(get_tab_index);
QB_ACCESSOR(set_tab_index);
QB_ACCESSOR(get_translate);
QB_ACCESSOR(set_translate);
QB_ACCESSOR(get_html_for);
QB_ACCESSOR(set_html_for);
QB_ACCESSOR(get_encoding);
QB_ACCESSOR(get_rel_list);
QB_ACCESSOR(get_position);

// Form controls and collections.
QB_ACCESSOR(get_text);
QB_ACCESSOR(get_type);
QB_ACCESSOR(set_type);
QB_ACCESSOR(get_value);
QB_ACCESSOR(set_value);
QB_ACCESSOR(get_default_value);
QB_ACCESSOR(set_default_value);
QB_ACCESSOR(get_checked);
QB_ACCESSOR(set_checked);
QB_ACCESSOR(get_default_checked);
QB_ACCESSOR(set_default_checked);
QB_ACCESSOR(get_default_selected);
QB_ACCESSOR(set_default_selected);
QB_ACCESSOR(set_selected);
QB_ACCESSOR(get_disabled);
QB_ACCESSOR(set_disabled);
QB_ACCESSOR(get_label);
QB_ACCESSOR(set_label);
QB_ACCESSOR(get_list);
QB_ACCESSOR(set_list);
QB_ACCESSOR(get_options);
QB_ACCESSOR(get_selected_index);
QB_ACCESSOR(set_selected_index);
QB_ACCESSOR(get_selected_options);
QB_ACCESSOR(element_item);
QB_ACCESSOR(element_named_item);
QB_ACCESSOR(get_length);
QB_ACCESSOR(get_index);
QB_ACCESSOR(get_elements);
QB_ACCESSOR(get_form);
QB_ACCESSOR(get_labels);
QB_ACCESSOR(get_control);
QB_ACCESSOR(select_add);

// Constraint validation.
QB_ACCESSOR(get_validity);
QB_ACCESSOR(get_validation_message);
QB_ACCESSOR(set_custom_validity);
QB_ACCESSOR(check_validity);
QB_ACCESSOR(get_will_validate);

// Input values and the file list.
QB_ACCESSOR(get_value_as_number);
QB_ACCESSOR(set_value_as_number);
QB_ACCESSOR(get_value_as_date);
QB_ACCESSOR(set_value_as_date);
QB_ACCESSOR(step_up);
QB_ACCESSOR(step_down);
QB_ACCESSOR(get_files);

// Text-control selection.
QB_ACCESSOR(get_selection_start);
QB_ACCESSOR(set_selection_start);
QB_ACCESSOR(get_selection_end);
QB_ACCESSOR(set_selection_end);
QB_ACCESSOR(get_selection_direction);
QB_ACCESSOR(set_selection_direction);
QB_ACCESSOR(select_text);
QB_ACCESSOR(set_selection_range);
QB_ACCESSOR(set_range_text);
QB_ACCESSOR(attach_internals);

// Tables.
QB_ACCESSOR(get_rows);
QB_ACCESSOR(get_t_bodies);
QB_ACCESSOR(get_caption);
QB_ACCESSOR(get_t_head);
QB_ACCESSOR(get_t_foot);
QB_ACCESSOR(get_cells);
QB_ACCESSOR(insert_cell);
QB_ACCESSOR(delete_cell);
QB_ACCESSOR(insert_row);
QB_ACCESSOR(delete_row);
QB_ACCESSOR(create_caption);
QB_ACCESSOR(create_t_head);
QB_ACCESSOR(create_t_foot);
QB_ACCESSOR(create_t_body);
QB_ACCESSOR(delete_caption);
QB_ACCESSOR(delete_t_head);
QB_ACCESSOR(delete_t_foot);
#undef QB_ACCESSOR

} // namespace qb::js
