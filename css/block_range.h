// Internal: the extent of a "{...}" block found with the block scanner.
#pragma once

#include "qb_css.h"

struct CssBlock {
  const char *start; // just after the "{"
  const char *end;   // the closing "}", or the end of the text when the block is never closed
  const char *after; // just after the closing "}"
};

inline CssBlock css_block_at(const char *open, const char *end)
{
  const char *after = qb_css_skip_block(open, end);
  const char *close = (after > open + 1 && after[-1] == '}') ? after - 1 : end;
  return {open + 1, close, after};
}
