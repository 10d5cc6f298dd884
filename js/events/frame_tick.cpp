// The page's frame tick, run once per frame of the tab's frame clock (HTML § update the
// rendering, the parts a page sees): the load and error events images still owe, the
// scroll event of a frame in which the window scrolled, then the animation-frame
// callbacks requested before the frame began, all with one timestamp.
#include "dom/elements/image_loads.h"
#include "events.h"
#include "frames.h"
#include "engine/jobs.h"
#include "qb_image.h"

#include <algorithm>

namespace qb::js {

namespace {

// The images of the markup tell of their loads once the document's parser-inserted
// scripts have run: the page may be laid out before scripts see the document, and a
// script after an img sets the img's handlers before its load can be heard.
bool document_images_may_fire(const qb_js *page)
{
  return page->document && page->ready_state != QB_JS_READY_LOADING;
}

// Images whose load or error event is still owed, from the box tree the page was given.
void fire_image_events(qb_js *page)
{
  settle_script_images(page);
  if (page->pending_images.empty() || !page->layout_root || !document_images_may_fire(page))
    return;
  struct Due {
    qb_node *element;
    bool failed;
  };
  std::vector<Due> due;
  std::erase_if(page->pending_images, [&](PendingImage &image) {
    const qb_image_entry *entry = image.box->media->image_entry;
    if (image.element->flags & QB_NODE_IMAGE_EVENT_DONE)
      return true;
    if (!entry || !entry->url)
      return false; // not asked for yet
    if (image.url.empty())
      image.url = entry->url;
    // A record the cache gave to another image no longer speaks for this one.
    if (image.url != entry->url)
      return true;
    if (!entry->loaded && !entry->failed)
      return false;
    due.push_back({image.element, entry->failed && !entry->loaded});
    return true;
  });
  for (const Due &image : due) {
    if (!may_run_script(page))
      return;
    if (image.element->flags & QB_NODE_IMAGE_EVENT_DONE)
      continue;
    image.element->flags |= QB_NODE_IMAGE_EVENT_DONE;
    // NB: an image's load and error events do not bubble (HTML), so they never reach
    // the window's load handlers.
    fire_event(page, image.element, image.failed ? "error" : "load", false, false);
  }
}

void fire_scroll_event(qb_js *page)
{
  if (!page->scroll_pending || !page->document)
    return;
  page->scroll_pending = false;
  fire_event(page, page->document, "scroll", true, false);
}

// The metadata of a video frame callback: the frame of a video that shows its first
// picture and never advances.
JSObject *video_frame_metadata(JSContext *cx, double timestamp)
{
  JS::RootedObject metadata(cx, JS_NewPlainObject(cx));
  if (!metadata)
    return nullptr;
  const std::pair<const char *, double> fields[] = {{"presentationTime", timestamp},
                                                    {"expectedDisplayTime", timestamp},
                                                    {"width", 0},
                                                    {"height", 0},
                                                    {"mediaTime", 0},
                                                    {"presentedFrames", 1}};
  for (const auto &[name, value] : fields)
    if (!JS_DefineProperty(cx, metadata, name, value, JSPROP_ENUMERATE))
      return nullptr;
  return metadata;
}

void run_frame_callbacks(qb_js *page, std::vector<FrameRequest> &callbacks, double timestamp)
{
  JSContext *cx = context();
  BudgetScope frame_budget(page);
  JS::RootedValueArray<2> call_args(cx);
  call_args[0].setDouble(timestamp);
  JS::RootedValue function(cx);
  JS::RootedValue ignored(cx);
  for (FrameRequest &request : callbacks) {
    if (!may_run_script(page))
      return;
    // Each callback gets a budget of its own; the frame shares the hard deadline.
    page->soft_deadline = g_get_monotonic_time() + script_budget_us();
    function.setObject(*request.callback.get());
    JSObject *metadata = request.video ? video_frame_metadata(cx, timestamp) : nullptr;
    call_args[1].setObjectOrNull(metadata);
    JS::HandleValueArray passed = request.video ? JS::HandleValueArray(call_args)
                                                : JS::HandleValueArray::subarray(call_args, 0, 1);
    if ((!request.video || metadata) && JS::Call(cx, JS::UndefinedHandleValue, function, passed, &ignored)) {
      drain_jobs(page);
      continue;
    }
    ExceptionText error = take_exception(cx);
    if (!error.present)
      console_printf(page, "JS error in requestAnimationFrame: %s", stop_reason(page));
    else
      console_printf(page, "JS error in requestAnimationFrame: %s", error.readable ? error.message.c_str() : "");
  }
}

} // namespace

void want_frame(qb_js *page)
{
  if (page && page->frame_wanted.fn)
    page->frame_wanted.fn(page->frame_wanted.data);
}

double page_time_ms(const qb_js *page)
{
  return static_cast<double>(g_get_monotonic_time() - page->time_origin_mono) / 1000.0;
}

void forget_frame_state(qb_js *page)
{
  page->frame_requests.clear();
  page->running_frame.clear();
  page->pending_images.clear();
  page->script_images.clear();
  page->scroll_pending = false;
}

void note_layout_images(qb_js *page, qb_box *root)
{
  page->pending_images.clear();
  if (!root)
    return;
  GPtrArray *boxes = g_ptr_array_new();
  qb_layout_collect_images(root, boxes);
  for (guint i = 0; i < boxes->len; i++) {
    auto *box = static_cast<qb_box *>(g_ptr_array_index(boxes, i));
    if (box->kind != QB_BOX_IMAGE || !box->node || !box->media || !box->media->image_url ||
        !qb_node_is_element_named(box->node, "img") || (box->node->flags & QB_NODE_IMAGE_EVENT_DONE))
      continue;
    const qb_image_entry *entry = box->media->image_entry;
    page->pending_images.push_back({box->node, box, entry && entry->url ? entry->url : ""});
  }
  g_ptr_array_unref(boxes);
}

void note_document_images(qb_js *page)
{
  note_layout_images(page, page->layout_root);
  std::erase_if(page->pending_images, [page](const PendingImage &image) {
    const qb_node *top = image.element;
    while (top->parent)
      top = top->parent;
    return top != page->document;
  });
}

void trace_frame_state(qb_js *page, JSTracer *trc)
{
  for (auto *list : {&page->frame_requests, &page->running_frame})
    for (FrameRequest &request : *list)
      JS::TraceEdge(trc, &request.callback, "animation frame callback");
  trace_script_images(page, trc);
}

namespace {

bool request_frame(JSContext *cx, unsigned argc, JS::Value *vp, bool video)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setInt32(0);
  gc_stress_point(cx);
  qb_js *page = current_page(cx);
  if (!page || argc == 0 || !args[0].isObject() || !JS::IsCallable(&args[0].toObject()))
    return true;
  FrameRequest request;
  request.id = ++page->last_frame_id;
  request.callback = &args[0].toObject();
  request.video = video;
  page->frame_requests.push_back(std::move(request));
  args.rval().setInt32(page->last_frame_id);
  if (page->frame_requests.size() == 1)
    want_frame(page);
  return true;
}

} // namespace

