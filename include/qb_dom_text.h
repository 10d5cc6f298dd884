// U+0000 in node text and attribute values.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Text and attribute values are NUL-terminated, yet a script may put U+0000 into them.
// The tree stores that character as the two bytes C0 80 (its overlong form, which
// valid UTF-8 never holds, so it stands for nothing else); code that hands tree text
// back to scripts turns it into U+0000 again, and code that draws it hides it.
#define QB_DOM_STORED_NUL "\xC0\x80"
// A new tree string of `length` bytes of UTF-8 that may hold NUL bytes.
char *qb_dom_text_store(const char *bytes, gsize length);
// Turns the stored NULs of `length` bytes into NUL bytes in place; the new length.
gsize qb_dom_text_unstore(char *text, gsize length);
// Whether a NUL-terminated tree string holds a stored NUL.
gboolean qb_dom_text_has_stored_nul(const char *text);
// A copy to draw: every stored NUL becomes U+034F, which is also two bytes long (so
// byte offsets into the text stay valid) and is drawn as nothing, the way engines
// draw control characters; NULL when the text holds no stored NUL.
char *qb_dom_text_drawn_dup(const char *text);

G_END_DECLS
