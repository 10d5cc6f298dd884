// WebSocket client (RFC 6455). Each connection runs its handshake and transfers on a
// worker thread of its own; every callback runs on the main thread (the default main
// context). All functions are called on the main thread.
#pragma once

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef int qb_ws_state;
enum {
  QB_WS_CONNECTING = 0,
  QB_WS_OPEN = 1,
  QB_WS_CLOSING = 2,
  QB_WS_CLOSED = 3,
};

// Messages larger than this are refused when sent and end the connection (1009) when
// received.
#define QB_WS_MAX_MESSAGE (8u * 1024u * 1024u)

// Each slot may be NULL. Pointers handed to a callback are valid only during the call.
typedef struct qb_ws_callbacks {
  void (*on_open)(void *user_data);
  // bytes: valid UTF-8, not NUL-terminated.
  void (*on_text)(const char *bytes, size_t length, void *user_data);
  void (*on_binary)(const uint8_t *bytes, size_t length, void *user_data);
  // reason is never NULL; was_clean is 1 when a closing handshake took place.
  void (*on_close)(int code, const char *reason, int was_clean, void *user_data);
  void (*on_error)(const char *message, void *user_data);
} qb_ws_callbacks;

typedef struct qb_ws qb_ws;

// 1 when ws: and wss: connections can be made (libcurl speaks HTTP, resp. HTTPS).
int qb_ws_available(void);

// Starts connecting to a ws: or wss: url. origin (may be NULL) is sent as the Origin
// header, protocols (NULL-terminated, may be NULL) as Sec-WebSocket-Protocol. The
// callbacks are copied. NULL for a NULL url or without WebSocket support. A failed
// connection posts on_error and then on_close (1006, not clean).
qb_ws *qb_ws_new(const char *url, const char *origin, const char *const *protocols,
                 const qb_ws_callbacks *callbacks, void *user_data);

// Queue one message; 1 when queued, 0 when refused (NULL socket, closing or closed,
// more than QB_WS_MAX_MESSAGE bytes).
int qb_ws_send_text(qb_ws *ws, const char *bytes, size_t length);
int qb_ws_send_binary(qb_ws *ws, const uint8_t *bytes, size_t length);

// Queues a close frame (a code below 1 becomes 1000; reason may be NULL) and moves the
// state to closing. Nothing for NULL or a socket that is closing or closed.
void qb_ws_close(qb_ws *ws, int code, const char *reason);

// The socket's state; QB_WS_CLOSED for NULL.
qb_ws_state qb_ws_state_get(const qb_ws *ws);

// Detaches the socket (no callback runs after this returns, not even for events
// already posted), tells its worker to stop and drops the caller's reference. Never
// blocks: the worker ends on its own and frees what it still holds.
void qb_ws_free(qb_ws *ws);

// Waits up to timeout_ms for the workers of freed sockets to end; 1 when none is left.
// Call at exit, after freeing every socket and before the network layer shuts down.
int qb_ws_wait_workers(int timeout_ms);

G_END_DECLS
