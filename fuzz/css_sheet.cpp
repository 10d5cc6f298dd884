// The style sheet parser under the fuzzer: a sheet parsed from arbitrary bytes, its
// URLs resolved, and freed again.
#include "qb_css_sheet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(reinterpret_cast<const char *>(data), gssize(size));
  if (sheet) {
    qb_css_stylesheet_resolve_urls(sheet, "https://example.com/dir/page.html");
    qb_css_stylesheet_free(sheet);
  }
  return 0;
}
