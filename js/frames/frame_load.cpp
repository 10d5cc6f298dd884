// Loading the iframes of a document: which frames load (srcdoc, or a src of the page's
// own origin that the page's policy lets in and that lets itself be framed), the graft
// of the frame's document under its iframe element, its scripts run in the frame's
// realm, and the iframe's load event, which the document's own load event waits for.
// A link inside a frame loads its document into the frame the same way.
#include "dom/nodes/node_wrap.h"
#include "dom/nodes/tree_changes.h"
#include "scripts/eval.h"
#include "events/events.h"
#include "frame_documents.h"
#include "frame_scripts.h"
#include "frame_service.h"
#include "scripts/script_fetch.h"
#include "scripts/script_runner.h"

#include "qb_csp.h"
#include "qb_fetch_chain.h"
#include "qb_dom_state.h"
#include "qb_tree_walk.h"
#include "qb_url.h"

namespace qb::js {

namespace {

constexpr const char *kAcceptDocument = "Accept: text/html, application/xhtml+xml, */*;q=0.8";

// The load of the frame ends: its load event, and the document's load event may come.
void finish(qb_js *page, uint64_t id, uint64_t load)
{
  FrameService &frames = frames_of(page);
  qb_node *element = frames.loading_element(page, id, load);
  if (!frames.end_load(id, load))
    return;
  if (element)
    fire_event(page, element, "load", false, false);
  if (page->runner)
    page->runner->schedule_advance();
}

// HTML § sandboxing: a sandboxed frame runs scripts only with allow-scripts. Without
// allow-same-origin it would need an opaque origin of its own, which a frame that
// shares the page's tree and script context cannot have: it runs no script at all.
bool sandbox_allows_scripts(const qb_node *iframe)
{
  const char *sandbox = qb_element_get_attr(iframe, "sandbox");
  if (!sandbox)
    return true;
  bool scripts = false, same_origin = false;
  char **tokens = g_strsplit_set(sandbox, " \t\n\f\r", -1);
  for (char **token = tokens; *token; ++token) {
    scripts = scripts || !g_ascii_strcasecmp(*token, "allow-scripts");
    same_origin = same_origin || !g_ascii_strcasecmp(*token, "allow-same-origin");
  }
  g_strfreev(tokens);
  return scripts && same_origin;
}

// The frame's new document: its tree under the iframe element (the old one leaves
// with its realm), NULL when the text gives none.
qb_node *graft_tree(qb_js *page, Frame &frame, qb_node *element, const std::string &html_text)
{
  remove_all_children(page, element);
  frames_of(page).replace_realm(frame, 0, nullptr);
  qb_node *parsed = qb_html_parse(html_text.data(), static_cast<gssize>(html_text.size()));
  qb_node *html = parsed ? qb_node_find_first_element(parsed, "html") : nullptr;
  if (html) {
    qb_node_remove(html);
    qb_node_own_strings_deep(html);
  }
  qb_node_free(parsed);
  return html;
}

// The frame's document goes under its iframe, and its scripts start.
void graft(qb_js *page, uint64_t id, uint64_t load, const std::string &html_text, const std::string &url)
{
  FrameService &frames = frames_of(page);
  qb_node *element = frames.loading_element(page, id, load);
  Frame *frame = frames.find(id);
  if (!element || !node_is_connected(page, element)) {
    finish(page, id, load);
    return;
  }
  qb_node *html = graft_tree(page, *frame, element, html_text);
  if (!html) {
    finish(page, id, load);
    return;
  }
  frame->url = url;
  FrameScripts scripts = take_frame_scripts(page, html, url);
  if (sandbox_allows_scripts(element)) {
    element->flags &= ~QB_NODE_FRAME_NO_SCRIPTS;
  } else {
    element->flags |= QB_NODE_FRAME_NO_SCRIPTS;
    scripts = {};
  }
  attach_node(page, element, html, nullptr);
  element->flags |= QB_NODE_FRAME_LOADED;
  note_dom_changed(page, true);

  JSContext *cx = context();
  JSAutoRealm page_realm(cx, page->global.get());
  JS::RootedObject html_wrapper(cx, node_wrapper(cx, page, html));
  JSObject *realm = html_wrapper ? new_frame_realm(cx, page, html_wrapper, url) : nullptr;
  if (!realm) {
    JS_ClearPendingException(cx);
    finish(page, id, load);
    return;
  }
  // The realm is named by the load that brought its document.
  frames.replace_realm(*frame, load, realm);
  run_frame_scripts(page, load, url, std::move(scripts), [id, load](qb_js *page) { finish(page, id, load); });
}

// Why a fetched frame document may not be shown, or "" when it may.
std::string refusal(const qb_response *response, const std::string &frame_url, const std::string &page_url)
{
  if (!response || response->error || !response->body || response->body->len == 0)
    return response && response->error ? response->error : "load failed";
  if (response->status != 200 && response->status != 0)
    return "load failed";
  const char *final_url = response->final_url ? response->final_url : frame_url.c_str();
  // NB: also a chain that came back: the document came through another origin.
  if (!qb_url_same_origin(final_url, page_url.c_str()) || qb_response_left_origin(response))
    return "redirected to another origin";
  if (const char *options = response->x_frame_options) {
    std::string value = options;
    g_strstrip(value.data());
    if (!g_ascii_strncasecmp(value.c_str(), "deny", 4))
      return "X-Frame-Options forbids framing";
  }
  qb_csp *policy = qb_csp_parse(response->content_security_policy);
  bool ancestors_allowed =
      !policy || !policy->present[QB_CSP_FRAME_ANCESTORS] ||
      (policy->sources[QB_CSP_FRAME_ANCESTORS] && policy->sources[QB_CSP_FRAME_ANCESTORS]->len > 0 &&
       qb_csp_allows(policy, QB_CSP_FRAME_ANCESTORS, page_url.c_str(), final_url));
  qb_csp_free(policy);
  return ancestors_allowed ? "" : "its Content-Security-Policy forbids framing";
}

void fetch_frame(qb_js *page, uint64_t id, uint64_t load, const std::string &url)
{
  std::string page_url = page->document_url;
  fetch_response(page, url, page_url, kAcceptDocument,
                 [id, load, url, page_url](qb_js *page, qb_response *response, const GError *error) {
                   std::string why = response ? refusal(response, url, page_url)
                                              : (error && error->message ? error->message : "load failed");
                   std::string text;
                   if (why.empty()) {
                     char *decoded = qb_html_decode_body(reinterpret_cast<const char *>(response->body->data),
                                                         response->body->len);
                     text = decoded ? decoded : "";
                     g_free(decoded);
                   }
                   qb_response_free(response);
                   defer_script_work(page, [id, load, url, why, text = std::move(text)](qb_js *page) {
                     if (!why.empty()) {
                       console_printf(page, "iframe %s: %s", shown_url(url).c_str(), why.c_str());
                       finish(page, id, load);
                       return;
                     }
                     graft(page, id, load, text, url);
                   });
                 });
}

// Loads the document at `url` into the frame, when the frame may have it: of the page's
// origin and let in by the page's policy. Without a URL (none, about: or unresolvable)
// there is no document, only the load event; a refused one also says why.
void load_url_into(qb_js *page, uint64_t id, const std::string &url)
{
  uint64_t load = frames_of(page).start_load(id);
  if (!load)
    return;
  std::string why;
  if (!url.empty() && !qb_url_same_origin(url.c_str(), page->document_url.c_str()))
    why = "a frame of another origin is not loaded";
  else if (!url.empty() && !qb_csp_allows(page->csp, QB_CSP_FRAME_SRC, url.c_str(), page->document_url.c_str()))
    why = "refused by the page's Content-Security-Policy";
  if (url.empty() || !why.empty()) {
    if (!why.empty())
      console_printf(page, "iframe %s: %s", shown_url(url).c_str(), why.c_str());
    defer_script_work(page, [id, load](qb_js *page) { finish(page, id, load); });
    return;
  }
  fetch_frame(page, id, load, url);
}

// Where the iframe's document comes from: its srcdoc, else its src.
void start_frame(qb_js *page, qb_node *element)
{
  FrameService &frames = frames_of(page);
  uint64_t id = frames.frame_of(page, element);
  if (!id)
    return;
  const char *srcdoc = qb_element_get_attr(element, "srcdoc");
  const char *src = qb_element_get_attr(element, "src");
  if (srcdoc) {
    uint64_t load = frames.start_load(id);
    defer_script_work(page, [id, load, html = std::string(srcdoc), url = page->document_url](qb_js *page) {
      graft(page, id, load, html, url.empty() ? "about:srcdoc" : url);
    });
    return;
  }
  char *url = src && *src && g_ascii_strncasecmp(src, "about:", 6) ? qb_url_resolve(page->document_url.c_str(), src)
                                                                  : nullptr;
  load_url_into(page, id, url ? url : "");
  g_free(url);
}

bool is_iframe(const qb_node *node)
{
  return node && node->kind == QB_NODE_ELEMENT && !g_ascii_strcasecmp(node->name, "iframe");
}

// The iframes of a subtree that have no document yet (none inside template contents or
// inside another frame's document).
std::vector<qb_node *> unloaded_frames(qb_node *root)
{
  std::vector<qb_node *> iframes;
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
    if (node->kind != QB_NODE_ELEMENT)
      return true;
    if (is_template_element(node))
      return false;
    if (is_iframe(node)) {
      if (!(node->flags & QB_NODE_FRAME_LOADED))
        iframes.push_back(node);
      return false;
    }
    return true;
  });
  return iframes;
}

