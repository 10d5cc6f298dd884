// The subresource loader of one page load: concurrent fetches on the fetch queue with
// one time budget, one cancel and a memory of hosts that did not resolve.
#include "qb_subresource.h"

#include "qb_debug_log.h"
#include "qb_url.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct Job;

} // namespace

struct qb_subresource_loader {
  int refs = 1;
  std::string referrer;
  GMainContext *context = nullptr;
  bool cancelled = false;
  int budget_ms = 0;
  bool budget_armed = false;       // by the first fetch, never again
  GSource *budget_timer = nullptr; // while armed and not yet spent
  gint64 budget_deadline_us = 0;   // monotonic time at which the budget is spent
  std::vector<Job *> jobs;         // pending, in the order they were started
  std::unordered_set<std::string> unresolved_hosts; // lower-case host names
  qb_subresource_idle_cb idle_cb = nullptr;
  gpointer idle_data = nullptr;

  qb_subresource_loader() = default;
  ~qb_subresource_loader() { g_main_context_unref(context); }
  qb_subresource_loader(const qb_subresource_loader &) = delete;
  qb_subresource_loader &operator=(const qb_subresource_loader &) = delete;
};

namespace {

// One fetch of a loader: what its completion needs.
struct Job {
  qb_subresource_loader *loader; // one reference held
  qb_subresource_cb callback;
  gpointer user_data;
  std::string url;
  std::string host;                    // lower case, "" when the URL has none
  GCancellable *cancellable = nullptr; // of this fetch alone
  // Another fetch found that the host does not resolve: this one was stopped and
  // completes with that failure.
  bool host_unresolved = false;
};

qb_subresource_loader *loader_ref(qb_subresource_loader *loader)
{
  loader->refs++;
  return loader;
}

void loader_unref(gpointer data)
{
  auto *loader = static_cast<qb_subresource_loader *>(data);
  if (--loader->refs == 0)
    std::unique_ptr<qb_subresource_loader> owner(loader);
}

std::string host_of(const std::string &url)
{
  char *host = qb_url_host_from(url.c_str());
  char *folded = host ? g_ascii_strdown(host, -1) : nullptr;
  std::string lower = folded ? folded : "";
  g_free(folded);
  g_free(host);
  return lower;
}

// The failure every fetch to a host that did not resolve gets, as libcurl words it.
qb_response *unresolved_response(const Job &job)
{
  auto *response = g_new0(qb_response, 1);
  response->final_url = g_strdup(job.url.c_str());
  response->body = g_byte_array_new();
  response->error = g_strdup_printf("Could not resolve host: %s", job.host.c_str());
  response->host_unresolved = 1;
  return response;
}

void set_cancelled(GError **error)
{
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "fetch cancelled");
}

void cancel_all(qb_subresource_loader *loader)
{
  loader->cancelled = true;
  for (Job *job : loader->jobs)
    if (job->cancellable)
      g_cancellable_cancel(job->cancellable);
}

void stop_budget_timer(qb_subresource_loader *loader)
{
  if (GSource *timer = std::exchange(loader->budget_timer, nullptr)) {
    g_source_destroy(timer);
    g_source_unref(timer);
  }
}

void spend_budget(qb_subresource_loader *loader)
{
  qb_debug_log_emit(QB_DLOG_WARN, "fetch", "subresources of %s: time budget of %d ms spent, %zu fetches cancelled",
                    loader->referrer.c_str(), loader->budget_ms, loader->jobs.size());
  cancel_all(loader);
}

gboolean on_budget_spent(gpointer data)
{
  auto *loader = static_cast<qb_subresource_loader *>(data);
  // The source ends itself by returning; only the slot is cleared here.
  g_source_unref(std::exchange(loader->budget_timer, nullptr));
  spend_budget(loader);
  return G_SOURCE_REMOVE;
}

// Completions that are ready together are all handed over in one pass of the main
// loop, before the budget's timer gets its turn; a callback that works long (an image
// decoded as it arrives) would then let every one of them run past the budget. So each
// completion looks at the clock itself.
void spend_budget_if_past_deadline(qb_subresource_loader *loader)
{
  if (!loader->budget_timer || g_get_monotonic_time() < loader->budget_deadline_us)
    return;
  stop_budget_timer(loader);
  spend_budget(loader);
}

void arm_budget_timer(qb_subresource_loader *loader)
{
  if (loader->budget_ms <= 0 || loader->budget_armed)
    return;
  loader->budget_armed = true;
  loader->budget_deadline_us = g_get_monotonic_time() + gint64(loader->budget_ms) * 1000;
  loader->budget_timer = g_timeout_source_new(static_cast<guint>(loader->budget_ms));
  g_source_set_callback(loader->budget_timer, on_budget_spent, loader_ref(loader), loader_unref);
  g_source_attach(loader->budget_timer, loader->context);
}

