// The fetch queue: requests of the main thread wait in one FIFO and run on GLib's
// worker threads, at most six at a time; each completion returns to the main context
// that queued the request.
#include "qb_fetch.h"

#include "net_internal.h"
#include "qb_debug_log.h"
#include "qb_net.h"

namespace {

// Turns asynchronous requests into GTasks and feeds them to worker threads. enqueue appends a task
// and calls pump, which starts tasks while places are free; fetch_thread runs the blocking core,
// returns the result through the task, gives its place back and pumps again, so each finished
// fetch starts the next. queue_lock guards both the FIFO and the running count. fetch_queue_drain
// waits on queue_idle until both are empty.
constexpr int kMaxRunning = 6;

GMutex queue_lock;
GCond queue_idle;
// Owns one reference to each task in it.
GQueue waiting = G_QUEUE_INIT;
// Tasks taken from the FIFO whose fetch_thread hasn't yet given its place back; 0 to kMaxRunning.
int running = 0;

void log_fetch(const qb_fetch_request *request, const qb_response *response, const GError *error)
{
  if (!qb_net_log_fetches())
    return;
  if (response && response->error)
    qb_debug_log_emit(QB_DLOG_NET, "fetch", "error %s: %s", request->url, response->error);
  else if (response)
    qb_debug_log_emit(QB_DLOG_NET, "fetch", "%ld %s (%u bytes)", static_cast<long>(response->status),
                      response->final_url ? response->final_url : request->url, response->body->len);
  else
    qb_debug_log_emit(QB_DLOG_NET, "fetch", "failed %s: %s", request->url, error ? error->message : "unknown error");
}

void fetch_thread(GTask *task, gpointer, gpointer task_data, GCancellable *cancellable);

// Starts queued tasks while fewer than six run. The mutex is never held while a task
// is handed to the worker pool.
void pump()
{
  // With 4 running and 5 waiting, two rounds start two tasks, and the third finds 6 running and
  // returns, leaving 3 queued.
  for (;;) {
    g_mutex_lock(&queue_lock);
    if (running >= kMaxRunning || g_queue_is_empty(&waiting)) {
      // Only a state with nothing running and nothing queued wakes the drain.
      if (running == 0 && g_queue_is_empty(&waiting))
        g_cond_broadcast(&queue_idle);
      g_mutex_unlock(&queue_lock);
      return;
    }
    auto *task = static_cast<GTask *>(g_queue_pop_head(&waiting));
    // Counted before the lock is released, so a pump on another thread can't take the same place.
    ++running;
    g_mutex_unlock(&queue_lock);
    g_task_run_in_thread(task, fetch_thread);
    // Drops the queue's reference; GTask holds its own while the thread runs.
    g_object_unref(task);
  }
}

void fetch_thread(GTask *task, gpointer, gpointer task_data, GCancellable *cancellable)
{
  auto *request = static_cast<qb_fetch_request *>(task_data);
  GError *error = nullptr;
  // The referrer serves as the core's initiator. A task cancelled while waiting still comes
  // through here, as nothing takes it out of the FIFO early.
  qb_response *response =
      qb_net_fetch_core(request->url, request->referrer, request->method, request->body, request->body_length,
                        request->content_type, request->extra_headers, cancellable, &error);
  // Must come before the task returns, which gives away the response or error; the receiver may
  // free it at once.
  log_fetch(request, response, error);
  if (response)
    g_task_return_pointer(task, response, reinterpret_cast<GDestroyNotify>(qb_response_free));
  else if (error)
    g_task_return_error(task, error);
  else
    g_task_return_new_error(task, QB_NET_ERROR, 1, "unknown error");
  g_mutex_lock(&queue_lock);
  // Done after the result is handed over, so a finished drain means that every task has its
  // result, though callbacks may still be pending in their contexts.
  running = MAX(0, running - 1);
  g_mutex_unlock(&queue_lock);
  pump();
}

// Copies every argument, since the caller's memory may be gone when a worker reads it. Empty
// methods, content types, bodies and header lists stay NULL.
qb_fetch_request *new_request(const char *url, const char *referrer, const char *method, const guint8 *body,
                              uint64_t body_length, const char *content_type, const char *const *headers)
{
  auto *request = g_new0(qb_fetch_request, 1);
  request->url = g_strdup(url);
  request->referrer = g_strdup(referrer);
  if (method && *method)
    request->method = g_strdup(method);
  if (content_type && *content_type)
    request->content_type = g_strdup(content_type);
  if (body && body_length) {
    request->body = static_cast<guint8 *>(g_memdup2(body, body_length));
    request->body_length = body_length;
  }
  if (headers && *headers) {
    request->extra_headers = g_ptr_array_new_with_free_func(g_free);
    for (; *headers; ++headers)
      g_ptr_array_add(request->extra_headers, g_strdup(*headers));
  }
  return request;
}

void enqueue(qb_fetch_request *request, GCancellable *cancellable, qb_fetch_callback callback, gpointer user_data,
             gpointer source_tag, const char *name)
{
  GTask *task = g_task_new(nullptr, cancellable, callback, user_data);
  g_task_set_source_tag(task, source_tag);
  if (!g_task_get_name(task))
    g_task_set_name(task, name);
  // The task now owns the request and frees it with itself.
  g_task_set_task_data(task, request, reinterpret_cast<GDestroyNotify>(qb_fetch_request_free));
  g_mutex_lock(&queue_lock);
  g_queue_push_tail(&waiting, task);
  g_mutex_unlock(&queue_lock);
  // Called after unlocking, because pump takes the same non-recursive mutex.
  pump();
}

} // namespace

