// The grammars of the per-property value parser that live in their own files.
// Each takes the trimmed value text and returns a new value or NULL (invalid).
#pragma once

#include <qb_css.h>

#include <string>
#include <string_view>

namespace qb::css {

qb_css_value *parse_shadow_list(const std::string &text);
qb_css_value *parse_image(const std::string &text);
qb_css_value *parse_track_list(const std::string &text);
qb_css_value *parse_transform_origin(const std::string &text);
qb_css_value *parse_content(const std::string &text);

// A copy with ASCII letters lower-cased.
std::string ascii_lowercase(std::string_view text);
// A kind 0 value holding the text lower-cased.
qb_css_value *lowercase_keyword(std::string_view text);

} // namespace qb::css