// Frames load in the page's document only: a frame's document holds no frames of its own.
bool may_load_frame(qb_js *page, qb_node *element)
{
  if (!page->document || !may_run_script(page) || !node_is_connected(page, element))
    return false;
  for (const qb_node *above = element->parent; above; above = above->parent)
    if (is_iframe(above))
      return false;
  return true;
}

void start_frames(qb_js *page, const std::vector<qb_node *> &iframes)
{
  JSAutoRealm realm(context(), page->global.get());
  for (qb_node *iframe : iframes)
    start_frame(page, iframe);
}

} // namespace

void load_document_frames(qb_js *page)
{
  if (page->document)
    start_frames(page, unloaded_frames(page->document));
}

void load_inserted_frames(qb_js *page, qb_node *root)
{
  if (!root || root->kind == QB_NODE_TEXT || !node_is_connected(page, root))
    return;
  // The subtree is looked at before the ancestors: most insertions bring no frame.
  std::vector<qb_node *> iframes = unloaded_frames(root);
  if (iframes.empty() || !may_load_frame(page, root))
    return;
  // A frame moved while its document is on the way keeps that load.
  FrameService &frames = frames_of(page);
  std::erase_if(iframes, [&frames](const qb_node *iframe) { return frames.loads(iframe); });
  start_frames(page, iframes);
}

void frame_source_changed(qb_js *page, qb_node *element)
{
  if (!is_iframe(element) || !may_load_frame(page, element))
    return;
  // The load under way for the old source no longer reaches the element (the new load
  // takes its place).
  element->flags &= ~QB_NODE_FRAME_LOADED;
  start_frames(page, {element});
}

bool frames_loading(qb_js *page)
{
  auto &slot = page->services[static_cast<size_t>(ServiceSlot::Frames)];
  return slot && static_cast<FrameService &>(*slot).loading();
}

void navigate_frame(qb_js *page, uint64_t id, const std::string &url)
{
  Frame *frame = frames_of(page).find(id);
  qb_node *element = frame ? node_of_object(page, frame->iframe.get()) : nullptr;
  if (!element || !may_load_frame(page, element))
    return;
  JSAutoRealm realm(context(), page->global.get());
  load_url_into(page, id, url);
}

} // namespace qb::js
