// The bridge from document.adoptedStyleSheets (kept by the script library) to the style
// engine: the adopted sheets' text is native state of the document, which the engine
// applies after the document's own sheets, so no element of the page's tree carries it.
#include "style_objects.h"

#include "dom/nodes/natives.h"

#include "qb_dom_state.h"

namespace qb::js {

namespace {

constexpr const char kBridgeName[] = "__qb_adopt_sheets";

// __qb_adopt_sheets(text): the document's adopted sheet text ("" for none). The library
// takes the function off the global before any page script runs.
bool adopt_sheets(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  Utf8Text text;
  if (!page || !page->document || !arg_utf8(cx, args, 0, &text))
    return unless_thrown(cx);
  const char *now = qb_doc_adopted_sheets(page->document);
  if (std::string_view(now ? now : "") == text.view())
    return true;
  qb_doc_set_adopted_sheets(page->document, text.c_str());
  note_dom_changed(page, false);
  return true;
}

} // namespace

bool install_adopted_sheets(JSContext *cx, JS::HandleObject global)
{
  return JS_DefineFunction(cx, global, kBridgeName, adopt_sheets, 1, 0);
}

} // namespace qb::js
