// The `location` object: the parts of the page's document URL, the fragment change
// without a load, and navigation, which only asks the tab (navigate callback) to load;
// the tab replaces the document.
#include "document_object.h"
#include "events/events.h"
#include "dom/nodes/natives.h"
#include "session_history.h"
#include "qb_url.h"

#include <functional>

namespace qb::js {

namespace {

bool starts_with_ignoring_case(const std::string &text, const char *prefix)
{
  return g_ascii_strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// One part of the document URL; "" when it does not parse ("/" for the path).
bool url_part(JSContext *cx, unsigned argc, JS::Value *vp, const std::function<const char *(qb_url_parts *)> &part,
              const char *fallback)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_url_parts *parts = qb_url_parts_new(page ? page->document_url.c_str() : "");
  std::string text = parts ? part(parts) : fallback;
  qb_url_parts_free(parts);
  if (text.empty())
    text = fallback;
  return return_string(cx, args, text);
}

bool location_href(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  return return_string(cx, args, page ? page->document_url : "");
}

bool location_protocol(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return url_part(cx, argc, vp, [](qb_url_parts *parts) { return parts->protocol; }, "");
}

bool location_host(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return url_part(cx, argc, vp, [](qb_url_parts *parts) { return parts->host; }, "");
}

bool location_hostname(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return url_part(cx, argc, vp, [](qb_url_parts *parts) { return parts->hostname; }, "");
}

bool location_port(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return url_part(cx, argc, vp, [](qb_url_parts *parts) { return parts->port; }, "");
}

bool location_pathname(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return url_part(cx, argc, vp, [](qb_url_parts *parts) { return parts->pathname; }, "/");
}

bool location_search(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return url_part(cx, argc, vp, [](qb_url_parts *parts) { return parts->search; }, "");
}

bool location_hash(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return url_part(cx, argc, vp, [](qb_url_parts *parts) { return parts->hash; }, "");
}

bool location_origin(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return url_part(cx, argc, vp, [](qb_url_parts *parts) { return parts->origin; }, "");
}

bool navigate_with(JSContext *cx, unsigned argc, JS::Value *vp, int replace)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  std::string text;
  if (page && arg_text(cx, args, 0, &text))
    script_navigate(page, text, replace);
  return !JS_IsExceptionPending(cx);
}

// The href setter and assign(): a new entry.
bool location_assign(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate_with(cx, argc, vp, 0);
}

// replace(): the new page takes the place of the current entry.
bool location_replace(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate_with(cx, argc, vp, 1);
}

// The fragment changes without a load: a new entry, then "hashchange" once the
// running script has ended. The text is taken as it stands (one leading "#" dropped).
bool location_set_hash(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  std::string text;
  if (!page || !arg_text(cx, args, 0, &text))
    return !JS_IsExceptionPending(cx);
  std::string old_url = page->document_url;
  std::string_view fragment(text);
  if (fragment.starts_with('#'))
    fragment.remove_prefix(1);
  std::string url = old_url.substr(0, old_url.find('#'));
  if (!fragment.empty())
    url.append("#").append(fragment);
  if (url == old_url)
    return true;
  push_session_entry(page, url);
  qb_node *target = page->document && !fragment.empty() ? qb_node_find_by_id(page->document, url.c_str() + url.find('#') + 1) : nullptr;
  if (target && page->scroll_to.fn)
    page->scroll_to.fn(target, page->scroll_to.data);
  if (page->soft_nav.fn)
    page->soft_nav.fn(url.c_str(), 0, page->soft_nav.data);
  defer_script_work(page, [old_url, url](qb_js *later) {
    fire_hashchange(later, old_url.c_str(), url.c_str());
  });
  return true;
}

bool location_reload(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (page && page->navigate.fn && !page->document_url.empty())
    page->navigate.fn(page->document_url.c_str(), 1, page->navigate.data);
  return true;
}

const JSPropertySpec kLocationAccessors[] = {
    JS_PSGS("href", location_href, location_assign, 0),
    JS_PSGS("protocol", location_protocol, setter_noop, 0),
    JS_PSGS("host", location_host, setter_noop, 0),
    JS_PSGS("hostname", location_hostname, setter_noop, 0),
    JS_PSGS("port", location_port, setter_noop, 0),
    JS_PSGS("pathname", location_pathname, setter_noop, 0),
    JS_PSGS("search", location_search, setter_noop, 0),
    JS_PSGS("hash", location_hash, location_set_hash, 0),
    JS_PSGS("origin", location_origin, setter_noop, 0),
    JS_PS_END,
};

const JSFunctionSpec kLocationMethods[] = {
    JS_FN("assign", location_assign, 1, 0),
    JS_FN("reload", location_reload, 0, 0),
    JS_FN("replace", location_replace, 1, 0),
    JS_FN("toString", location_href, 0, 0),
    JS_FS_END,
};

} // namespace

// NB: a page may not navigate its tab to a data: URL: such a page would run under an
// opaque origin with content the attacker chose, a classic phishing vector. Nor may a
// page from the network open the user's local files.
bool navigation_scheme_allowed(const std::string &text, const std::string &page_url)
{
  if (text.empty())
    return false;
  if (text[0] == '#' || text[0] == '/' || text[0] == '?')
    return true;
  size_t colon = text.find(':');
  size_t slash = text.find('/');
  if (colon == std::string::npos || (slash != std::string::npos && slash < colon))
    return true;
  for (const char *scheme : {"http:", "https:", "about:", "mailto:"})
    if (starts_with_ignoring_case(text, scheme))
      return true;
  return starts_with_ignoring_case(text, "file:") && starts_with_ignoring_case(page_url, "file:");
}

void script_navigate(qb_js *page, const std::string &text, int replace)
{
  if (!page->navigate.fn)
    return;
  if (!navigation_scheme_allowed(text, page->document_url)) {
    console_printf(page, "blocked navigation: scheme not allowed (%.64s)", text.c_str());
    return;
  }
  page->navigate.fn(text.c_str(), replace, page->navigate.data);
}

JSObject *new_location_object(JSContext *cx)
{
  JS::RootedObject location(cx, JS_NewPlainObject(cx));
  if (!location || !JS_DefineProperties(cx, location, kLocationAccessors) ||
      !JS_DefineFunctions(cx, location, kLocationMethods))
    return nullptr;
  return location;
}

} // namespace qb::js
