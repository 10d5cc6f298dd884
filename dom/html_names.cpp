/*
 * Gives the elements and attributes of a gumbo tree the spelling they carry in the converted tree.
 * An element's name comes from gumbo's tag table or, for a tag gumbo does not know, from the
 * source text of its start tag; SVG elements then go through a sorted table that restores their
 * capitals. An attribute's name is built from its namespace and local name. The returned pointers
 * are literals, gumbo's own strings or arena copies, so a name must not outlive the arena and
 * gumbo's output.
 */
#include "html_names.h"

#include "parse_arena.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace qb::dom {

namespace {

struct NameFix {
  std::string_view lower;
  const char *proper;
};

// HTML § 13.2.6.5 "any other start tag" in foreign content: SVG tag name table,
// sorted by the lower-case name.
constexpr NameFix kSvgTagNames[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

// Returns null when the name needs no change, and element_name then keeps the lower-case form. The
// binary search compares bytes, so the key must be lower-cased already and a new row must go in at
// its sorted place, or lookups can miss it. "circle" lands on "clippath", differs from it and
// gives null.
const char *svg_proper_name(std::string_view lower)
{
  auto it = std::lower_bound(std::begin(kSvgTagNames), std::end(kSvgTagNames), lower,
                             [](const NameFix &fix, std::string_view key) { return fix.lower < key; });
  return it != std::end(kSvgTagNames) && it->lower == lower ? it->proper : nullptr;
}

// The tag name as the HTML tokenizer would have stored it: ASCII lower-cased, NUL
// replaced by U+FFFD.
std::string tokenizer_name(const GumboStringPiece &source)
{
  // gumbo_tag_from_original_text narrows the piece it is given to the bare name, "<Foo a=1>" to
  // "Foo", so it works on a copy and the element keeps its full source range.
  GumboStringPiece piece = source;
  gumbo_tag_from_original_text(&piece);
  std::string name;
  name.reserve(piece.length);
  for (size_t i = 0; i < piece.length; ++i) {
    char c = piece.data[i];
    // A NUL is one byte in and three out, so the reserved size is only a starting point.
    if (c == '\0')
      name += "\xEF\xBF\xBD";
    else
      name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return name;
}

struct ForeignAttr {
  GumboAttributeNamespaceEnum ns;
  std::string_view local;
  // Not always prefix plus local name: "xmlns" in the XMLNS namespace stays "xmlns", where joining
  // the two would give "xmlns:xmlns".
  const char *qualified;
};

// HTML § "adjust foreign attributes".
constexpr ForeignAttr kForeignAttrs[] = {
    {GUMBO_ATTR_NAMESPACE_XLINK, "actuate", "xlink:actuate"}, {GUMBO_ATTR_NAMESPACE_XLINK, "arcrole", "xlink:arcrole"},
    {GUMBO_ATTR_NAMESPACE_XLINK, "href", "xlink:href"},       {GUMBO_ATTR_NAMESPACE_XLINK, "role", "xlink:role"},
    {GUMBO_ATTR_NAMESPACE_XLINK, "show", "xlink:show"},       {GUMBO_ATTR_NAMESPACE_XLINK, "title", "xlink:title"},
    {GUMBO_ATTR_NAMESPACE_XLINK, "type", "xlink:type"},       {GUMBO_ATTR_NAMESPACE_XML, "lang", "xml:lang"},
    {GUMBO_ATTR_NAMESPACE_XML, "space", "xml:space"},         {GUMBO_ATTR_NAMESPACE_XMLNS, "xmlns", "xmlns"},
    {GUMBO_ATTR_NAMESPACE_XMLNS, "xlink", "xmlns:xlink"},
};

const char *namespace_prefix(GumboAttributeNamespaceEnum ns)
{
  switch (ns) {
  case GUMBO_ATTR_NAMESPACE_NONE:
    return nullptr;
  case GUMBO_ATTR_NAMESPACE_XLINK:
    return "xlink";
  case GUMBO_ATTR_NAMESPACE_XML:
    return "xml";
  case GUMBO_ATTR_NAMESPACE_XMLNS:
    return "xmlns";
  }
  return nullptr;
}

} // namespace

const char *element_name(const GumboElement &element, ParseArena &arena)
{
  const char *known = element.tag == GUMBO_TAG_UNKNOWN ? "" : gumbo_normalized_tagname(element.tag);
  std::string from_source;
  std::string_view lower = known;
  if (lower.empty()) {
    // An element that the parser inserted by itself has no start tag to read a name from.
    if (!element.original_tag.data || element.original_tag.length == 0)
      return "unknown";
    from_source = tokenizer_name(element.original_tag);
    if (from_source.empty())
      return "unknown";
    lower = from_source;
  }
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG)
    if (const char *proper = svg_proper_name(lower))
      return proper;
  // The name still sits in a local string here, so it is copied to the arena before that string
  // dies.
  if (!from_source.empty())
    return arena.copy_string(from_source.data(), from_source.size());
  return known;
}

const char *attribute_name(const GumboAttribute &attr, ParseArena &arena)
{
  const char *prefix = namespace_prefix(attr.attr_namespace);
  if (!prefix)
    return attr.name;
  // Matching the table first avoids an arena copy; other local names in a foreign namespace are
  // joined below.
  for (const ForeignAttr &entry : kForeignAttrs)
    if (entry.ns == attr.attr_namespace && entry.local == attr.name)
      return entry.qualified;
  std::string qualified = std::string(prefix) + ":" + attr.name;
  return arena.copy_string(qualified.data(), qualified.size());
}

} // namespace qb::dom
