// The text of inline boxes as plain text: the line separators that stand for
// line breaks (a br, a kept line feed) become line feeds.
#include <string.h>

#include "qb_layout.h"

void qb_layout_append_plain_text(GString *out, const char *text, gsize n)
{
  const char *end = text + n;
  while (text < end) {
    const char *sep = static_cast<const char *>(memmem(text, gsize(end - text), "\xE2\x80\xA8", 3));
    const char *stop = sep ? sep : end;
    g_string_append_len(out, text, stop - text);
    if (!sep)
      break;
    g_string_append_c(out, '\n');
    text = sep + 3;
  }
}