// The host of this job did not resolve: remember it, and stop the other fetches to it
// (they may be waiting for the same resolver answer, or queued behind it).
void remember_unresolved(qb_subresource_loader *loader, const Job *failed)
{
  if (failed->host.empty())
    return;
  loader->unresolved_hosts.insert(failed->host);
  for (Job *job : loader->jobs)
    if (job != failed && job->host == failed->host && job->cancellable && !job->host_unresolved) {
      job->host_unresolved = true;
      g_cancellable_cancel(job->cancellable);
    }
}

void finish_job(Job *job, qb_response *response, GError *error)
{
  std::unique_ptr<Job> owner(job);
  qb_subresource_loader *loader = job->loader;
  std::erase(loader->jobs, job);
  spend_budget_if_past_deadline(loader);
  if (job->host_unresolved && !loader->cancelled) {
    qb_response_free(response);
    g_clear_error(&error);
    response = unresolved_response(*job);
  } else if (loader->cancelled && !error) {
    // NB: also a response that was ready before the cancel: after it nothing may
    // write into what the caller freed.
    qb_response_free(std::exchange(response, nullptr));
    set_cancelled(&error);
  }
  if (response && response->host_unresolved)
    remember_unresolved(loader, job);
  if (job->callback)
    job->callback(response, error, job->user_data);
  else
    qb_response_free(response);
  g_clear_error(&error);
  if (job->cancellable)
    g_object_unref(job->cancellable);
  if (loader->jobs.empty() && loader->idle_cb)
    loader->idle_cb(loader, loader->idle_data);
  loader_unref(loader);
}

void on_fetched(GObject *, GAsyncResult *result, gpointer data)
{
  GError *error = nullptr;
  qb_response *response = qb_net_fetch_finish(result, &error);
  finish_job(static_cast<Job *>(data), response, error);
}

// Completes a job that never reached the network.
gboolean on_refused(gpointer data)
{
  auto *job = static_cast<Job *>(data);
  GError *error = nullptr;
  if (job->url.empty())
    g_set_error_literal(&error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "no URL");
  else if (!job->host_unresolved)
    set_cancelled(&error);
  finish_job(job, nullptr, error);
  return G_SOURCE_REMOVE;
}

// Runs the completion in a later main-loop iteration, never inside the caller's call.
void refuse_later(Job *job)
{
  GSource *idle = g_idle_source_new();
  g_source_set_callback(idle, on_refused, job, nullptr);
  g_source_attach(idle, job->loader->context);
  g_source_unref(idle);
}

} // namespace

qb_subresource_loader *qb_subresource_loader_new(const char *referrer, int budget_ms)
{
  auto loader = std::make_unique<qb_subresource_loader>();
  loader->referrer = referrer ? referrer : "";
  loader->context = g_main_context_ref_thread_default();
  loader->budget_ms = budget_ms;
  return loader.release();
}

void qb_subresource_loader_free(qb_subresource_loader *loader)
{
  if (!loader)
    return;
  qb_subresource_loader_cancel(loader);
  loader->idle_cb = nullptr;
  loader_unref(loader);
}

void qb_subresource_loader_fetch(qb_subresource_loader *loader, const char *url, qb_subresource_cb callback,
                                 gpointer user_data)
{
  g_return_if_fail(loader != nullptr);
  auto job = std::make_unique<Job>(Job{loader_ref(loader), callback, user_data, url ? url : "", {}});
  job->host = host_of(job->url);
  loader->jobs.push_back(job.get());
  if (job->url.empty() || loader->cancelled) {
    refuse_later(job.release()); // completes with the cancelled error
    return;
  }
  if (!job->host.empty() && loader->unresolved_hosts.count(job->host)) {
    job->host_unresolved = true;
    refuse_later(job.release());
    return;
  }
  arm_budget_timer(loader);
  job->cancellable = g_cancellable_new();
  const char *referrer = loader->referrer.empty() ? nullptr : loader->referrer.c_str();
  qb_net_fetch_async(job->url.c_str(), referrer, job->cancellable, on_fetched, job.get());
  job.release();
}

guint qb_subresource_loader_pending(const qb_subresource_loader *loader)
{
  return loader ? static_cast<guint>(loader->jobs.size()) : 0;
}

void qb_subresource_loader_set_idle_cb(qb_subresource_loader *loader, qb_subresource_idle_cb callback,
                                       gpointer user_data)
{
  g_return_if_fail(loader != nullptr);
  loader->idle_cb = callback;
  loader->idle_data = user_data;
}

void qb_subresource_loader_wait(qb_subresource_loader *loader)
{
  g_return_if_fail(loader != nullptr);
  loader_ref(loader);
  while (!loader->jobs.empty())
    g_main_context_iteration(loader->context, TRUE);
  loader_unref(loader);
}

void qb_subresource_loader_cancel(qb_subresource_loader *loader)
{
  g_return_if_fail(loader != nullptr);
  stop_budget_timer(loader);
  cancel_all(loader);
}

int qb_subresource_loader_cancelled(const qb_subresource_loader *loader)
{
  return loader && loader->cancelled;
}
