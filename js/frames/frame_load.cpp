// Loading the iframes of a document: which frames load (srcdoc, or a src of the page's
// own origin that the page's policy lets in and that lets itself be framed), the graft
// of the frame's document under its iframe element, its classic scripts run one by one
// in the frame's realm, and the iframe's load event, which the document's own load
// event waits for.
#include "dom/nodes/node_wrap.h"
#include "dom/nodes/tree_changes.h"
#include "scripts/eval.h"
#include "events/events.h"
#include "frame_documents.h"
#include "scripts/script_fetch.h"
#include "scripts/script_runner.h"
#include "scripts/scripts.h"

#include "qb_csp.h"
#include "qb_fetch_chain.h"
#include "qb_dom_state.h"
#include "qb_tree_walk.h"
#include "qb_url.h"

#include <deque>
#include <map>

namespace qb::js {

namespace {

constexpr const char *kAcceptDocument = "Accept: text/html, application/xhtml+xml, */*;q=0.8";

// The frames of the current document: iframe elements waiting for their document (by
// their wrappers, which keep the nodes alive) and the realms of loaded frames.
class FrameService : public PageService {
public:
  ~FrameService() override { drop_all(); }
  void trace(JSTracer *trc) override
  {
    for (auto &[id, wrapper] : waiting)
      JS::TraceEdge(trc, &wrapper, "iframe waiting for its document");
    for (auto &realm : realms)
      JS::TraceEdge(trc, &realm, "frame realm");
  }
  void document_ending() override { drop_all(); }

