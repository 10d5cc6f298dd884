// `document.cookie` over the network's cookie jar: what a script reads is what the next
// request sends (HttpOnly cookies left out), and what it assigns is sent from then on.
#include "dom/nodes/natives.h"

#include "qb_config.h"
#include "qb_net.h"

namespace qb::js {

namespace {

// The URL whose cookies the page may use; NULL when the cookie policy allows none.
const char *cookie_url(qb_js *page)
{
  const qb_config *config = qb_config_get();
  if (!page || !page->has_document || (config && config->cookie_policy == 2))
    return nullptr;
  return page->document_url.c_str();
}

} // namespace

bool document_get_cookie(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const char *url = cookie_url(current_page(cx));
  char *cookies = url ? qb_net_cookies_for_js(url) : nullptr;
  bool ok = return_string(cx, args, cookies ? cookies : "");
  g_free(cookies);
  return ok;
}

bool document_set_cookie(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const char *url = cookie_url(current_page(cx));
  Utf8Text text;
  args.rval().setUndefined();
  if (args.length() > 0 && !text.convert(cx, args[0]))
    return false;
  if (url && args.length() > 0)
    qb_net_set_cookie_from_js(url, text.c_str());
  return true;
}

} // namespace qb::js
