// Installation of the web platform objects on a new page's global.
#include "web/data/clone.h"
#include "web/fetch/fetch_objects.h"
#include "web/fetch/form_data.h"
#include "page_state.h"

namespace qb::js::web {

// Puts the web objects on a page's global by running one installer after another, and reports
// whether all of them succeeded.
bool install(JSContext *cx, qb_js *page)
{
  // Called for its effect alone, ahead of the installers; the result is dropped.
  web_state(page);
  // The chain stops at the first installer that fails, and those before it are not undone.
  return install_blob(cx, page) && install_headers(cx, page) && install_form_data(cx, page) &&
         install_search_params(cx, page) && install_request(cx, page) && install_response(cx, page) &&
         install_fetch(cx, page) && install_url(cx, page) && install_blob_urls(cx, page) && install_base64(cx, page) &&
         install_beacon(cx, page) && install_file_reader(cx, page) && install_xhr(cx, page) &&
         install_websocket(cx, page) && install_encoding(cx, page) && install_crypto(cx, page) && install_structured_clone(cx, page) &&
         install_abort(cx, page) && install_messaging(cx, page) &&
         install_performance(cx, page);
}

} // namespace qb::js::web
