// The HTML parse bridge under the fuzzer: a body decoded to UTF-8, parsed as a whole
// document and as a fragment, and the trees written back out.
#include "qb_dom.h"

#include <cstddef>
#include <cstdint>

namespace {

// The fragment contexts worth telling apart: body, tables, raw text and foreign content.
constexpr const char *kContexts[] = {"body", "table", "tr", "select", "template", "textarea", "svg", "math"};

void parse_and_write(qb_node *tree)
{
  if (!tree)
    return;
  g_free(qb_node_outer_html(tree));
  g_string_free(qb_node_dump(tree), TRUE);
  qb_node_free(tree);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  char *text = qb_html_decode_body(reinterpret_cast<const char *>(data), size);
  parse_and_write(qb_html_parse(text, -1));
  const char *context = kContexts[size % (sizeof kContexts / sizeof *kContexts)];
  parse_and_write(qb_html_parse_fragment_in(context, text, -1));
  g_free(text);
  return 0;
}
