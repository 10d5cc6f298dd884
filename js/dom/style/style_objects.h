// Style declaration objects: an element's `style` (a live view of its style attribute)
// and the read-only objects of getComputedStyle, which share one prototype.
#pragma once

#include "host/host.h"

#include <string>
#include <string_view>

namespace qb::js {

// The property name of a script property name: "backgroundColor" -> "background-color",
// "webkitTransform" -> "-webkit-transform"; names without capitals stay as they are.
std::string dashed_property_name(std::string_view name);
// Whether the engine knows a (dashed) property name: a longhand, an alias or a shorthand.
bool is_style_property(std::string_view dashed);

// A new style object for an element (kept alive through its wrapper); NULL on failure.
JSObject *new_style_object(JSContext *cx, qb_js *page, qb_node *element, bool computed);

// The resolved value of one property of an element, as getComputedStyle reports it
// (computed_style.cpp); the layout is made current first.
std::string computed_property_value(qb_js *page, qb_node *element, std::string_view name);
// The names a computed style object lists (every longhand the engine computes).
int computed_property_count();
const char *computed_property_name(int index);

bool get_style(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_animate(JSContext *cx, unsigned argc, JS::Value *vp);
bool match_media(JSContext *cx, unsigned argc, JS::Value *vp);
bool install_css_globals(JSContext *cx, JS::HandleObject global);
// The native that the script library hands document.adoptedStyleSheets' text to.
bool install_adopted_sheets(JSContext *cx, JS::HandleObject global);

} // namespace qb::js