void qb_fetch_request_free(qb_fetch_request *request)
{
  if (!request)
    return;
  g_free(request->url);
  g_free(request->referrer);
  g_free(request->method);
  g_free(request->content_type);
  g_free(request->body);
  if (request->extra_headers)
    g_ptr_array_unref(request->extra_headers);
  g_free(request);
}

void qb_net_request_async(const char *url, const char *referrer, const char *method, const guint8 *body,
                          uint64_t body_length, const char *content_type, const char *const *headers,
                          GCancellable *cancellable, qb_fetch_callback callback, gpointer user_data)
{
  g_return_if_fail(url != NULL);
  enqueue(new_request(url, referrer, method, body, body_length, content_type, headers), cancellable, callback,
          user_data, reinterpret_cast<gpointer>(qb_net_request_async), "qb_net_request_async");
}

void qb_net_fetch_async(const char *url, const char *referrer, GCancellable *cancellable, qb_fetch_callback callback,
                        gpointer user_data)
{
  g_return_if_fail(url != NULL);
  // The NULL method counts as GET in the core.
  enqueue(new_request(url, referrer, nullptr, nullptr, 0, nullptr, nullptr), cancellable, callback, user_data,
          reinterpret_cast<gpointer>(qb_net_fetch_async), "qb_net_fetch_async");
}

void qb_net_post_async(const char *url, const char *referrer, const guint8 *body, uint64_t body_length,
                       const char *content_type, GCancellable *cancellable, qb_fetch_callback callback,
                       gpointer user_data)
{
  qb_net_request_async(url, referrer, "POST", body, body_length, content_type, nullptr, cancellable, callback,
                       user_data);
}

// The caller takes ownership of the response. A non-NULL result can still be a failed transfer, so
// its error field needs checking as well.
qb_response *qb_net_fetch_finish(GAsyncResult *result, GError **error)
{
  g_return_val_if_fail(g_task_is_valid(result, NULL), nullptr);
  return static_cast<qb_response *>(g_task_propagate_pointer(G_TASK(result), error));
}

namespace qb::net {

// Neither cancels work nor refuses new requests, so later ones prolong the wait. Called from a
// fetch worker it would never return, since that worker counts as running.
void fetch_queue_drain()
{
  g_mutex_lock(&queue_lock);
  // The loop tests again after each wake-up, as a GCond may wake without a signal.
  while (running > 0 || !g_queue_is_empty(&waiting))
    g_cond_wait(&queue_idle, &queue_lock);
  g_mutex_unlock(&queue_lock);
}

} // namespace qb::net
