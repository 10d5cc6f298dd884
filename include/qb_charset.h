// The encodings of the WHATWG Encoding standard for script's TextDecoder: a label's
// encoding and the decoding of bytes with the converters that document bodies use.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// The name of the label's encoding in ASCII lower case ("windows-1252" for "latin1",
// "utf-16le"), NULL for a label the standard does not know. Static storage.
const char *qb_charset_name(const char *label, gsize length);

// The bytes decoded from the encoding of `name` (a result of qb_charset_name other than
// UTF-8 and UTF-16) into UTF-8 with *out_length bytes; NUL bytes stay NUL characters and
// what does not decode becomes U+FFFD. NULL when no converter is available.
char *qb_charset_decode(const char *name, const char *bytes, gsize length, gsize *out_length);

G_END_DECLS
