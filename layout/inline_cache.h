// Shaped inline text kept across layout builds. A relayout (an image
// arriving, a script changing one element) meets mostly the same texts with
// the same fonts and widths again; their shaped layouts and sizes are taken
// from here instead of being shaped anew. Main thread only.
#pragma once

#include "layout_internal.h"

namespace qb::layout {

struct ShapedText {
  PangoLayout *layout = nullptr; // a new reference, when asked for; never to be changed
  int width = 0, height = 0;     // px, as Pango gives them
  int lines = 1;
};

// The shaped text of a prepared layout: the one kept from an earlier build made
// from exactly the same inputs (text, attributes, font, width and every line
// setting), else the layout finished and measured now and kept. `with_layout`
// asks for the layout itself, else only its sizes. Takes `parts`.
ShapedText shape_inline_text(InlineLayoutParts &&parts, bool with_layout);

} // namespace qb::layout
