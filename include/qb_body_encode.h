// The byte encoders shared by every request body the browser sends: form
// submissions, script FormData bodies and beacons.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// A new multipart/form-data boundary made from 16 random bytes (60 characters);
// free with g_free.
char *qb_multipart_boundary(void);

// Appends `text` for use inside a double-quoted name= or filename= parameter of a
// Content-Disposition header: '"' as "%22", CR as "%0D", LF as "%0A", every other
// byte unchanged. NULL `out` or `text` does nothing.
void qb_multipart_quote_field(GString *out, const char *text);

// Appends `text` in application/x-www-form-urlencoded form (letters, digits and
// "*-._" kept, space as "+", every other byte as "%XX"). NULL arguments do nothing.
void qb_form_urlencoded_append(GString *out, const char *text);

// Appends "name=value", preceded by "&" unless *first is set; clears *first. A NULL
// value writes "name=". Start a body with *first = 1.
void qb_form_urlencoded_append_pair(GString *out, int *first, const char *name, const char *value);

G_END_DECLS
