// The members of the Element class prototype, which every node wrapper shares: 132
// methods, 133 plain accessors and 101 reflected ones (365 names; `muted` stands twice
// and its later, boolean entry is the one in force). Members of what the engine does
// not have (media playback, full screen) give the answers of an element that never
// plays and a request that changes nothing.
#include "dom/geometry/element_geometry.h"
#include "dom/elements/element_natives.h"
#include "events/events.h"
#include "dom/elements/form_natives.h"
#include "graphics/bindings/canvas_js.h"
#include "dom/elements/image_loads.h"
#include "natives.h"
#include "dom/style/style_objects.h"
#include "token_list.h"
#include "host/window_globals.h"
#include "events/frames.h"
#include "events/timers.h"

#include <utility>

namespace qb::js {

namespace {

// One row ties a JS property to a content attribute. Rows hold only pointers to string literals,
// which live as long as the program, so the specs built from them can keep the same pointers.
struct Reflected {
  // The name script uses, in its exact JS spelling, such as `httpEquiv`.
  const char *property;
  // The name handed to the reflecting helpers, such as `http-equiv`. It differs from the property
  // in case or hyphens in many rows, so neither can be derived from the other by a single rule.
  const char *attribute;
};

// The reflected string properties with the attribute each one reflects.
constexpr Reflected kStrings[] = {
    {"title", "title"},
    {"name", "name"},
    {"alt", "alt"},
    {"src", "src"},
    {"placeholder", "placeholder"},
    {"lang", "lang"},
    {"action", "action"},
    {"enctype", "enctype"},
    {"target", "target"},
    {"rel", "rel"},
    {"accept", "accept"},
    {"acceptCharset", "accept-charset"},
    {"autocomplete", "autocomplete"},
    {"step", "step"},
    {"pattern", "pattern"},
    {"spellcheck", "spellcheck"},
    {"fetchPriority", "fetchpriority"},
    {"sizes", "sizes"},
    {"srcset", "srcset"},
    {"useMap", "usemap"},
    {"inputMode", "inputmode"},
    {"coords", "coords"},
    {"shape", "shape"},
    {"formAction", "formaction"},
    {"formMethod", "formmethod"},
    {"formEnctype", "formenctype"},
    {"formTarget", "formtarget"},
    {"integrity", "integrity"},
    {"kind", "kind"},
    {"hreflang", "hreflang"},
    {"httpEquiv", "http-equiv"},
    {"contentEditable", "contenteditable"},
    {"slot", "slot"},
    {"role", "role"},
    {"ariaLabel", "aria-label"},
    {"ariaHidden", "aria-hidden"},
    {"ariaDisabled", "aria-disabled"},
    {"ariaPressed", "aria-pressed"},
    {"ariaExpanded", "aria-expanded"},
    {"ariaControls", "aria-controls"},
    {"ariaDescribedBy", "aria-describedby"},
    {"ariaLabelledBy", "aria-labelledby"},
    {"ariaLive", "aria-live"},
    {"ariaBusy", "aria-busy"},
    {"ariaChecked", "aria-checked"},
    {"ariaCurrent", "aria-current"},
    {"ariaSelected", "aria-selected"},
    {"nonce", "nonce"},
    {"accessKey", "accesskey"},
    {"dateTime", "datetime"},
    {"srcdoc", "srcdoc"},
    {"popoverTargetAction", "popovertargetaction"},
    {"autocapitalize", "autocapitalize"},
    {"enterKeyHint", "enterkeyhint"},
};

// The boolean counterparts of `kStrings`. A new row needs no other change, since `property_specs`
// takes the number of rows from the array itself. The `muted` row shares its name with one in
// `kAccessors` and replaces it because these rows are added to the list later. `disabled`,
// `checked` and `async` are absent since they have accessors of their own.
constexpr Reflected kBools[] = {
    {"open", "open"},
    {"multiple", "multiple"},   {"readOnly", "readonly"},
    {"autofocus", "autofocus"}, {"controls", "controls"},
    {"loop", "loop"},           {"muted", "muted"},
    {"autoplay", "autoplay"},   {"defer", "defer"},
    {"noValidate", "novalidate"},
    {"isMap", "ismap"},         {"reversed", "reversed"},
    {"playsInline", "playsinline"}, {"inert", "inert"},
    {"noModule", "nomodule"},   {"formNoValidate", "formnovalidate"},
    {"required", "required"},   {"hidden", "hidden"},
};

// `async`: a script element's boolean attribute; on any other element a new function
// async(fn, delay) that runs fn later with the element as `this`.
bool get_async(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_node(cx, args);
  // A null `element` has to be tested first, since the other two tests read it. It takes the
  // reflecting path together with nodes that are not elements, so `reflect_bool` decides what such
  // a `this` gives. It receives the untouched `argc` and `vp` and works from the same call.
  if (!element || element->kind != QB_NODE_ELEMENT || qb_node_is_element_named(element, "script"))
    return reflect_bool(cx, argc, vp, "async", false);
  // Each read makes a new function, so on a div `el.async === el.async` is false. The 2 is the
  // function's `length`, for fn and delay. Since the getter returns the function unbound, the
  // element becomes `this` only through a call such as `el.async(fn, 10)`.
  JSFunction *function = JS_NewFunction(cx, native_element_async, 2, 0, "async");
  if (!function)
    return false;
  // Nothing allocates between creating the function and storing it in the return value, which the
  // engine keeps alive, so no separate root is needed.
  args.rval().setObject(*JS_GetFunctionObject(function));
  return true;
}

bool set_async(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_node(cx, args);
  // The same test as in `get_async`. The two must change together, or an element could read as a
  // function while its assignments write the attribute.
  if (!element || element->kind != QB_NODE_ELEMENT || qb_node_is_element_named(element, "script"))
    return reflect_bool(cx, argc, vp, "async", true);
  // On other elements the assignment is dropped: after `div.async = true`, reading `div.async`
  // still gives a function.
  return setter_noop(cx, argc, vp);
}

// A `JSNative` is a bare function pointer with no room for extra data, so the row number is a
// template argument and each row gets a function of its own. With rows counted from 0,
// `string_get<11>` is the getter of `acceptCharset` and passes `accept-charset` to
// `reflect_string_row`. The final false asks for a read.
template <size_t Row> bool string_get(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string_row(cx, argc, vp, kStrings[Row].attribute, false);
}
// Pairs with `string_get` of the same row: the attribute is identical and the final true turns the
// call into a write. Both must name the same table, or a property would read one attribute and
// write another.
template <size_t Row> bool string_set(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string_row(cx, argc, vp, kStrings[Row].attribute, true);
}
// The same scheme over `kBools`: `bool_get<2>` is the getter of `readOnly` and asks for
// `readonly`. `reflect_bool` is also what `get_async` uses for scripts, so the two share their
// handling of `this`.
template <size_t Row> bool bool_get(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_bool(cx, argc, vp, kBools[Row].attribute, false);
}
// Writes through `reflect_bool` with the final argument true. `bool_set<6>` is the setter of
// `muted`, the one in force for that name, so assigning `muted` reaches the attribute although the
// row in `kAccessors` has no setter.
template <size_t Row> bool bool_set(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_bool(cx, argc, vp, kBools[Row].attribute, true);
}

// `Rows` is 0, 1, 2 and so on up to the last row. The fold over the comma operator runs one
// `push_back` for each, left to right, so specs are added in table order. Flags of 0 leave the
// accessors out of `for...in` and keep them configurable, which lets a later spec of the same name
// replace an earlier one.
template <size_t... Rows> void add_strings(std::vector<JSPropertySpec> &specs, std::index_sequence<Rows...>)
{
  (specs.push_back(JS_PSGS(kStrings[Rows].property, string_get<Rows>, string_set<Rows>, 0)), ...);
}
// Kept apart from `add_strings` because the table and the function templates are named in the
// body; only the row numbers are passed in. It appends to the same vector, so its specs follow
// whatever the caller has already put there.
template <size_t... Rows> void add_bools(std::vector<JSPropertySpec> &specs, std::index_sequence<Rows...>)
{
  (specs.push_back(JS_PSGS(kBools[Rows].property, bool_get<Rows>, bool_set<Rows>, 0)), ...);
}

// Methods in the order of the list.
struct Method {
  // Copied as a pointer into the spec list, so it has to be a literal or other text that is never
  // freed.
  const char *name;
  // Several rows may share one native, as `scroll` and `scrollTo` do. The native is not told which
  // name it was called by, so such rows cannot behave differently.
  JSNative native;
  // The `length` script sees on the function. It is not enforced: a native may be called with
  // fewer or more arguments and has to check `argc` or use helpers that do.
  uint16_t length;
};

// Every node wrapper shares these, so `insertRow` can be called on a text node and `appendData` on
// a div: a native must check what its `this` is before using it. Rows with `native_noop` make the
// name exist, so a call does not fail with a TypeError for a missing function. Some natives pair
// up across rows: `cancelAsync` is the clear-timeout native and `cancelVideoFrameCallback` the one
// that cancels animation frames, so the ids they are given must be of those kinds.
const Method kMethods[] = {
    {"lookupPrefix", native_null, 1},
    {"lookupNamespaceURI", native_null, 1},
    {"requestPointerLock", native_noop, 0},
    {"releasePointerLock", native_noop, 0},
    {"releaseCapture", native_noop, 0},
    {"setCapture", native_noop, 0},
    {"associateForm", native_noop, 0},
    {"setMessage", native_noop, 0},
    {"syncInputValidity", native_noop, 0},
    {"_connect", native_noop, 0},
    {"_disconnect", native_noop, 0},
    {"load", native_noop, 0},
    {"fastSeek", native_noop, 1},
    {"addTextTrack", native_noop, 1},
    {"announce", native_noop, 0},
    {"getRootNode", get_root_node, 0},
    {"isEqualNode", is_equal_node, 1},
    {"isSameNode", is_same_node, 1},
    {"compareDocumentPosition", compare_document_position, 1},
    {"isDefaultNamespace", is_default_namespace, 1},
    {"cloneNode", clone_node, 0},
    {"normalize", normalize, 0},
    {"contains", node_contains, 1},
    {"hasChildNodes", has_child_nodes, 0},
    {"getAttribute", get_attribute, 1},
    {"hasAttribute", has_attribute, 1},
    {"toggleAttribute", toggle_attribute, 1},
    {"getAttributeNS", get_attribute_ns, 2},
    {"hasAttributeNS", has_attribute_ns, 2},
    {"getAttributeNames", get_attribute_names, 0},
    {"getAttributeNode", get_attribute_node, 1},
    {"removeAttributeNode", remove_attribute_node, 1},
    {"setAttributeNode", set_attribute_node, 1},
    {"setAttributeNodeNS", set_attribute_node, 1},
    {"hasAttributes", has_attributes, 0},
    {"getElementById", get_element_by_id, 1},
    {"getElementsByClassName", get_elements_by_class_name, 1},
    {"matches", element_matches, 1},
    {"closest", element_closest, 1},
    {"substringData", substring_data, 2},
    {"appendData", append_data, 1},
    {"deleteData", delete_data, 2},
    {"insertData", insert_data, 2},
    {"replaceData", replace_data, 3},
    {"splitText", split_text, 1},
    {"assignedNodes", assigned_nodes, 0},
    {"assignedElements", assigned_elements, 0},
    {"attachShadow", attach_shadow, 1},
    {"namedItem", element_named_item, 1},
    {"item", element_item, 1},
    {"setCustomValidity", set_custom_validity, 1},
    {"canPlayType", media_can_play_type, 1},
    {"setMediaKeys", media_set_media_keys, 1},
    {"requestVideoFrameCallback", native_request_video_frame_callback, 1},
    {"deleteRow", delete_row, 1},
    {"insertCell", insert_cell, 0},
    {"deleteCell", delete_cell, 1},
    {"show", element_show, 0},
    {"animate", element_animate, 2},
    {"getClientRects", get_client_rects, 0},
    {"scrollIntoViewIfNeeded", element_scroll_into_view_if_needed, 1},
    {"scrollIntoView", element_scroll_into_view, 0},
    {"addEventListener", native_add_event_listener, 2},
    {"removeEventListener", native_remove_event_listener, 2},
    {"dispatchEvent", native_dispatch_event, 1},
    {"getAnimations", native_empty_array, 0},
    {"showModal", element_show_modal, 0},
    {"close", element_close, 0},
    {"requestClose", element_request_close, 0},
    {"click", element_click, 0},
    {"submit", element_submit, 0},
    {"requestSubmit", element_request_submit, 0},
    {"reset", element_reset, 0},
    {"attachEvent", native_attach_event, 2},
    {"detachEvent", native_attach_event, 2},
    {"cancelVideoFrameCallback", native_cancel_animation_frame, 1},
    {"cancelAsync", native_clear_timeout, 1},
    {"setAttribute", set_attribute_native, 2},
    {"removeAttribute", remove_attribute_native, 1},
    {"showPopover", element_show_popover, 0},
    {"hidePopover", element_hide_popover, 0},
    {"togglePopover", element_toggle_popover, 0},
    {"setAttributeNS", set_attribute_ns, 3},
    {"removeAttributeNS", remove_attribute_ns, 2},
    {"scrollBy", element_scroll_by, 2},
    {"scrollTo", element_scroll_to, 2},
    {"scroll", element_scroll_to, 2},
    {"select", select_text, 0},
    {"setSelectionRange", set_selection_range, 2},
    {"setRangeText", set_range_text, 1},
    {"stepUp", step_up, 0},
    {"stepDown", step_down, 0},
    {"play", media_play, 0},
    {"pause", media_pause, 0},
    {"attachInternals", attach_internals, 0},
    {"createCaption", create_caption, 0},
    {"createTHead", create_t_head, 0},
    {"createTFoot", create_t_foot, 0},
    {"createTBody", create_t_body, 0},
    {"deleteCaption", delete_caption, 0},
    {"deleteTHead", delete_t_head, 0},
    {"deleteTFoot", delete_t_foot, 0},
    {"insertRow", insert_row, 0},
    {"add", select_add, 1},
    {"appendChild", append_child, 1},
    {"removeChild", remove_child, 1},
    {"insertBefore", insert_before, 2},
    {"replaceChild", replace_child, 2},
    {"insertAdjacentHTML", insert_adjacent_html, 2},
    {"insertAdjacentElement", insert_adjacent_element, 2},
    {"insertAdjacentText", insert_adjacent_text, 2},
    {"replaceChildren", node_replace_children, 0},
    {"remove", node_remove, 0},
    {"append", node_append, 0},
    {"prepend", node_prepend, 0},
    {"before", node_before, 0},
    {"after", node_after, 0},
    {"replaceWith", node_replace_with, 0},
    {"getElementsByTagName", get_elements_by_tag_name, 1},
    {"getElementsByTagNameNS", get_elements_by_tag_name_ns, 2},
    {"querySelector", query_selector, 1},
    {"querySelectorAll", query_selector_all, 1},
    {"getBoundingClientRect", get_bounding_client_rect, 0},
    {"focus", element_focus, 0},
    {"blur", element_blur, 0},
    {"checkValidity", check_validity, 0},
    {"reportValidity", check_validity, 0},
    {"getContext", canvas_js::element_get_context, 1},
    {"requestFullscreen", native_resolved_promise, 0},
    {"decode", image_decode, 0},
    {"toBlob", canvas_js::element_to_blob, 1},
    {"toDataURL", canvas_js::element_to_data_url, 0},
};

// Accessors in the order of the list: a NULL setter marks a read-only accessor
// (assignments are ignored, in strict code too).
struct Accessor {
  // Must not repeat a name from `kStrings` or `kBools` unless the reflected entry is meant to win,
  // since those tables are added after this one.
  const char *name;
  // An ordinary native called without arguments. That is why `_internals` can use
  // `attach_internals`, the same function that `kMethods` lists as a method.
  JSNative getter;
  // The null never reaches the engine: `property_specs` puts `setter_noop` in its place. An
  // accessor with no setter at all would make an assignment throw a TypeError in strict code.
  JSNative setter;
};

// As with the methods, each accessor exists on every kind of node, so `rows` can be read on a text
// node and its getter has to cope with that. Names that mean the same thing share functions:
// `data` and `nodeValue` have one getter and one setter, so a change to either function shows in
// both properties. Properties whose value takes more than copying an attribute, such as `value` or
// `innerHTML`, belong here and not in the reflected tables.
const Accessor kAccessors[] = {
    {"tagName", get_tag_name, nullptr},
    {"localName", get_local_name, nullptr},
    {"parentElement", get_parent_element, nullptr},
    {"firstElementChild", get_first_element_child, nullptr},
    {"lastElementChild", get_last_element_child, nullptr},
    {"nextElementSibling", get_next_element_sibling, nullptr},
    {"previousElementSibling", get_previous_element_sibling, nullptr},
    {"firstChild", get_first_child, nullptr},
    {"lastChild", get_last_child, nullptr},
    {"childElementCount", get_child_element_count, nullptr},
    {"children", get_children, nullptr},
    {"nodeType", get_node_type, nullptr},
    {"nodeName", get_node_name, nullptr},
    {"content", get_content, nullptr},
    {"isConnected", get_is_connected, nullptr},
    {"ownerDocument", get_owner_document, nullptr},
    {"namespaceURI", get_namespace_uri, nullptr},
    {"classList", get_class_list, nullptr},
    {"dataset", get_dataset, nullptr},
    {"wholeText", get_whole_text, nullptr},
    {"shadowRoot", get_shadow_root, nullptr},
    {"assignedSlot", get_assigned_slot, nullptr},
    {"relList", get_rel_list, nullptr},
    {"position", get_position, nullptr},
    {"encoding", get_encoding, nullptr},
    {"length", get_length, nullptr},
    {"labels", get_labels, nullptr},
    {"index", get_index, nullptr},
    {"control", get_control, nullptr},
    {"options", get_options, nullptr},
    {"selectedOptions", get_selected_options, nullptr},
    {"elements", get_elements, nullptr},
    {"form", get_form, nullptr},
    {"validity", get_validity, nullptr},
    {"validationMessage", get_validation_message, nullptr},
    {"files", get_files, nullptr},
    {"currentTime", getter_zero, nullptr},
    {"duration", getter_zero, nullptr},
    {"paused", get_media_paused, nullptr},
    {"ended", getter_false, nullptr},
    {"seeking", getter_false, nullptr},
    {"volume", getter_one, nullptr},
    {"muted", getter_zero, nullptr},
    {"playbackRate", getter_one, nullptr},
    {"readyState", get_media_ready_state, nullptr},
    {"networkState", get_media_network_state, nullptr},
    {"seekable", getter_empty_array, nullptr},
    {"buffered", getter_empty_array, nullptr},
    {"played", getter_empty_array, nullptr},
    {"textTracks", getter_empty_array, nullptr},
    {"videoTracks", getter_empty_array, nullptr},
    {"audioTracks", getter_empty_array, nullptr},
    {"videoWidth", getter_zero, nullptr},
    {"videoHeight", getter_zero, nullptr},
    {"naturalWidth", get_natural_width, nullptr},
    {"naturalHeight", get_natural_height, nullptr},
    {"complete", get_image_complete, nullptr},
    {"rows", get_rows, nullptr},
    {"caption", get_caption, nullptr},
    {"tHead", get_t_head, nullptr},
    {"tFoot", get_t_foot, nullptr},
    {"tBodies", get_t_bodies, nullptr},
    {"itemType", get_item_type, nullptr},
    {"itemProp", get_item_prop, nullptr},
    {"itemRef", get_item_ref, nullptr},
    {"properties", get_properties, nullptr},
    {"indeterminate", getter_zero, nullptr},
    {"selectionStart", get_selection_start, set_selection_start},
    {"selectionEnd", get_selection_end, set_selection_end},
    {"selectionDirection", get_selection_direction, set_selection_direction},
    {"isContentEditable", getter_zero, nullptr},
    {"rowIndex", getter_zero, nullptr},
    {"sectionRowIndex", getter_zero, nullptr},
    {"cellIndex", getter_zero, nullptr},
    {"contentDocument", getter_null, nullptr},
    {"contentWindow", getter_null, nullptr},
    {"clientInformation", getter_null, nullptr},
    {"style", get_style, nullptr},
    {"offsetParent", get_offset_parent, nullptr},
    {"clientWidth", get_client_width, nullptr},
    {"clientHeight", get_client_height, nullptr},
    {"parentNode", get_parent_node, nullptr},
    {"nextSibling", get_next_sibling, nullptr},
    {"previousSibling", get_previous_sibling, nullptr},
    {"childNodes", get_child_nodes, nullptr},
    {"willValidate", get_will_validate, nullptr},
    {"_internals", attach_internals, nullptr},
    {"cells", get_cells, nullptr},
    {"offsetTop", get_offset_top, nullptr},
    {"offsetLeft", get_offset_left, nullptr},
    {"offsetWidth", get_offset_width, nullptr},
    {"offsetHeight", get_offset_height, nullptr},
    {"clientTop", get_client_top, nullptr},
    {"clientLeft", get_client_left, nullptr},
    {"scrollWidth", get_scroll_width, nullptr},
    {"scrollHeight", get_scroll_height, nullptr},
    {"attributes", get_attributes, nullptr},
    {"innerText", get_text_content, set_inner_text},
    {"outerText", get_text_content, set_inner_text},
    {"textContent", get_text_content, set_text_content},
    {"innerHTML", get_inner_html, set_inner_html},
    {"outerHTML", get_outer_html, set_outer_html},
    {"id", get_id, set_id},
    {"className", get_class_name, set_class_name},
    {"nodeValue", get_node_value, set_node_value},
    {"data", get_node_value, set_node_value},
    {"translate", get_translate, set_translate},
    {"dir", get_dir, set_dir},
    {"draggable", get_draggable, set_draggable},
    {"htmlFor", get_html_for, set_html_for},
    {"tabIndex", get_tab_index, set_tab_index},
    {"defaultValue", get_default_value, set_default_value},
    {"defaultChecked", get_default_checked, set_default_checked},
    {"defaultSelected", get_default_selected, set_default_selected},
    {"list", get_list, set_list},
    {"disabled", get_disabled, set_disabled},
    {"checked", get_checked, set_checked},
    {"label", get_label, set_label},
    {"selectedIndex", get_selected_index, set_selected_index},
    {"valueAsNumber", get_value_as_number, set_value_as_number},
    {"valueAsDate", get_value_as_date, set_value_as_date},
    {"itemScope", get_item_scope, set_item_scope},
    {"itemId", get_item_id, set_item_id},
    {"returnValue", element_get_return_value, element_set_return_value},
    {"popoverTargetElement", element_get_popover_target_element, element_set_popover_target_element},
    {"itemValue", get_item_value, set_item_value},
    {"value", get_value, set_value},
    {"text", get_text, set_text},
    {"scrollTop", get_scroll_top, set_scroll_top},
    {"scrollLeft", get_scroll_left, set_scroll_left},
    {"type", get_type, set_type},
    {"selected", get_default_selected, set_selected},
    {"colSpan", get_col_span, set_col_span},
    {"rowSpan", get_row_span, set_row_span},
    {"size", get_size, set_size},
    {"cols", get_cols, set_cols},
    {"maxLength", get_max_length, set_max_length},
    {"minLength", get_min_length, set_min_length},
    {"span", get_span, set_span},
    {"width", get_width, set_width},
    {"height", get_height, set_height},
    {"start", get_start, set_start},
    {"href", get_href, set_href},
    {"protocol", get_protocol, set_protocol},
    {"host", get_host, set_host},
    {"hostname", get_hostname, set_hostname},
    {"port", get_port, set_port},
    {"pathname", get_pathname, set_pathname},
    {"search", get_search, set_search},
    {"hash", get_hash, set_hash},
    {"origin", get_origin, nullptr},
    {"min", get_min, set_min},
    {"max", get_max, set_max},
    {"low", get_low, set_low},
    {"high", get_high, set_high},
    {"optimum", get_optimum, set_optimum},
    {"method", get_method, set_method},
    {"crossOrigin", get_cross_origin, set_cross_origin},
    {"referrerPolicy", get_referrer_policy, set_referrer_policy},
    {"decoding", get_decoding, set_decoding},
    {"loading", get_loading, set_loading},
    {"currentSrc", get_current_src, nullptr},
    {"async", get_async, set_async},
};

// The list is built on the first call and then shared by every prototype made in the process. It
// is returned by reference and never changed, so the pointer from `data()` stays valid for all
// later calls. Because it is shared, it must hold nothing that belongs to one context or page;
// names and native pointers meet that rule.
const std::vector<JSFunctionSpec> &method_specs()
{
  static const std::vector<JSFunctionSpec> specs = [] {
    std::vector<JSFunctionSpec> list;
    for (const Method &method : kMethods)
      list.push_back(JS_FN(method.name, method.native, method.length, 0));
    // `JS_DefineFunctions` gets no count and reads until this end marker. It has to be the last
    // entry: without it the engine would read past the vector, and methods added after it would
    // never be defined.
    list.push_back(JS_FS_END);
    return list;
  }();
  return specs;
}

// Joins the three tables into one list, built once and shared like that of `method_specs`. The
// order in which they are joined decides which entry wins when a name occurs twice.
const std::vector<JSPropertySpec> &property_specs()
{
  static const std::vector<JSPropertySpec> specs = [] {
    std::vector<JSPropertySpec> list;
    // The setter is replaced here, once for the whole table, so rows can mark a read-only property
    // with a plain null. For `tagName` the spec becomes `get_tag_name` with `setter_noop`, and
    // `el.tagName = "x"` runs without error and without effect.
    for (const Accessor &accessor : kAccessors)
      list.push_back(JS_PSGS(accessor.name, accessor.getter, accessor.setter ? accessor.setter : setter_noop, 0));
    // The reflected rows have to follow `kAccessors`. The engine defines specs in list order and a
    // later one replaces an earlier one of the same name; `muted` first gets `getter_zero` with an
    // ignored setter and then the pair from `kBools`. Moving these calls above the loop would
    // bring the read-only version back.
    add_strings(list, std::make_index_sequence<std::size(kStrings)>());
    add_bools(list, std::make_index_sequence<std::size(kBools)>());
    // The end marker for `JS_DefineProperties`, which has to stay behind all three tables for the
    // same reason as in `method_specs`.
    list.push_back(JS_PS_END);
    return list;
  }();
  return specs;
}

} // namespace

// Adds the members to an object the caller already has, so it also serves a prototype made
// elsewhere. A false result means an exception is pending, and `proto` may then hold only some of
// the members, so it should not be put to use.
bool define_element_members(JSContext *cx, JS::HandleObject proto)
{
  // Methods come first, and the accessors are skipped if they fail. Were a name in both lists, the
  // accessor would replace the method.
  return JS_DefineFunctions(cx, proto, method_specs().data()) &&
         JS_DefineProperties(cx, proto, property_specs().data());
}

// Each call makes a separate object, so changes script makes to one prototype do not show in
// another. The result is an unrooted pointer: the caller must root or store it before the next
// call that can allocate. Null means failure with an exception pending.
JSObject *new_element_prototype(JSContext *cx)
{
  // Rooted because defining the members allocates many functions, and a collection during that
  // work could free or move an object held only by a raw pointer.
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  if (!proto || !define_element_members(cx, proto))
    return nullptr;
  return proto;
}

} // namespace qb::js
