// The indent of a line of a tree dump (the document dump and the layout dump).
// C++ only: shared by the modules' own code, not part of the C API.
#pragma once

#include <glib.h>

#include <algorithm>

namespace qb {

// Levels that a dump shows by indenting; deeper lines carry their level's number
// instead, so that the dump of a tree of any depth stays linear in its size.
inline constexpr int kMaxDumpIndent = 64;

inline void append_dump_indent(GString *out, int depth)
{
  for (int i = 0; i < std::min(depth, kMaxDumpIndent); ++i)
    g_string_append(out, "  ");
  if (depth > kMaxDumpIndent)
    g_string_append_printf(out, "(%d) ", depth);
}

} // namespace qb
