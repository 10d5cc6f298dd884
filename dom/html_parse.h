// The HTML parse bridge: gumbo parses, and the finished gumbo tree is copied into
// qb_node records that borrow their strings from gumbo's output.
#pragma once

#include "qb_dom.h"

#include <cstddef>
#include <unordered_map>

namespace qb::dom {

enum class ElementNamespace { html, svg, mathml };

// Where a caller wants to learn the namespace of the converted elements (the
// tree itself does not keep it): every SVG and MathML element is entered.
using ForeignElements = std::unordered_map<const qb_node *, ElementNamespace>;

qb_node *parse_document(const char *text, std::size_t length, ForeignElements *foreign);
// Fragment parsing in a context element of the given namespace; an unknown
// context name parses in body.
qb_node *parse_fragment(const char *context, ElementNamespace context_ns, const char *text, std::size_t length,
                        ForeignElements *foreign);

} // namespace qb::dom
