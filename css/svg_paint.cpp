// The SVG painting properties. Layout does not use them, so they have no place in the
// property table; the cascade carries their declared text like custom properties
// (under their own names, which no var() can reach) for the inline SVG renderer.
#include "qb_css.h"

#include <string_view>
#include <unordered_set>

namespace {

constexpr const char *kSvgPaintProperties[] = {
    "fill",
    "fill-opacity",
    "fill-rule",
    "stroke",
    "stroke-width",
    "stroke-opacity",
    "stroke-linecap",
    "stroke-linejoin",
    "stroke-miterlimit",
    "stroke-dasharray",
    "stroke-dashoffset",
    "text-anchor",
    "dominant-baseline",
    "alignment-baseline",
    "baseline-shift",
    "paint-order",
    "shape-rendering",
    "vector-effect",
    "marker-start",
    "marker-mid",
    "marker-end",
    "stop-color",
    "stop-opacity",
    "clip-rule",
    "flood-color",
    "flood-opacity",
};

} // namespace

// Asked for every declaration a sheet holds: one lookup, not a scan of the list.
extern "C" int qb_css_is_svg_paint_property(const char *name)
{
  static const std::unordered_set<std::string_view> known(std::begin(kSvgPaintProperties),
                                                          std::end(kSvgPaintProperties));
  return name && known.count(name) ? 1 : 0;
}

extern "C" const char *qb_css_svg_paint_property(guint index)
{
  return index < G_N_ELEMENTS(kSvgPaintProperties) ? kSvgPaintProperties[index] : nullptr;
}
