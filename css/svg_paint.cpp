// The SVG painting properties. Layout does not use them, so they have no place in the
// property table; the cascade carries their declared text like custom properties
// (under their own names, which no var() can reach) for the inline SVG renderer.
#include "qb_css.h"

#include <cstring>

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

extern "C" int qb_css_is_svg_paint_property(const char *name)
{
  if (!name)
    return 0;
  for (const char *known : kSvgPaintProperties)
    if (!strcmp(name, known))
      return 1;
  return 0;
}

extern "C" const char *qb_css_svg_paint_property(guint index)
{
  return index < G_N_ELEMENTS(kSvgPaintProperties) ? kSvgPaintProperties[index] : nullptr;
}
