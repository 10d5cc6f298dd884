// The `history` object and the current document's own entries. pushState and
// replaceState change the page's URL without a load when the new URL has the page's
// origin, and tell the tab through the soft-navigation callback; Back and Forward
// between two entries of one document hand the entry's state back with "popstate".
#include "session_history.h"
#include "events/events.h"
#include "dom/nodes/natives.h"
#include "qb_js.h"
#include "qb_url.h"

#include <memory>

namespace qb::js {

namespace {

SessionHistory &entries_of(qb_js *page)
{
  if (!page->session_history)
    page->session_history = std::make_unique<SessionHistory>();
  return *page->session_history;
}

bool history_length(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  args.rval().setInt32(page ? page->history_length : 1);
  return true;
}

bool history_state(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  args.rval().set(page ? page->history_state.get() : JS::NullValue());
  return true;
}

// Same origin, both known: only http and https URLs have one.
bool same_origin(const std::string &a, const std::string &b)
{
  char *first = qb_url_origin_from(a.c_str());
  char *second = qb_url_origin_from(b.c_str());
  bool same = first && second && *first && g_strcmp0(first, second) == 0;
  g_free(first);
  g_free(second);
  return same;
}

// The URL argument resolved against the page; "" when there is none to use (absent,
// null, undefined, empty or not resolvable; a conversion that throws leaves its exception
// pending).
std::string url_argument(JSContext *cx, qb_js *page, const JS::CallArgs &args)
{
  std::string text;
  if (args.length() < 3 || args[2].isNullOrUndefined() || !to_utf8(cx, args[2], &text) || text.empty())
    return {};
  if (page->document_url.empty())
    return text;
  char *resolved = qb_url_resolve(page->document_url.c_str(), text.c_str());
  std::string url = resolved ? resolved : "";
  g_free(resolved);
  return url;
}

void record_entry(qb_js *page, bool push)
{
  SessionHistory &history = entries_of(page);
  if (push && !history.entries.empty()) {
    history.entries.resize(history.position + 1);
    history.entries.push_back({});
    if (history.entries.size() > QB_HISTORY_MAX_ENTRIES)
      history.entries.erase(history.entries.begin());
    history.position = history.entries.size() - 1;
  } else if (history.entries.empty()) {
    history.entries.push_back({});
    history.position = 0;
  }
  SessionEntry &entry = history.entries[history.position];
  entry.url = page->document_url;
  entry.state = page->history_state;
}

// pushState and replaceState: the state always changes, the URL only to one of the
// page's own origin (anything else throws and changes nothing).
bool change_state(JSContext *cx, unsigned argc, JS::Value *vp, bool push)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (!page)
    return true;
  std::string url = url_argument(cx, page, args);
  if (JS_IsExceptionPending(cx))
    return false;
  if (!url.empty() && !same_origin(url, page->document_url))
    return throw_error(cx, JSEXN_TYPEERR, std::string("history.") + (push ? "push" : "replace") +
                                              "State: URL must be same-origin as the document");
  page->history_state = args.length() > 0 ? args[0] : JS::NullValue();
  if (!url.empty())
    set_document_url(page, url);
  if (push)
    page->history_length += 1;
  record_entry(page, push);
  if (page->soft_nav.fn)
    page->soft_nav.fn(page->document_url.c_str(), push ? 0 : 1, page->soft_nav.data);
  return true;
}

bool push_state(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return change_state(cx, argc, vp, true);
}

bool replace_state(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return change_state(cx, argc, vp, false);
}

const JSPropertySpec kHistoryAccessors[] = {
    JS_PSGS("length", history_length, setter_noop, 0),
    JS_PSGS("state", history_state, setter_noop, 0),
    JS_PS_END,
};

// back(), forward() and go() are the browser's own buttons; a page cannot press them.
const JSFunctionSpec kHistoryMethods[] = {
    JS_FN("pushState", push_state, 3, 0),
    JS_FN("replaceState", replace_state, 3, 0),
    JS_FN("back", native_noop, 0, 0),
    JS_FN("forward", native_noop, 0, 0),
    JS_FN("go", native_noop, 1, 0),
    JS_FS_END,
};

std::string without_fragment(const std::string &url)
{
  return url.substr(0, url.find('#'));
}

bool only_fragment_differs(const std::string &a, const std::string &b)
{
  return a != b && without_fragment(a) == without_fragment(b);
}

} // namespace

bool install_history(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  JS::RootedObject history(cx, JS_NewPlainObject(cx));
  JS::RootedValue restoration(cx);
  return history && set_string(cx, &restoration, "auto") &&
         JS_DefineProperty(cx, history, "scrollRestoration", restoration, JSPROP_ENUMERATE) &&
         JS_DefineProperties(cx, history, kHistoryAccessors) && JS_DefineFunctions(cx, history, kHistoryMethods) &&
         JS_DefineProperty(cx, global, "history", history, JSPROP_ENUMERATE);
}

void reset_session_history(qb_js *page)
{
  SessionHistory &history = entries_of(page);
  history.entries.clear();
  record_entry(page, false);
}

void trace_session_history(qb_js *page, JSTracer *trc)
{
  if (page->session_history)
    for (SessionEntry &entry : page->session_history->entries)
      JS::TraceEdge(trc, &entry.state, "history entry state");
}

void set_document_url(qb_js *page, const std::string &url)
{
  page->document_url = url;
  JSContext *cx = context_if_started();
  if (!cx || !page->document_object)
    return;
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedObject document(cx, page->document_object.get());
  JS::RootedValue value(cx);
  if (!set_string(cx, &value, url))
    return JS_ClearPendingException(cx);
  for (const char *name : {"URL", "documentURI", "baseURI"})
    if (!JS_DefineProperty(cx, document, name, value, JSPROP_ENUMERATE))
      JS_ClearPendingException(cx);
}

void push_session_entry(qb_js *page, const std::string &url)
{
  set_document_url(page, url);
  page->history_state = JS::NullValue();
  page->history_length += 1;
  record_entry(page, true);
}

} // namespace qb::js

using namespace qb::js;

int qb_js_history_traverse(qb_js *js, int delta, const char *entry_url)
{
  if (!js || !entry_url || !js->session_history || !may_run_script(js) || js->entry_depth > 0)
    return 0;
  std::string url = entry_url; // the listeners may replace the tab's entry
  SessionHistory &history = *js->session_history;
  auto target = static_cast<long>(history.position) + delta;
  if (target < 0 || target >= static_cast<long>(history.entries.size()) ||
      history.entries[static_cast<size_t>(target)].url != url)
    return 0;
  PageUse use(js);
  std::string old_url = js->document_url;
  history.position = static_cast<size_t>(target);
  js->history_state = history.entries[history.position].state;
  set_document_url(js, url);
  fire_popstate(js);
  if (only_fragment_differs(old_url, url))
    fire_hashchange(js, old_url.c_str(), url.c_str());
  return 1;
}

void qb_js_history_fragment(qb_js *js, const char *url)
{
  if (js && url && js->has_document && js->document_url != url)
    push_session_entry(js, url);
}
