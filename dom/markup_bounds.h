// Bounds on the markup that gumbo reads.
//
// Gumbo searches its stack of open elements from the top for most tags (is a p
// in scope, where is the matching element), so a page of n nested elements costs
// n² steps and never finishes for a hundred thousand of them; and it compares every
// new attribute of a tag with all earlier ones, so one tag with n attributes costs
// n² too. The markup is therefore read once before gumbo sees it, with a light
// model of the parser's stack:
// - an element that would open deeper than the parser's depth cap is closed right
//   after its start tag, so that its content follows it as siblings, and its own end
//   tag is dropped later (the tree keeps no such depth: the conversion of gumbo's
//   tree attaches whatever lies past kMaxParsedDepth at that depth, exactly);
// - attributes past a tag's first kMaxParsedAttributes are set aside, parsed by
//   gumbo in groups of that size, and joined to their element afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qb::dom {

inline constexpr std::size_t kMaxParsedAttributes = 256;

enum class MarkupNamespace { html, svg, mathml };

// The attributes set aside from one start tag.
struct SetAsideAttributes {
  std::size_t tag_offset;          // of the tag's '<' in the markup gumbo reads
  MarkupNamespace ns;              // where the model placed the element
  std::vector<std::string> groups; // attribute markup, at most kMaxParsedAttributes in each
};

struct BoundedMarkup {
  bool rewritten = false;
  std::string text; // the markup gumbo reads, when it was rewritten
  std::vector<SetAsideAttributes> set_aside;
};

// Fills `out` for `text`; out.rewritten stays false for markup within the bounds,
// which is then parsed exactly as it stands.
void bound_markup(std::string_view text, std::size_t max_depth, BoundedMarkup &out);

} // namespace qb::dom
