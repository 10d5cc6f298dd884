// Links inside a frame's document navigate the frame: the window and the headless
// driver name the frame of a link before the page hears the click (which may end the
// frame's document) and follow the link afterwards by that name.
#include "dom/nodes/node_wrap.h"
#include "frame_documents.h"
#include "frame_service.h"

#include "qb_dom_state.h"
#include "qb_url.h"

#include <cstring>

namespace qb::js {

namespace {

bool targets_own_frame(const char *target)
{
  return !target || !*target || !g_ascii_strcasecmp(target, "_self");
}

// The iframe whose grafted document holds the node, NULL for a node of the page's own.
qb_node *frame_element_above(const qb_node *node)
{
  for (qb_node *up = node ? node->parent : nullptr; up; up = up->parent)
    if (up->kind == QB_NODE_ELEMENT && (up->flags & QB_NODE_FRAME_LOADED) && !g_ascii_strcasecmp(up->name, "iframe"))
      return up;
  return nullptr;
}

std::string without_fragment(const std::string &url)
{
  return url.substr(0, url.find('#'));
}

// A move within the frame's document: its location takes the URL (and fires
// "hashchange" to the frame's listeners); nothing loads.
void move_to_fragment(qb_js *page, const Frame &frame, const std::string &url)
{
  FrameRealm *realm = frames_of(page).realm(frame.realm);
  if (!realm || !may_run_script(page))
    return;
  JSContext *cx = context();
  BudgetScope budget(page);
  JS::RootedObject global(cx, realm->global.get());
  JSAutoRealm frame_realm(cx, global);
  JS::RootedValue location(cx), href(cx);
  if (!JS_GetProperty(cx, global, "location", &location) || !location.isObject() || !set_string(cx, &href, url)) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedObject location_object(cx, &location.toObject());
  if (!JS_SetProperty(cx, location_object, "href", href))
    JS_ClearPendingException(cx);
}

bool is_scheme(const char *href, const char *scheme)
{
  return !g_ascii_strncasecmp(href, scheme, strlen(scheme));
}

} // namespace

} // namespace qb::js

using namespace qb::js;

uint64_t qb_js_link_frame(qb_js *js, const qb_node *link)
{
  qb_node *iframe = js && js->document ? frame_element_above(link) : nullptr;
  if (!iframe || !node_is_connected(js, iframe))
    return 0;
  JSAutoRealm realm(context(), js->global.get());
  return frames_of(js).frame_of(js, iframe);
}

int qb_js_follow_frame_link(qb_js *js, uint64_t id, const char *href, const char *target, char **tab_href)
{
  if (tab_href)
    *tab_href = nullptr;
  if (!href || is_scheme(href, "javascript:") || is_scheme(href, "mailto:"))
    return 0;
  Frame *frame = js ? frames_of(js).find(id) : nullptr;
  if (!frame)
    return 1;
  // A srcdoc document has the page's URL as its base.
  const std::string &base = frame->url.empty() || frame->url == "about:srcdoc" ? js->document_url : frame->url;
  char *resolved = qb_url_resolve(base.c_str(), href);
  std::string url = resolved ? resolved : "";
  if (!targets_own_frame(target)) {
    if (tab_href)
      *tab_href = resolved;
    else
      g_free(resolved);
    return 0;
  }
  g_free(resolved);
  if (url.empty())
    return 1;
  if (url.find('#') != std::string::npos && without_fragment(url) == without_fragment(frame->url))
    move_to_fragment(js, *frame, url);
  else
    navigate_frame(js, id, url);
  return 1;
}

int qb_js_frames_loading(qb_js *js)
{
  return js && !js->halted && frames_loading(js) ? 1 : 0;
}
