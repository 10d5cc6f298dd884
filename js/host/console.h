// The console line formatter, shared by the console natives and the other reports that
// print script values (unhandled rejections).
#pragma once

#include "engine/engine.h"

#include <string>
#include <string_view>

namespace qb::js {

// `prefix`, a space when the prefix is non-empty and there are values, then the values
// separated by single spaces: Errors as name, message and stack; primitives and
// functions by their text; other objects as compact JSON (their text when that fails).
std::string format_console_line(JSContext *cx, std::string_view prefix, const JS::HandleValueArray &values);

// Installs `console`, `alert`, `confirm`, `prompt` and `reportError` on the global.
bool install_console(JSContext *cx, JS::HandleObject global);

} // namespace qb::js
