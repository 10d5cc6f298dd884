// Attribute changes made from script, with every notification that follows them: the
// DOM-mutated flag, the document's id and class indexes (for elements in the document),
// the DOM generation, "attributes" mutation records and the element's own reactions.
#pragma once

#include "host/host.h"

#include <string>
#include <string_view>

namespace qb::js {

// Writes an attribute (replacing its value when present) with all notifications, even
// when the value does not change. The value keeps its NUL characters (qb_dom.h).
void set_attr_notify(qb_js *page, qb_node *element, const char *name, std::string_view value);
// Removes an attribute with all notifications; nothing when it is absent.
void remove_attr_notify(qb_js *page, qb_node *element, const char *name);
// The bookkeeping after any attribute change: `old_value` is NULL when the attribute was
// absent. Does not set the DOM-mutated flag.
void attr_changed(qb_js *page, qb_node *element, const char *name, const char *old_value);

// The name an attribute operation looks for: HTML elements take names lower-cased (SVG
// and MathML elements keep theirs). Returns `name` itself or a lower-cased copy kept in
// `scratch`.
const char *attribute_lookup_name(const qb_node *element, const char *name, std::string &scratch);
// True when setAttribute may create an attribute of that name: names that would not
// survive serialisation (empty, or holding white space, quotes, '/', '<', '>' or '=')
// are refused.
bool is_valid_attribute_name(std::string_view name);

} // namespace qb::js
