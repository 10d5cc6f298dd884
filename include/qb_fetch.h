// Fetching: the response record, the blocking calls and the asynchronous queue whose
// completions run on the caller's main context.
#pragma once

#include <gio/gio.h>
#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef struct qb_response {
  int64_t status;  // HTTP status of the final response; 0 when none arrived
  char *final_url; // URL after redirects, else the request URL
  char *content_type;
  char *content_disposition;
  char *content_security_policy;
  char *x_frame_options;
  char *access_control_allow_origin;
  char *refresh;
  char *raw_headers;   // header lines of the final response, CR LF kept, no Set-Cookie
  GByteArray *body;    // never NULL
  char *error;         // transport or local error text; NULL on success
  char *insecure_note; // set when the body came from an unverified TLS retry
  int32_t redirect_count;
  int32_t host_unresolved; // 1 when the transfer failed because the host's name did not resolve
} qb_response;

void qb_response_free(qb_response *response);

// The "qb-net-error" domain (code 1: "curl_easy_init failed").
GQuark qb_net_error_quark(void);
#define QB_NET_ERROR (qb_net_error_quark())

// One request from start to finish on the calling thread. headers: NULL or header lines
// ("Name: value"); lines beginning "X-QB-" are instructions and never sent:
//   X-QB-Timeout-Seconds: N                  the whole chain's time limit (1..60 s)
//   X-QB-Credentials: omit|same-origin|include  cookies never, only to the initiator's
//                                            own origin, or as the cookie policy says
//   X-QB-Redirect: follow|error|manual       a redirect is followed, fails the fetch, or
//                                            is the response
//   X-QB-Navigation: top-level               the request loads a tab's page: its site is the
//                                            top-level one (its cookie jar), and a cross-site
//                                            GET or HEAD carries SameSite=Lax cookies
// Every method but GET and HEAD sends the body with its content type (the default type
// is application/x-www-form-urlencoded; a caller's Content-Type line replaces it). NULL
// with error set only for cancellation and a failed libcurl handle.
qb_response *qb_net_fetch_core(const char *url, const char *initiator, const char *method, const guint8 *body,
                               uint64_t body_length, const char *content_type, GPtrArray *headers,
                               GCancellable *cancellable, GError **error);
qb_response *qb_net_fetch_blocking(const char *url, GCancellable *cancellable, GError **error);
// headers: NULL-terminated array of header lines, or NULL.
qb_response *qb_net_request_blocking(const char *url, const char *initiator, const char *method, const guint8 *body,
                                     uint64_t body_length, const char *content_type, const char *const *headers,
                                     GCancellable *cancellable, GError **error);

typedef struct qb_fetch_request {
  char *url;
  char *referrer;     // the initiator handed to the fetch core
  char *method;       // only when non-empty
  char *content_type; // only when non-empty
  guint8 *body;       // only when the caller gave a body and a non-zero length
  uint64_t body_length;
  GPtrArray *extra_headers; // owned strings; only when at least one line was given
} qb_fetch_request;

void qb_fetch_request_free(qb_fetch_request *request);

typedef GAsyncReadyCallback qb_fetch_callback;

// Queues a request on the fetch workers (at most 6 run at once); the callback runs on
// the thread-default main context of the caller. Every argument is copied.
void qb_net_request_async(const char *url, const char *referrer, const char *method, const guint8 *body,
                          uint64_t body_length, const char *content_type, const char *const *headers,
                          GCancellable *cancellable, qb_fetch_callback callback, gpointer user_data);
void qb_net_fetch_async(const char *url, const char *referrer, GCancellable *cancellable, qb_fetch_callback callback,
                        gpointer user_data);
void qb_net_post_async(const char *url, const char *referrer, const guint8 *body, uint64_t body_length,
                       const char *content_type, GCancellable *cancellable, qb_fetch_callback callback,
                       gpointer user_data);
// The response (the caller frees it with qb_response_free), or NULL with error set.
qb_response *qb_net_fetch_finish(GAsyncResult *result, GError **error);

// The image MIME types the image decoders accept, for the Accept header of requests;
// built once, lives for the process, callable from any thread.
const char *qb_image_accept_header_fragment(void);

G_END_DECLS
