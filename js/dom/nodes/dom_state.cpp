// The per-page state of the DOM bindings across a page's life (see dom_state.h), and the
// globals of the bindings that every page gets.
#include "dom_state.h"

#include "dom/custom/custom_elements.h"
#include "dom/geometry/geometry.h"
#include "dom/elements/image_loads.h"
#include "dom/ranges/live_ranges.h"
#include "dom/observers/mutation_observer.h"
#include "dom/style/style_objects.h"

namespace qb::js {

bool install_dom_parser(JSContext *cx, JS::HandleObject global);

// Each JS value or object the page's DOM state holds has to be traced here: the collector may free
// what it cannot reach, and it updates these fields in place when it moves an object. Cache slots
// not in use are skipped.
void trace_dom_state(qb_js *page, JSTracer *trc)
{
  for (QueryCacheSlot &slot : page->query_cache)
    if (slot.in_use)
      JS::TraceEdge(trc, &slot.value, "cached query result");
  JS::TraceEdge(trc, &page->node_list_proto, "NodeList prototype");
  JS::TraceEdge(trc, &page->token_list_proto, "DOMTokenList prototype");
  JS::TraceEdge(trc, &page->attribute_list_proto, "attribute list prototype");
  JS::TraceEdge(trc, &page->style_proto, "CSSStyleDeclaration prototype");
  trace_mutation_observers(page, trc);
  trace_geometry_observers(page, trc);
  trace_custom_elements(page, trc);
  trace_selection(page, trc);
}

// Unlike `free_dom_state`, this disconnects and stops the observers instead of forgetting them,
// and it resets the selection too, because the page lives on with another document.
void reset_dom_state(qb_js *page)
{
  query_cache_clear(page);
  disconnect_mutation_observers(page);
  stop_geometry_observers(page);
  reset_custom_elements(page);
  reset_selection(page);
}

void free_dom_state(qb_js *page)
{
  query_cache_clear(page);
  forget_mutation_observers(page);
  forget_geometry_observers(page);
  reset_custom_elements(page);
}

// The chain stops at the first installer that fails, so a false result can leave `global` with
// some of the constructors already defined.
bool install_dom_globals(JSContext *cx, JS::HandleObject global)
{
  return install_mutation_observer(cx, global) && install_dom_parser(cx, global) &&
         install_custom_elements(cx, global) && install_range_boundaries(cx, global) &&
         install_geometry_observers(cx, global) && install_css_globals(cx, global) &&
         install_adopted_sheets(cx, global) && install_media_constructors(cx, global);
}

} // namespace qb::js