bool native_request_animation_frame(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return request_frame(cx, argc, vp, false);
}

bool native_request_video_frame_callback(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return request_frame(cx, argc, vp, true);
}

// cancelAnimationFrame(id): a request of the frame running now cannot be taken back.
bool native_cancel_animation_frame(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  int32_t id = 0;
  if (!page || argc == 0 || !JS::ToInt32(cx, args[0], &id)) {
    JS_ClearPendingException(cx);
    return true;
  }
  auto &list = page->frame_requests;
  auto found = std::find_if(list.begin(), list.end(), [id](const FrameRequest &request) { return request.id == id; });
  if (found != list.end())
    list.erase(found);
  return true;
}

} // namespace qb::js

int qb_js_run_animation_frame(qb_js *js)
{
  using namespace qb::js;
  if (!may_run_script(js) || js->entry_depth > 0)
    return 0;
  PageUse use(js);
  fire_image_events(js);
  drain_jobs(js);
  fire_scroll_event(js);
  if (js->frame_requests.empty() || !may_run_script(js))
    return js->mutated ? 1 : 0;
  // Callbacks requested from here on wait for the next frame.
  js->running_frame.swap(js->frame_requests);
  double timestamp = page_time_ms(js);
  {
    JSAutoRealm realm(context(), js->global.get());
    run_frame_callbacks(js, js->running_frame, timestamp);
  }
  js->running_frame.clear();
  drain_jobs(js);
  return 1;
}

int qb_js_wants_frame(qb_js *js)
{
  if (!js)
    return 0;
  if (!js->frame_requests.empty() || js->scroll_pending || !js->script_images.empty())
    return 1;
  return qb::js::document_images_may_fire(js) &&
         std::any_of(js->pending_images.begin(), js->pending_images.end(), [](const qb::js::PendingImage &image) {
           const qb_image_entry *entry = image.box->media ? image.box->media->image_entry : nullptr;
           return entry && (entry->loaded || entry->failed);
         });
}

void qb_js_set_frame_wanted_cb(qb_js *js, qb_js_frame_wanted_cb cb, void *user_data)
{
  if (js)
    js->frame_wanted = {cb, user_data};
}

void qb_js_fire_media_load_events(qb_js *js, qb_box *root)
{
  using namespace qb::js;
  if (!may_run_script(js) || !root || root != js->layout_root)
    return;
  PageUse use(js);
  fire_image_events(js);
}
