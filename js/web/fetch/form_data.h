// FormData and URLSearchParams, and the request bodies made of them.
#pragma once

#include "web/web.h"

#include <vector>

namespace qb::js::web {

struct FormEntry {
  std::string name;
  std::string value;         // a text entry's value
  JS::Heap<JSObject *> blob; // a Blob or File entry's object (then value is unused)
  std::optional<std::string> filename;
};

struct FormDataRecord {
  std::vector<FormEntry> entries;
};

FormDataRecord *form_data_of(JS::HandleValue value);
JSObject *new_form_data(JSContext *cx);
// The multipart/form-data body of the entries and its type ("multipart/form-data;
// boundary=..."); a RangeError before the body is built when it would be more than
// `limit` bytes.
bool encode_multipart(JSContext *cx, const FormDataRecord &form, size_t limit, Bytes *body, std::string *type);
// Fills a FormData from a multipart/form-data body with the given boundary; false when
// the body does not parse.
bool decode_multipart(JSContext *cx, std::string_view body, std::string_view boundary, FormDataRecord *form);
bool install_form_data(JSContext *cx, qb_js *page);

using Pair = std::pair<std::string, std::string>;
struct SearchParamsRecord {
  std::vector<Pair> list;
  JS::Heap<JSObject *> owner; // the URL object whose query the list is, or null
};

SearchParamsRecord *search_params_of(JS::HandleValue value);
SearchParamsRecord *search_params_of(JSObject *object);
// A new URLSearchParams of the pairs whose changes are written back to the URL object
// `owner` (url_query_changed).
JSObject *new_search_params(JSContext *cx, std::vector<Pair> pairs, JS::HandleObject owner);
// The pairs of application/x-www-form-urlencoded text ("+" as a space, percent escapes
// decoded; a name or value that does not decode is kept as written); empty pieces
// are skipped and a leading "?" is dropped.
std::vector<Pair> parse_urlencoded(std::string_view text);
// The pairs as text, each name and value escaped as encodeURIComponent escapes.
std::string serialize_search_params(const std::vector<Pair> &pairs);
bool install_search_params(JSContext *cx, qb_js *page);

// URL objects (url.cpp): the query of `url` becomes the serialised list.
void url_query_changed(JSObject *url, const std::vector<Pair> &list);
bool install_url(JSContext *cx, qb_js *page);

} // namespace qb::js::web
