// The rules a script URL passes before it is fetched or run: mixed content, the page's
// Content-Security-Policy (with nonces and 'strict-dynamic'), and for modules the
// response's status and MIME type.
#pragma once

#include "qb_csp.h"

#include <string>

namespace qb::js {

struct ScriptRequest {
  std::string url;           // absolute, or a data: / blob: URL
  std::string nonce;         // of the element, or inherited by an import
  bool parser_inserted;      // false for scripts inserted by page script and their imports
};

// True when an https page would load an http script.
bool is_mixed_content(const std::string &document_url, const std::string &url);
// True when the policy lets the script load. Under 'strict-dynamic' a script that page
// script inserted is trusted whatever its URL (CSP Level 3 § 8.2).
bool csp_allows_script(const qb_csp *policy, const std::string &document_url, const ScriptRequest &request);
// True when eval() and new Function() may compile text: no script-src (else
// default-src) list governs scripts, or it holds 'unsafe-eval'.
bool csp_allows_eval(const qb_csp *policy);
// A JavaScript MIME type essence (HTML's list), parameters ignored.
bool is_javascript_mime(const char *content_type);

} // namespace qb::js
