// blob: URLs: URL.createObjectURL registers a blob's bytes in the page's table under a
// new URL, URL.revokeObjectURL removes it; fetch and script loading read the table. A
// URL is made of a process-wide counter (so it never repeats) and random bytes (so it
// cannot be guessed); the table goes with the document.
#include "web/page_state.h"
#include "qb_security.h"

namespace qb::js::web {

namespace {

uint64_t g_url_counter = 0;

std::string new_blob_url()
{
  uint64_t random = 0;
  if (!qb_security_csprng_fill(&random, sizeof random))
    random = (static_cast<uint64_t>(g_random_int()) << 32) | g_random_int();
  char text[64];
  g_snprintf(text, sizeof text, "blob:quillembrook/%016" G_GINT64_MODIFIER "x%016" G_GINT64_MODIFIER "x",
             static_cast<guint64>(++g_url_counter), static_cast<guint64>(random));
  return text;
}

bool create_object_url(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string url = new_blob_url();
  qb_js *page = current_page(cx);
  // NB: a value that is not a Blob still gets a fresh URL, which nothing answers.
  if (BlobRecord *blob = blob_of(args.get(0)); blob && page)
    page->blobs[url] = BlobEntry{blob->bytes, blob->type};
  return set_string(cx, args.rval(), url);
}

bool revoke_object_url(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  std::string url;
  if (args.length() > 0 && !to_utf8(cx, args[0], &url))
    return false;
  if (page)
    page->blobs.erase(url);
  return true;
}

const JSFunctionSpec kStatics[] = {
    JS_FN("createObjectURL", create_object_url, 1, JSPROP_ENUMERATE),
    JS_FN("revokeObjectURL", revoke_object_url, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

bool install_blob_urls(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  JS::RootedValue existing(cx);
  if (!JS_GetProperty(cx, global, "URL", &existing))
    return false;
  if (!existing.isObject()) // the URL constructor is installed first
    return false;
  JS::RootedObject holder(cx, &existing.toObject());
  return JS_DefineFunctions(cx, holder, kStatics);
}

} // namespace qb::js::web
