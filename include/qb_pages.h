// Answers that never reach the network: built-in "about:" pages, data: URLs, local
// files, and the browser's own page for failed loads.
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

// ---- data: URLs -------------------------------------------------------------------

// Appends the decoded data part of a data: URL to bytes. True when the whole data part
// was decoded. *media_type (optional) receives a new string whenever the header before
// the comma was read, even when decoding then fails; false without a media type means
// the text is not a data: URL with a comma. *over_cap (optional) is 1 when more than
// cap bytes (or 4 GiB - 1) would have been written. On failure bytes may hold a
// partial result; callers restore its length.
int qb_data_url_decode(const char *url, GByteArray *bytes, uint64_t cap, char **media_type, int *over_cap);

// ---- Built-in pages ---------------------------------------------------------------

// New string: the body of an "about:" page (any text beginning "about:"), or NULL
// for any other URL. Safe on any thread.
char *qb_net_about_page(const char *url);

// The data: URI of the start page's logo; computed once, borrowed for the process
// lifetime. Safe on any thread.
const char *qb_net_logo_uri(void);

// Contents of the first file of the NULL-terminated list of paths (relative to the
// directory of the executable) that can be read whole, with its length; NULL and 0
// when none can.
char *qb_net_read_install_file(const char *const *paths, gsize *length);

// The same search below an explicit directory.
char *qb_net_read_install_file_in(const char *base_dir, const char *const *paths, gsize *length);

// New string: the licence page for the given licence text (NULL: the page that says the
// licence file is missing).
char *qb_net_license_page_for(const char *license_text);

// ---- Local files ------------------------------------------------------------------

// True when a file: URL may be read on behalf of initiator: a navigation the user
// started (NULL or empty initiator), or a subresource of a file: document. A request
// whose initiator is an http(s) page is never allowed, whatever allow_any says;
// allow_any (the network layer's allow-file-URLs switch) admits other initiators.
int qb_net_file_access_allowed(const char *initiator, int allow_any);

// True when a document at `page` (NULL or empty: the user or the browser itself) may
// open url as a navigation (link, form, refresh, script): a file: URL only from a
// file: document, as no web page may send its reader to a local file.
int qb_net_page_may_open(const char *page, const char *url);

// Reads the whole file at path into bytes within cap. True on success; on failure
// *error_text (optional) receives a new message (the system's text, or the memory text
// "response would exhaust available memory (stopped at N MiB)").
int qb_net_read_local_file(const char *path, GByteArray *bytes, uint64_t cap, char **error_text);

// New string: the content type of a local file, guessed from its name only
// ("; charset=utf-8" added to text types, "application/octet-stream" when unknown).
char *qb_net_local_content_type(const char *path);

// True when path (after symbolic links) lies in one of the browser's own folders:
// its configuration, data and cache folders and its files in the runtime folder.
int qb_net_path_is_private(const char *path);

// One local answer to a file: URL, in the terms of a fetch response.
typedef struct qb_local_answer {
  int64_t status;     // 200; 404 read failure; 400 invalid URL; 403 a private file;
                      // 0 refused or over the cap
  char *content_type; // NULL when no path was formed
  char *error;        // NULL on success
} qb_local_answer;

// Answers a file: URL on behalf of initiator (see qb_net_file_access_allowed), reading
// the file into body within cap. Fills answer (its strings are new; free them with
// qb_local_answer_clear).
void qb_net_answer_file_url(const char *url, const char *initiator, int allow_any, uint64_t cap, GByteArray *body,
                            qb_local_answer *answer);
void qb_local_answer_clear(qb_local_answer *answer);

// ---- Error page -------------------------------------------------------------------

// New HTML document (g_free) explaining a failed load of url (NULL or empty allowed):
// status is the HTTP status (0 or less when none), error the fetch error text (NULL or
// empty for an HTTP status failure).
char *qb_build_error_page(const char *url, long status, const char *error);

// The same page whose "Go back" link leads to back_url, the page shown before the
// failed one. Error pages run no scripts, so "Go back" is a plain link; without a back
// URL (NULL or empty) the page has no "Go back" control.
char *qb_build_error_page_with_back(const char *url, long status, const char *error, const char *back_url);

// New string: url without the user-info part of its authority ("user:password@"), so
// that a password never reaches a page, a log line or an error text; "" for NULL.
char *qb_net_url_without_userinfo(const char *url);

G_END_DECLS
