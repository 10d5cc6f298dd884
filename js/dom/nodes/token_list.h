// DOMTokenList objects over one attribute of an element.
#pragma once

#include "node_wrap.h"

namespace qb::js {

// The attributes a token list can stand for (in this order in the list's record).
enum class TokenAttribute { class_name = 0, rel = 1, itemprop = 2, itemref = 3, itemtype = 4 };

// A new token list over the receiver's attribute (null for a receiver that is no element).
bool return_token_list(JSContext *cx, const JS::CallArgs &args, TokenAttribute attribute);
// The `classList` getter.
bool get_class_list(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js
