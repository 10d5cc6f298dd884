// Content-Security-Policy: a document's policy parsed from its response header (and
// those of its meta elements), and the checks the engine makes before it loads a
// resource or runs a script.
#pragma once

#include <glib.h>
#include <stddef.h>

G_BEGIN_DECLS

// The fetch directives the evaluator knows; other directives are ignored.
typedef enum qb_csp_directive {
  QB_CSP_DEFAULT_SRC = 0,
  QB_CSP_SCRIPT_SRC = 1,
  QB_CSP_STYLE_SRC = 2,
  QB_CSP_IMG_SRC = 3,
  QB_CSP_MEDIA_SRC = 4,
  QB_CSP_CONNECT_SRC = 5,
  QB_CSP_FONT_SRC = 6,
  QB_CSP_FRAME_SRC = 7,
  QB_CSP_CHILD_SRC = 8,
  QB_CSP_FRAME_ANCESTORS = 9,
} qb_csp_directive;

#define QB_CSP_DIRECTIVE_COUNT 10

typedef struct qb_csp {
  // Per directive: the source expressions as written (owned strings), or NULL when
  // the directive never appeared.
  GPtrArray *sources[QB_CSP_DIRECTIVE_COUNT];
  // Per directive: 1 when it occurred, even without sources.
  int present[QB_CSP_DIRECTIVE_COUNT];
  // The document's policies that were in force before this one (not owned; NULL for
  // the first). Every check requires each policy of the chain to allow.
  const struct qb_csp *base;
} qb_csp;

// A new policy from a Content-Security-Policy header value; NULL for NULL or "".
qb_csp *qb_csp_parse(const char *header);
// A policy from the content of a <meta http-equiv="Content-Security-Policy"> element,
// enforced on top of `base` (which must outlive it). frame-ancestors has no effect in
// a meta element and is dropped. NULL when the content names no known directive.
qb_csp *qb_csp_add_meta_policy(const qb_csp *base, const char *content);
// Frees this policy only, never its base.
void qb_csp_free(qb_csp *policy);

// Default port of a scheme given with or without its colon ("443" for https and
// wss, "80" for http and ws, "21" for ftp), else "". Static text.
const char *qb_csp_default_port(const char *scheme);

// 1 when one source expression matches `url`; `document_url` is the protected
// document's URL and only matters for 'self'.
int qb_csp_source_matches(const char *source, const char *url, const char *document_url);

// 1 when `url` may be loaded under `directive` (with its fallbacks). A NULL policy
// allows everything.
int qb_csp_allows(const qb_csp *policy, unsigned directive, const char *url, const char *document_url);
// As qb_csp_allows, for an element that carries `nonce` (may be NULL).
int qb_csp_allows_with_nonce(const qb_csp *policy, unsigned directive, const char *url, const char *document_url,
                             const char *nonce);

// 1 when an inline script of `length` bytes may run (by nonce, hash or
// 'unsafe-inline').
int qb_csp_inline_script_allowed(const qb_csp *policy, const char *text, size_t length, const char *nonce);
// 1 when inline event-handler attributes may run.
int qb_csp_inline_event_handler_allowed(const qb_csp *policy);
// 1 when a javascript: URL may be followed.
int qb_csp_javascript_url_allowed(const qb_csp *policy);
// 1 when eval() and new Function() may compile text: no script-src (else default-src)
// governs scripts, or it holds 'unsafe-eval'.
int qb_csp_eval_allowed(const qb_csp *policy);
// 1 when a script of `url` may be loaded. `inserted_by_script` is non-zero for scripts
// that page script inserted: under 'strict-dynamic' they are trusted whatever their URL.
int qb_csp_allows_script(const qb_csp *policy, const char *url, const char *document_url, const char *nonce,
                         int inserted_by_script);

G_END_DECLS
