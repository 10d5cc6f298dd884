// Images that script loads: setting an img's src asks the page's image cache for the new
// image at once (also for an img outside the document, as `new Image()` gives), and the
// frame tick fires "load" or "error" when it has arrived or failed. The element's
// event-done flag lets one event through per source, whether the layout's image boxes
// or these records see the arrival first; a new src clears it.
#include "image_loads.h"

#include "events/events.h"
#include "events/frames.h"
#include "dom/nodes/natives.h"
#include "web/abort.h"

#include "qb_csp.h"
#include "qb_image.h"
#include "qb_url.h"

#include <js/Promise.h>

#include <algorithm>

namespace qb::js {

namespace {

bool is_img(const qb_node *node)
{
  return node && node->kind == QB_NODE_ELEMENT && qb_node_is_element_named(node, "img");
}

// The absolute URL of a src; empty when it does not resolve.
std::string resolved_source(const qb_js *page, const char *src)
{
  if (page->document_url.empty())
    return src;
  char *url = qb_url_resolve(page->document_url.c_str(), src);
  std::string out = url ? url : "";
  g_free(url);
  return out;
}

const char *source_of(const qb_node *element)
{
  const char *src = qb_element_get_attr(element, "src");
  return src && *src ? src : nullptr;
}

qb_node *element_of(const ScriptImage &image)
{
  NodeBinding *binding = image.wrapper ? binding_of(image.wrapper.get()) : nullptr;
  return binding ? binding->node : nullptr;
}

ScriptImage *record_of(qb_js *page, const qb_node *element)
{
  for (ScriptImage &image : page->script_images)
    if (element_of(image) == element)
      return &image;
  return nullptr;
}

// The image an img shows now: its script load's, else the cache's entry for its src.
// `refused` tells a load that was refused (a URL that does not resolve, a mixed-content
// image or one the page's policy blocks): it has no entry and counts as failed.
const qb_image_entry *current_image(qb_js *page, const qb_node *element, bool *refused)
{
  *refused = false;
  if (ScriptImage *image = record_of(page, element)) {
    *refused = image->entry == nullptr;
    return image->entry;
  }
  const char *src = source_of(element);
  if (!src || !page->images)
    return nullptr;
  std::string url = resolved_source(page, src);
  return url.empty() ? nullptr : qb_image_cache_peek(page->images, url.c_str());
}

bool settled(const qb_image_entry *entry)
{
  return entry->loaded || entry->failed;
}

bool reject_encoding_error(JSContext *cx, JS::HandleObject promise)
{
  JS::RootedValue error(cx);
  if (!web::dom_exception(cx, "EncodingError", "The image could not be decoded.", &error))
    return false;
  return JS::RejectPromise(cx, promise, error);
}

void settle_decodes(JSContext *cx, JS::HandleObjectVector decodes, bool loaded)
{
  JS::RootedObject promise(cx);
  for (JSObject *waiting : decodes) {
    promise = waiting;
    bool ok = loaded ? JS::ResolvePromise(cx, promise, JS::UndefinedHandleValue) : reject_encoding_error(cx, promise);
    if (!ok)
      JS_ClearPendingException(cx);
  }
}

// The gate the tab's own image requests pass: no http image on an https page, and the
// page's policy for images.
bool image_allowed(const qb_js *page, const std::string &url)
{
  if (g_str_has_prefix(page->document_url.c_str(), "https://") && g_str_has_prefix(url.c_str(), "http://"))
    return false;
  return qb_csp_allows(page->csp, QB_CSP_IMG_SRC, url.c_str(), page->document_url.c_str()) != 0;
}

// Starts the load of an img's current src and keeps its record; an older record of
// the element goes, its decode() promises rejected.
ScriptImage *start_load(JSContext *cx, qb_js *page, qb_node *element)
{
  const char *src = source_of(element);
  if (!src || !page->images)
    return nullptr;
  JS::RootedObject wrapper(cx, node_wrapper(cx, page, element));
  if (!wrapper) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  std::string url = resolved_source(page, src);
  const qb_image_entry *entry = nullptr;
  if (!url.empty() && image_allowed(page, url)) {
    const char *referrer = page->document_url.empty() ? url.c_str() : page->document_url.c_str();
    entry = qb_image_cache_get(page->images, url.c_str(), referrer, nullptr, nullptr);
  }
  page->script_images.push_back({});
  ScriptImage &image = page->script_images.back();
  image.wrapper = wrapper;
  image.entry = entry;
  image.url = std::move(url);
  // The frame tick settles the load once the image arrives.
  want_frame(page);
  return &image;
}

// The first record whose image has arrived or failed (or whose element is gone).
std::vector<ScriptImage>::iterator next_due(qb_js *page)
{
  return std::find_if(page->script_images.begin(), page->script_images.end(), [page](ScriptImage &image) {
    if (!element_of(image))
      return true;
    // NB: the cache reuses the record of an entry it dropped: a record that now
    // speaks for another URL is looked up again.
    if (image.entry && (!image.entry->url || image.url != image.entry->url))
      image.entry = page->images ? qb_image_cache_peek(page->images, image.url.c_str()) : nullptr;
    return !image.entry || settled(image.entry);
  });
}

} // namespace

void image_source_changed(qb_js *page, qb_node *element)
{
  if (!page || !is_img(element))
    return;
  element->flags &= ~QB_NODE_IMAGE_EVENT_DONE;
  std::erase_if(page->pending_images, [element](const PendingImage &image) { return image.element == element; });
  JSContext *cx = context();
  JS::RootedObjectVector decodes(cx);
  auto old = std::find_if(page->script_images.begin(), page->script_images.end(),
                          [element](const ScriptImage &image) { return element_of(image) == element; });
  if (old != page->script_images.end()) {
    for (auto &promise : old->decodes)
      if (!decodes.append(promise.get()))
        JS_ClearPendingException(cx);
    page->script_images.erase(old);
  }
  settle_decodes(cx, decodes, false);
  // A lazy image of the document waits until the tab asks for it near the screen.
  const char *loading = qb_element_get_attr(element, "loading");
  if (loading && g_ascii_strcasecmp(loading, "lazy") == 0 && node_is_connected(page, element))
    return;
  start_load(cx, page, element);
}

void settle_script_images(qb_js *page)
{
  if (page->script_images.empty() || !may_run_script(page))
    return;
  JSContext *cx = context();
  JSAutoRealm realm(cx, page->global.get());
  // One record at a time: the events run script, which may start or drop loads.
  for (auto due = next_due(page); due != page->script_images.end(); due = next_due(page)) {
    JS::RootedObject wrapper(cx, due->wrapper.get());
    JS::RootedObjectVector decodes(cx);
    for (auto &promise : due->decodes)
      if (!decodes.append(promise.get()))
        return;
    bool loaded = due->entry && due->entry->loaded;
    bool failed = !loaded;
    qb_node *element = element_of(*due);
    if (due->entry && due->entry->failed)
      console_printf(page, "[image] error: %s \xE2\x80\x94 %s", shown_url(due->url).c_str(),
                     due->entry->error ? due->entry->error : "(no error msg)");
    page->script_images.erase(due);
    settle_decodes(cx, decodes, loaded);
    if (!element || (element->flags & QB_NODE_IMAGE_EVENT_DONE) || !may_run_script(page))
      continue;
    element->flags |= QB_NODE_IMAGE_EVENT_DONE;
    fire_event(page, element, failed ? "error" : "load", false, false);
  }
}

void trace_script_images(qb_js *page, JSTracer *trc)
{
  for (ScriptImage &image : page->script_images) {
    JS::TraceEdge(trc, &image.wrapper, "script image element");
    for (auto &promise : image.decodes)
      JS::TraceEdge(trc, &promise, "image decode promise");
  }
}

bool get_image_complete(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  bool complete = true;
  if (page && is_img(node) && source_of(node)) {
    bool refused = false;
    const qb_image_entry *entry = current_image(page, node, &refused);
    complete = refused || (entry && settled(entry));
  }
  args.rval().setBoolean(complete);
  return true;
}

namespace {

bool natural_size(JSContext *cx, unsigned argc, JS::Value *vp, bool width)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  bool refused = false;
  const qb_image_entry *entry = page && is_img(node) ? current_image(page, node, &refused) : nullptr;
  args.rval().setInt32(entry && entry->loaded ? std::max(0, width ? entry->width : entry->height) : 0);
  return true;
}

} // namespace

