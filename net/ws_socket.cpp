// The public WebSocket calls: creating a socket with its worker, queueing messages and
// the close, and letting go of it without waiting for the worker.
#include "qb_config.h"
#include "qb_net.h"
#include "qb_ws.h"
#include "ws_connection.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstring>
#include <memory>

struct qb_ws {
  std::shared_ptr<qb::ws::Connection> connection;
};

namespace {

// Workers still running; qb_ws_shutdown waits for them to end.
struct WorkerCount {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

WorkerCount &workers()
{
  static WorkerCount count;
  return count;
}

std::string text_or_empty(const char *text)
{
  return text ? text : "";
}

std::string default_user_agent()
{
  const qb_config_key *keys = qb_config_keys();
  for (int i = 0; i < QB_CONFIG_KEY_COUNT; ++i)
    if (std::strcmp(keys[i].name, "user_agent") == 0)
      return text_or_empty(keys[i].default_text);
  return "";
}

// The same proxy, User-Agent and CA bundle as every other request of the browser.
qb::ws::ConnectSettings connect_settings(const char *url, const char *origin, const char *const *protocols)
{
  qb::ws::ConnectSettings settings;
  settings.url = url;
  settings.origin = text_or_empty(origin);
  for (const char *const *name = protocols; name && *name; ++name)
    settings.protocols.emplace_back(*name);
  const qb_config *config = qb_config_get();
  settings.user_agent = config && config->user_agent && *config->user_agent ? config->user_agent
                                                                            : default_user_agent();
  // The proxy choice is made by the scheme that the connection uses underneath.
  std::string http_url = std::string(g_ascii_strncasecmp(url, "wss:", 4) == 0 ? "https:" : "http:") +
                         (std::strchr(url, ':') ? std::strchr(url, ':') + 1 : "");
  settings.proxy = text_or_empty(qb_net_proxy_for(http_url.c_str()));
  settings.no_proxy = config ? text_or_empty(config->no_proxy) : "";
  settings.ca_file = text_or_empty(qb_net_ca_file());
  return settings;
}

gpointer worker_main(gpointer data)
{
  // A write to a connection the server has closed must fail with EPIPE, not end the
  // process: the TLS library writes without MSG_NOSIGNAL. A blocked SIGPIPE stays
  // pending on this thread only and goes with it.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  std::unique_ptr<std::shared_ptr<qb::ws::Connection>> connection(static_cast<std::shared_ptr<qb::ws::Connection> *>(data));
  qb::ws::run_worker(std::move(*connection));
  connection.reset();
  WorkerCount &count = workers();
  std::lock_guard lock(count.mutex);
  --count.running;
  count.ended.notify_all();
  return nullptr;
}

bool protocol_listed(const char *name)
{
  for (const char *const *p = curl_version_info(CURLVERSION_NOW)->protocols; p && *p; ++p)
    if (g_ascii_strcasecmp(*p, name) == 0)
      return true;
  return false;
}

} // namespace

int qb_ws_available(void)
{
  // NB: the handshake and framing are done here over libcurl's connect-only mode, so
  // what is needed is libcurl's HTTP (ws:) or HTTPS (wss:), not its own WebSocket support.
  return protocol_listed("http") || protocol_listed("https") ? 1 : 0;
}

qb_ws *qb_ws_new(const char *url, const char *origin, const char *const *protocols,
                 const qb_ws_callbacks *callbacks, void *user_data)
{
  g_return_val_if_fail(url != NULL, NULL);
  if (!qb_ws_available())
    return nullptr;
  auto ws = std::make_unique<qb_ws>();
  ws->connection = std::make_shared<qb::ws::Connection>(connect_settings(url, origin, protocols), callbacks, user_data);
  auto worker_ref = std::make_unique<std::shared_ptr<qb::ws::Connection>>(ws->connection);
  {
    std::lock_guard lock(workers().mutex);
    ++workers().running;
  }
  GThread *thread = g_thread_try_new("qb-ws", worker_main, worker_ref.get(), nullptr);
  if (!thread) {
    std::lock_guard lock(workers().mutex);
    --workers().running;
    return nullptr;
  }
  worker_ref.release(); // the worker owns it now
  // The worker is never joined: closing a socket must not wait for its network.
  g_thread_unref(thread);
  return ws.release();
}

int qb_ws_send_text(qb_ws *ws, const char *bytes, size_t length)
{
  if (!ws)
    return 0;
  return ws->connection->queue_message(qb::ws::SendKind::Text, reinterpret_cast<const uint8_t *>(bytes), length)
             ? 1
             : 0;
}

int qb_ws_send_binary(qb_ws *ws, const uint8_t *bytes, size_t length)
{
  if (!ws)
    return 0;
  return ws->connection->queue_message(qb::ws::SendKind::Binary, bytes, length) ? 1 : 0;
}

void qb_ws_close(qb_ws *ws, int code, const char *reason)
{
  if (ws)
    ws->connection->queue_close(code, reason);
}

qb_ws_state qb_ws_state_get(const qb_ws *ws)
{
  return ws ? ws->connection->state() : QB_WS_CLOSED;
}

void qb_ws_free(qb_ws *ws)
{
  if (!ws)
    return;
  ws->connection->detach_and_abort();
  std::unique_ptr<qb_ws> owned(ws);
}

int qb_ws_wait_workers(int timeout_ms)
{
  WorkerCount &count = workers();
  std::unique_lock lock(count.mutex);
  return count.ended.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&count] { return count.running == 0; })
             ? 1
             : 0;
}
