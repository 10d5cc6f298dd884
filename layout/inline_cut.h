// Inline text cut where floats end. The lines of a text beside floats are as
// narrow as the room the floats leave; the lines below them are as wide as the
// flow. One Pango layout has one width, so the text is cut where its first line
// below the floats starts and the rest goes to a continuation box after it. The
// cut is undone before its block lays the text out again, so every layout starts
// from the whole text.
#pragma once

#include "qb_box.h"

struct qb_inline_whole;

namespace qb::layout {

// Cuts the inline box at byte `at` (a line start inside its text): the text from
// there on, with its runs, links and atomic inlines, moves to a new continuation
// box that follows it. Returns the continuation.
qb_box *cut_inline_box(qb_box *box, guint64 at);
// Joins the continuations that follow the first box of a cut text back into it.
void rejoin_inline_box(qb_box *box);
// Joins every cut text among the children of `block`.
void rejoin_inline_children(qb_box *block);
// The first box of a cut text: continuations follow it.
inline bool is_cut(const qb_box *box)
{
  return box->next_sibling && box->next_sibling->continues;
}

} // namespace qb::layout

G_BEGIN_DECLS
void qb_inline_whole_free(struct qb_inline_whole *whole);
G_END_DECLS
