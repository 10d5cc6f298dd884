// Element and attribute names of the parse bridge, as the HTML standard's tree
// construction spells them (gumbo keeps lower-case names for most of them).
#pragma once

#include <gumbo.h>

namespace qb::dom {

class ParseArena;

// The tag name of a gumbo element: gumbo's own name for known tags, else the name
// read from the start tag's source text; SVG names get their camel case back
// (HTML § "adjust SVG tag names"). Borrowed: static or from the arena.
const char *element_name(const GumboElement &element, ParseArena &arena);

// The qualified name of an attribute: "xlink:href", "xml:lang", "xmlns:xlink" for
// the foreign attributes that gumbo stores by local name and namespace.
const char *attribute_name(const GumboAttribute &attr, ParseArena &arena);

} // namespace qb::dom
