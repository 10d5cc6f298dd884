// Headers objects: a header list with a guard that decides what script may change.
#pragma once

#include "header_list.h"
#include "web/web.h"

namespace qb::js::web {

// Fetch § Headers guard.
enum class Guard { None, Request, RequestNoCors, Response, Immutable };

struct HeadersRecord {
  HeaderList list;
  Guard guard = Guard::None;
};

HeadersRecord *headers_of(JS::HandleValue value);
JSObject *new_headers(JSContext *cx, HeaderList list, Guard guard);
// Adds the entries of a HeadersInit (a Headers object, a sequence of pairs, a record)
// under the record's guard. Strict filling throws TypeErrors for names that are not
// tokens and values with NUL, CR or LF; lenient filling drops them.
bool fill_headers(JSContext *cx, HeadersRecord *record, JS::HandleValue init, bool lenient);
// Appends one entry under the guard; a forbidden name is ignored.
void guarded_append(HeadersRecord *record, std::string name, std::string value);
bool install_headers(JSContext *cx, qb_js *page);

// An iterator over the elements of `array` (the array's own values()).
bool array_iterator(JSContext *cx, JS::HandleObject array, JS::MutableHandleValue out);
// calls callback(value, key, owner) with this = thisArg for each pair, snapshot first.
bool for_each_pair(JSContext *cx, const std::vector<std::pair<std::string, std::string>> &pairs,
                   JS::HandleValue callback, JS::HandleValue this_arg, JS::HandleValue owner);
// A new array of [key, value] pairs, of keys, or of values.
enum class Pairs { Entries, Keys, Values };
JSObject *pairs_array(JSContext *cx, const std::vector<std::pair<std::string, std::string>> &pairs, Pairs which);
// The same for `count` pairs whose key and value `pair` gives.
using PairMaker = bool (*)(JSContext *cx, void *data, size_t index, JS::MutableHandleValue key,
                           JS::MutableHandleValue value);
JSObject *pairs_array(JSContext *cx, size_t count, PairMaker pair, void *data, Pairs which);

} // namespace qb::js::web