  std::map<uint64_t, JS::Heap<JSObject *>> waiting;
  std::vector<JS::Heap<JSObject *>> realms;
  uint64_t next_id = 1;

private:
  void drop_all()
  {
    waiting.clear();
    for (auto &realm : realms)
      forget_page_global(realm.get());
    realms.clear();
  }
};

FrameService &frames_of(qb_js *page)
{
  auto &slot = page->services[static_cast<size_t>(ServiceSlot::Frames)];
  if (!slot)
    slot = std::make_unique<FrameService>();
  return static_cast<FrameService &>(*slot);
}

// One classic script of a frame: its text, or the URL to fetch it from.
struct FrameScript {
  std::string text;
  std::string url;
  std::string nonce;
};

// A loaded frame running its scripts in order, each fetched when its turn comes.
struct FrameRun {
  uint64_t id;           // the iframe's entry among the waiting ones
  size_t realm;          // index of the frame's realm in the service
  std::string url;       // the frame's URL, the base of its scripts
  std::deque<FrameScript> scripts;
};

qb_node *waiting_element(qb_js *page, uint64_t id)
{
  FrameService &frames = frames_of(page);
  auto found = frames.waiting.find(id);
  return found == frames.waiting.end() ? nullptr : node_of_object(page, found->second.get());
}

// The iframe's turn ends: its load event, and the document's load event may come.
void finish(qb_js *page, uint64_t id)
{
  FrameService &frames = frames_of(page);
  qb_node *element = waiting_element(page, id);
  frames.waiting.erase(id);
  if (element)
    fire_event(page, element, "load", false, false);
  if (page->runner)
    page->runner->schedule_advance();
}

void run_next_script(qb_js *page, std::shared_ptr<FrameRun> run);

void run_in_realm(qb_js *page, const FrameRun &run, const std::string &text, const std::string &name)
{
  FrameService &frames = frames_of(page);
  if (run.realm >= frames.realms.size() || !frames.realms[run.realm].get())
    return;
  eval_classic(page, text, name.c_str(), new_script_origin(page, run.url, "", true), frames.realms[run.realm].get());
}

// Scripts run one by one: one that fails to compile or throws leaves the others to run.
void run_next_script(qb_js *page, std::shared_ptr<FrameRun> run)
{
  while (!run->scripts.empty() && may_run_script(page)) {
    FrameScript script = std::move(run->scripts.front());
    run->scripts.pop_front();
    if (script.url.empty()) {
      run_in_realm(page, *run, script.text, run->url);
      continue;
    }
    ScriptRequest request{script.url, script.nonce, true};
    fetch_script(page, request, run->url, [run, url = script.url](qb_js *page, ScriptBody body) {
      defer_script_work(page, [run, url, body = std::move(body)](qb_js *page) {
        if (body.ok && (body.status == 200 || body.status == 0))
          run_in_realm(page, *run, body.text, url);
        else
          console_printf(page, "iframe script %s: %s", shown_url(url).c_str(),
                         body.error.empty() ? "load failed" : body.error.c_str());
        run_next_script(page, run);
      });
    });
    return;
  }
  finish(page, run->id);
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

std::string text_of_script(const qb_node *element)
{
  std::string text;
  for (qb_node *child = element->first_child; child; child = child->next_sibling)
    if (child->kind == QB_NODE_TEXT && child->text)
      text += child->text;
  return text;
}

// The classic scripts of the frame's tree in document order that the page's policy
// lets run (a frame shares the page's tree, so it is held to the page's policy); the
// page's own runner never runs them (they are marked started).
std::deque<FrameScript> take_scripts(qb_js *page, qb_node *html, const std::string &base)
{
  std::vector<ScriptEntry> entries;
  collect_scripts(html, entries);
  std::deque<FrameScript> scripts;
  for (const ScriptEntry &entry : entries) {
    if (is_module_script(entry.element))
      continue; // modules of frames are not run
    const char *nonce = qb_element_get_attr(entry.element, "nonce");
    FrameScript script{"", "", nonce ? nonce : ""};
    const char *src = qb_element_get_attr(entry.element, "src");
    bool allowed = true;
    if (src && *src) {
      char *url = qb_url_resolve(base.c_str(), src);
      script.url = url ? url : "";
      g_free(url);
      allowed = !script.url.empty() &&
                csp_allows_script(page->csp, page->document_url, ScriptRequest{script.url, script.nonce, true});
    } else {
      script.text = text_of_script(entry.element);
      allowed = qb_csp_inline_script_allowed(page->csp, script.text.data(), script.text.size(),
                                             script.nonce.empty() ? nullptr : script.nonce.c_str());
    }
    if (allowed)
      scripts.push_back(std::move(script));
    else
      console_printf(page, "CSP blocked: script in the frame %s", shown_url(base).c_str());
  }
  mark_scripts_started(html);
  return scripts;
}

// The frame's document goes under its iframe, and its scripts start.
void graft(qb_js *page, uint64_t id, const std::string &html_text, const std::string &url)
{
  qb_node *element = waiting_element(page, id);
  if (!element || !node_is_connected(page, element)) {
    finish(page, id);
    return;
  }
  remove_all_children(page, element);
  qb_node *parsed = qb_html_parse(html_text.data(), static_cast<gssize>(html_text.size()));
  qb_node *html = parsed ? qb_node_find_first_element(parsed, "html") : nullptr;
  if (!html) {
    qb_node_free(parsed);
    finish(page, id);
    return;
  }
  qb_node_remove(html);
  qb_node_own_strings_deep(html);
  qb_node_free(parsed);
  auto run = std::make_shared<FrameRun>(FrameRun{id, 0, url, take_scripts(page, html, url)});
  if (sandbox_allows_scripts(element)) {
    element->flags &= ~QB_NODE_FRAME_NO_SCRIPTS;
  } else {
    element->flags |= QB_NODE_FRAME_NO_SCRIPTS;
    run->scripts.clear();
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
    finish(page, id);
    return;
  }
  FrameService &frames = frames_of(page);
  run->realm = frames.realms.size();
  frames.realms.emplace_back(realm);
  run_next_script(page, run);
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

void fetch_frame(qb_js *page, uint64_t id, const std::string &url)
{
  std::string page_url = page->document_url;
  fetch_response(page, url, page_url, kAcceptDocument,
                 [id, url, page_url](qb_js *page, qb_response *response, const GError *error) {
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
                   defer_script_work(page, [id, url, why, text = std::move(text)](qb_js *page) {
                     if (!why.empty()) {
                       console_printf(page, "iframe %s: %s", shown_url(url).c_str(), why.c_str());
                       finish(page, id);
                       return;
                     }
                     graft(page, id, text, url);
                   });
                 });
}

// Where the iframe's document comes from, or why it does not load.
void start_frame(qb_js *page, qb_node *element)
{
  JSContext *cx = context();
  JSObject *wrapper = node_wrapper(cx, page, element);
  if (!wrapper)
    return;
  FrameService &frames = frames_of(page);
  uint64_t id = frames.next_id++;
  frames.waiting.emplace(id, wrapper);
  const char *srcdoc = qb_element_get_attr(element, "srcdoc");
  const char *src = qb_element_get_attr(element, "src");
  if (srcdoc) {
    defer_script_work(page, [id, html = std::string(srcdoc), url = page->document_url](qb_js *page) {
      graft(page, id, html, url.empty() ? "about:srcdoc" : url);
    });
    return;
  }
  char *url = src && *src && g_ascii_strncasecmp(src, "about:", 6) ? qb_url_resolve(page->document_url.c_str(), src)
                                                                  : nullptr;
  std::string resolved = url ? url : "";
  g_free(url);
  // Without a usable src (none, about: or unresolvable) there is no document, only the
  // load event; a refused one also says why.
  std::string why;
  if (!resolved.empty() && !qb_url_same_origin(resolved.c_str(), page->document_url.c_str()))
    why = "a frame of another origin is not loaded";
  else if (!resolved.empty() &&
           !qb_csp_allows(page->csp, QB_CSP_FRAME_SRC, resolved.c_str(), page->document_url.c_str()))
    why = "refused by the page's Content-Security-Policy";
  if (resolved.empty() || !why.empty()) {
    if (!why.empty())
      console_printf(page, "iframe %s: %s", shown_url(resolved).c_str(), why.c_str());
    defer_script_work(page, [id](qb_js *page) { finish(page, id); });
    return;
  }
  fetch_frame(page, id, resolved);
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

bool is_waiting(qb_js *page, const qb_node *element)
{
  for (auto &[id, wrapper] : frames_of(page).waiting)
    if (node_of_object(page, wrapper.get()) == element)
      return true;
  return false;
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
  std::erase_if(iframes, [page](const qb_node *iframe) { return is_waiting(page, iframe); });
  start_frames(page, iframes);
}

void frame_source_changed(qb_js *page, qb_node *element)
{
  if (!is_iframe(element) || !may_load_frame(page, element))
    return;
  // The load under way for the old source no longer reaches the element.
  std::erase_if(frames_of(page).waiting,
                [page, element](auto &entry) { return node_of_object(page, entry.second.get()) == element; });
  element->flags &= ~QB_NODE_FRAME_LOADED;
  start_frames(page, {element});
}

bool frames_loading(qb_js *page)
{
  auto &slot = page->services[static_cast<size_t>(ServiceSlot::Frames)];
  return slot && !static_cast<FrameService &>(*slot).waiting.empty();
}

} // namespace qb::js
