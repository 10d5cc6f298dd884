// Script texts from the network, fetched through the fetch queue (in parallel, off the
// main thread); the completion runs on the main loop only while the page still exists.
// Also the texts of data: and blob: URLs, which need no fetch.
#pragma once

#include "qb_fetch.h"
#include "script_policy.h"

#include <functional>
#include <string>

struct qb_js;

namespace qb::js {

struct ScriptBody {
  bool ok = false;
  std::string text;
  std::string error;        // why not ok, for the console line
  long status = 0;          // 0 for data: and blob:
  std::string content_type; // media type of a data: URL, type of a blob
};

using ScriptFetchDone = std::function<void(qb_js *page, ScriptBody body)>;
// The whole response (NULL with `error` set when none came); the callee frees it.
using ResponseDone = std::function<void(qb_js *page, qb_response *response, const GError *error)>;

// Largest script text the host takes.
constexpr size_t kMaxScriptBytes = 16 * 1024 * 1024;

// Starts the fetch of the request's URL (http, https or file) with `referrer`; `done`
// runs later on the main loop, never when the page has ended or cancelled its fetches.
// Every URL a redirect leads to must pass the page's policy as the first one did.
void fetch_script(qb_js *page, const ScriptRequest &request, const std::string &referrer, ScriptFetchDone done);

// The same for any document the page loads (frames): `accept` is the Accept header line.
void fetch_response(qb_js *page, const std::string &url, const std::string &referrer, const char *accept,
                    ResponseDone done);

// The decoded text of a data: URL (false on a bad encoding or over 16 MiB).
bool decode_data_script(const std::string &url, ScriptBody *out);
// The bytes of a blob: URL from the page's blob table.
bool blob_script(qb_js *page, const std::string &url, ScriptBody *out);

} // namespace qb::js
