// What one parse may build. A parse costs some hundreds of bytes for every node it
// makes (gumbo's tree, then the document tree, then the boxes), and a page script can
// hand innerHTML a string of millions of tags in one line: markup past these limits is
// refused whole, before gumbo reads any of it, instead of building gigabytes.
//
// The limits sit far above real pages: large documents such as long specifications or
// single-page archives have some hundreds of thousands of elements and tens of
// megabytes of markup.
#include "qb_dom.h"

#include <cstring>

extern "C" {

gboolean qb_html_over_parse_limits(const char *text, gssize length)
{
  if (!text)
    return FALSE;
  gsize size = length < 0 ? strlen(text) : static_cast<gsize>(length);
  if (size > QB_HTML_MAX_PARSE_BYTES)
    return TRUE;
  // Every node of the tree but a bounded few (implied html, head, body, tbody, ...) and
  // the text between tags starts at a '<': counting them bounds the tree.
  gsize tags = 0;
  const char *end = text + size;
  for (const char *p = text; (p = static_cast<const char *>(memchr(p, '<', static_cast<gsize>(end - p)))); p++)
    if (++tags > QB_HTML_MAX_PARSE_TAGS)
      return TRUE;
  return FALSE;
}

} // extern "C"