bool get_natural_width(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return natural_size(cx, argc, vp, true);
}

bool get_natural_height(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return natural_size(cx, argc, vp, false);
}

bool get_current_src(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  if (!page || !is_img(node))
    return return_string(cx, args, "");
  if (ScriptImage *image = record_of(page, node))
    return return_string(cx, args, image->url);
  const char *src = source_of(node);
  return return_string(cx, args, src ? resolved_source(page, src) : "");
}

// decode(): resolves once the img's current image has arrived, rejects with an
// EncodingError when it failed, when there is none or when src changes first.
bool image_decode(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  if (!page || !is_img(node) || !source_of(node) || !page->images)
    return reject_encoding_error(cx, promise);
  ScriptImage *image = record_of(page, node);
  if (!image) {
    bool refused = false;
    const qb_image_entry *entry = current_image(page, node, &refused);
    if (entry && entry->loaded)
      return JS::ResolvePromise(cx, promise, JS::UndefinedHandleValue);
    if (entry && entry->failed)
      return reject_encoding_error(cx, promise);
    // An image the layout asked for (or nobody yet): wait for it like a script load,
    // without owing its element another event.
    image = start_load(cx, page, node);
    if (!image)
      return reject_encoding_error(cx, promise);
  }
  image->decodes.emplace_back(promise.get());
  return true;
}

} // namespace qb::js
