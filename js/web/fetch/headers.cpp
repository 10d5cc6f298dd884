// The Headers class (Fetch § Headers class): append, delete, get, getSetCookie, has,
// set and iteration in sorted, combined order, each under the object's guard.
#include "headers.h"

#include "web/page_state.h"

#include <js/ForOfIterator.h>
#include <js/Symbol.h>

namespace qb::js::web {

namespace {

// Slot 0 holds a raw pointer to the object's HeadersRecord, put there by headers_ctor or
// new_headers. Foreground finalisation keeps the object's finalizer off the collector's background
// threads.
const JSClass kHeadersClass = {"Headers",
                               JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                               &kRecordOps<HeadersRecord>,
                               nullptr,
                               nullptr,
                               nullptr};

// Whether the guard lets `name` be given `value` (added to its values, or replacing
// them).
bool guard_allows(const HeadersRecord *record, std::string_view name, std::string_view value, bool replacing = false)
{
  // Refusal is a plain false with no exception, and callers drop the change silently. Immutable
  // passes here: change_header and named_call turn script calls on such an object away with a
  // TypeError before they ask the guard.
  switch (record->guard) {
  case Guard::Request:
    return !is_forbidden_request_header(name);
  case Guard::RequestNoCors: {
    // An append is judged by the value the header would end up with, a replacement by the new
    // value alone. With 100 bytes already in "accept", appending 40 makes 100 + 2 + 40 = 142, over
    // the limit of 128, while setting the same 40 bytes can pass.
    std::string combined = replacing ? std::string() : record->list.get(name).value_or("");
    combined += combined.empty() ? std::string(value) : ", " + std::string(value);
    return is_no_cors_safelisted_request_header(name, combined);
  }
  case Guard::Response:
    return !is_forbidden_response_header(name);
  case Guard::None:
  case Guard::Immutable:
    return true;
  }
  return true;
}

bool checked_pair(JSContext *cx, const std::string &name, const std::string &value, bool lenient)
{
  if (is_token(name) && is_valid_value(value))
    return true;
  // In lenient mode false comes back with no exception pending, so a caller must not pass that
  // false on to the engine as a failure. The second is_token call only picks the message.
  if (!lenient)
    throw_error(cx, JSEXN_TYPEERR, is_token(name) ? "Invalid header value" : "Invalid header name: " + name);
  return false;
}

bool read_pair(JSContext *cx, JS::HandleValue name_value, JS::HandleValue value_value, std::string *name,
               std::string *value)
{
  // Only the value is trimmed. A name with spaces around it stays as it is and later fails
  // is_token.
  if (!value_to_string(cx, name_value, name) || !value_to_string(cx, value_value, value))
    return false;
  *value = std::string(trim_http_whitespace(*value));
  return true;
}

// Appends one pair read from an init value; false only for a thrown error.
bool append_init_pair(JSContext *cx, HeadersRecord *record, JS::HandleValue name_value, JS::HandleValue value_value,
                      bool lenient)
{
  std::string name, value;
  if (!read_pair(cx, name_value, value_value, &name, &value))
    return false;
  // A bad pair is skipped and counts as success when lenient; when strict, checked_pair has
  // already thrown and false reports it.
  if (!checked_pair(cx, name, value, lenient))
    return lenient;
  // A pair the guard refuses is dropped without an error, so the function still returns true.
  guarded_append(record, std::move(name), std::move(value));
  return true;
}

// Pairs go into the record as they are read, so an error at the third pair leaves the first two in
// it. The constructor is unaffected, since it throws the whole record away on failure.
bool fill_from_sequence(JSContext *cx, HeadersRecord *record, JS::HandleValue init, bool lenient)
{
  JS::ForOfIterator outer(cx);
  if (!outer.init(init))
    return false;
  JS::RootedValue pair(cx);
  for (;;) {
    bool done = false;
    if (!outer.next(&pair, &done))
      return false;
    if (done)
      return true;
    JS::RootedValueVector items(cx);
    JS::ForOfIterator inner(cx);
    // The object test runs first, so a primitive never reaches init and gets the message thrown
    // here; a string such as "ab" is refused although it is iterable. An object that is not
    // iterable gets the error thrown by init, which must not be replaced by a second one.
    if (!pair.isObject() || !inner.init(pair, JS::ForOfIterator::ThrowOnNonIterable))
      return pair.isObject() ? false : throw_error(cx, JSEXN_TYPEERR, "a header must be a [name, value] pair");
    JS::RootedValue item(cx);
    // The inner iterable is read to its end before its length is checked, so both one item and
    // three items are refused below.
    for (bool inner_done = false;;) {
      if (!inner.next(&item, &inner_done))
        return false;
      if (inner_done)
        break;
      if (!items.append(item))
        return false;
    }
    if (items.length() != 2)
      return throw_error(cx, JSEXN_TYPEERR, "a header must be a [name, value] pair");
    if (!append_init_pair(cx, record, items[0], items[1], lenient))
      return false;
  }
}

bool fill_from_record(JSContext *cx, HeadersRecord *record, JS::HandleObject init, bool lenient)
{
  JS::RootedIdVector keys(cx);
  if (!::js::GetPropertyKeys(cx, init, JSITER_OWNONLY, &keys))
    return false;
  JS::RootedValue name(cx), value(cx);
  for (size_t i = 0; i < keys.length(); i++) {
    if (!keys[i].isString())
      continue;
    // The key list is a snapshot, and reading an earlier value may run a getter that deletes or
    // hides a later key. Each property is therefore looked up again just before it is read, and
    // skipped if it is gone or no longer enumerable.
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> descriptor(cx);
    if (!JS_GetOwnPropertyDescriptorById(cx, init, keys[i], &descriptor))
      return false;
    if (descriptor.isNothing() || !descriptor->enumerable())
      continue;
    name.setString(keys[i].toString());
    if (!JS_GetPropertyById(cx, init, keys[i], &value) || !append_init_pair(cx, record, name, value, lenient))
      return false;
  }
  return true;
}

bool has_iterator(JSContext *cx, JS::HandleObject object, bool *out)
{
  // The lookup follows the prototype chain, so arrays and Maps count as iterable. An iterator
  // property that is null or undefined counts as none, and the object is then read as a record.
  JS::RootedId key(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(cx, JS::SymbolCode::iterator)));
  JS::RootedValue method(cx);
  if (!JS_GetPropertyById(cx, object, key, &method))
    return false;
  *out = !method.isNullOrUndefined();
  return true;
}

// When this gives nullptr, the methods below do nothing and return their default (undefined, null,
// false, an empty array or iterator) instead of throwing.
HeadersRecord *this_headers(const JS::CallArgs &args)
{
  return record_of<HeadersRecord>(args.thisv(), &kHeadersClass);
}

bool headers_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The unique_ptr keeps the record until the slot takes it over, so an error while filling it or
  // creating the object frees it.
  auto record = std::make_unique<HeadersRecord>();
  // A missing argument reads as undefined, which fill_headers accepts, so `new Headers()` is
  // empty. Filling is strict here: the first bad pair makes the constructor throw.
  if (!fill_headers(cx, record.get(), args.get(0), false))
    return false;
  JS::RootedObject object(cx, new_instance(cx, args, &kHeadersClass, Proto::Headers));
  if (!object)
    return false;
  JS::SetReservedSlot(object, 0, JS::PrivateValue(record.release()));
  args.rval().setObject(*object);
  return true;
}

// The record and checked name argument of delete, get and has; nullptr when there is
// nothing to do (`*ok` false with a TypeError thrown when the name is not a token, or
// the object is immutable and the call would change it).
HeadersRecord *named_call(JSContext *cx, const JS::CallArgs &args, bool changes, std::string *name, bool *ok)
{
  HeadersRecord *record = this_headers(args);
  *ok = true;
  if (!record)
    return nullptr;
  // A failed conversion only clears `*ok`, while the other branches throw and store the resulting
  // false. The name is checked before the guard, so a bad name on an immutable object is reported
  // as a bad name.
  if (!value_to_string(cx, args.get(0), name))
    *ok = false;
  else if (!is_token(*name))
    *ok = throw_error(cx, JSEXN_TYPEERR, "Invalid header name: " + *name);
  else if (changes && record->guard == Guard::Immutable)
    *ok = throw_error(cx, JSEXN_TYPEERR, "Headers are immutable");
  return *ok ? record : nullptr;
}

// A template argument in kHeadersMethods, which lets "append" and "set" share change_header.
enum class Change { Append, Set };

bool change_header(JSContext *cx, unsigned argc, JS::Value *vp, Change how)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  HeadersRecord *record = this_headers(args);
  if (!record)
    return true;
  std::string name, value;
  if (!read_pair(cx, args.get(0), args.get(1), &name, &value) || !checked_pair(cx, name, value, false))
    return false;
  // This has to come before guard_allows, which lets Immutable through; without it the list would
  // be changed. It follows the pair check, so an invalid name or value is reported first.
  if (record->guard == Guard::Immutable)
    return throw_error(cx, JSEXN_TYPEERR, "Headers are immutable");
  // A forbidden header is ignored rather than reported: the script gets undefined and the list
  // stays as it was.
  if (!guard_allows(record, name, value, how == Change::Set))
    return true;
  if (how == Change::Set)
    record->list.set(std::move(name), std::move(value));
  else
    record->list.append(std::move(name), std::move(value));
  return true;
}

bool headers_delete(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  std::string name;
  bool ok = true;
  HeadersRecord *record = named_call(cx, args, true, &name, &ok);
  // For the request and response guards the name alone decides, so an empty value will do. Under
  // RequestNoCors guard_allows would judge the existing value joined with the empty one, for
  // instance by its length, so the second test lets the removal through regardless.
  if (record && (guard_allows(record, name, "") || record->guard == Guard::RequestNoCors))
    record->list.remove(name);
  return ok;
}

bool headers_get(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  std::string name;
  bool ok = true;
  HeadersRecord *record = named_call(cx, args, false, &name, &ok);
  // An absent header leaves the null set above as the result, while a header with an empty value
  // returns "". When named_call has thrown, `ok` is false and the value is not looked at.
  std::optional<std::string> value = record ? record->list.get(name) : std::nullopt;
  return ok && (!value || set_string(cx, args.rval(), *value));
}

bool headers_has(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string name;
  bool ok = true;
  HeadersRecord *record = named_call(cx, args, false, &name, &ok);
  args.rval().setBoolean(record && record->list.contains(name));
  return ok;
}

bool headers_get_set_cookie(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  HeadersRecord *record = this_headers(args);
  std::vector<std::pair<std::string, std::string>> pairs;
  // pairs_array wants pairs, so each value is given a name that Pairs::Values then leaves out of
  // the result.
  if (record)
    for (std::string &value : record->list.get_all("set-cookie"))
      pairs.emplace_back("set-cookie", std::move(value));
  JSObject *array = pairs_array(cx, pairs, Pairs::Values);
  if (!array)
    return false;
  args.rval().setObject(*array);
  return true;
}

bool iterate(JSContext *cx, unsigned argc, JS::Value *vp, Pairs which)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  HeadersRecord *record = this_headers(args);
  std::vector<HeaderList::Entry> pairs;
  // The iterator walks an array built from a sorted copy, so changes made to the headers during a
  // loop do not show up in that loop.
  if (record)
    pairs = record->list.sorted_and_combined();
  // The array is rooted because getting an iterator from it runs engine code that may collect
  // garbage.
  JS::RootedObject array(cx, pairs_array(cx, pairs, which));
  return array && array_iterator(cx, array, args.rval());
}

bool headers_for_each(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  HeadersRecord *record = this_headers(args);
  if (!record)
    return true;
  // The sorted list is a temporary that lives until for_each_pair returns, so a callback may
  // append or delete headers without disturbing the walk.
  return for_each_pair(cx, record->list.sorted_and_combined(), args.get(0), args.get(1), args.thisv());
}

// The parentheses around bound_native keep the commas of its template arguments from splitting the
// macro's arguments.
const JSFunctionSpec kHeadersMethods[] = {
    JS_FN("append", (bound_native<Change, change_header, Change::Append>), 2, JSPROP_ENUMERATE),
    JS_FN("delete", headers_delete, 1, JSPROP_ENUMERATE),
    JS_FN("get", headers_get, 1, JSPROP_ENUMERATE),
    JS_FN("getSetCookie", headers_get_set_cookie, 0, JSPROP_ENUMERATE),
    JS_FN("has", headers_has, 1, JSPROP_ENUMERATE),
    JS_FN("set", (bound_native<Change, change_header, Change::Set>), 2, JSPROP_ENUMERATE),
    JS_FN("forEach", headers_for_each, 1, JSPROP_ENUMERATE),
    QB_WEB_PAIR_ITERATORS(iterate),
    JS_FS_END,
};

} // namespace

HeadersRecord *headers_of(JS::HandleValue value)
{
  return record_of<HeadersRecord>(value, &kHeadersClass);
}

// The list is taken as it is: the guard applies to later changes, not to the entries passed in, so
// a caller can hand over names that a script could not add itself.
JSObject *new_headers(JSContext *cx, HeaderList list, Guard guard)
{
  JS::RootedObject object(cx, new_object(cx, &kHeadersClass, Proto::Headers));
  if (!object)
    return nullptr;
  // The record is allocated only once the object exists, so a failed creation leaves nothing to
  // free.
  JS::SetReservedSlot(object, 0, JS::PrivateValue(new HeadersRecord{std::move(list), guard}));
  return object;
}

// The pair must already have passed checked_pair or come from another Headers object, because only
// the guard is consulted here. The guard sees both strings before they are moved.
void guarded_append(HeadersRecord *record, std::string name, std::string value)
{
  if (guard_allows(record, name, value))
    record->list.append(std::move(name), std::move(value));
}

bool fill_headers(JSContext *cx, HeadersRecord *record, JS::HandleValue init, bool lenient)
{
  if (init.isUndefined())
    return true;
  // Another Headers object is recognised before the iterator test, so its entries are copied
  // straight from its record, with their original spelling and uncombined, and no script runs.
  if (HeadersRecord *other = headers_of(init)) {
    // The entries are copied first because `other` may be `record` itself, and appending to a
    // vector while walking it would invalidate the walk.
    for (const auto &[name, value] : std::vector<HeaderList::Entry>(other->list.entries()))
      guarded_append(record, name, value);
    return true;
  }
  // null ends up here as well, since only undefined stands for no init.
  if (!init.isObject())
    return throw_error(cx, JSEXN_TYPEERR, "Headers init must be an object");
  JS::RootedObject object(cx, &init.toObject());
  bool iterable = false;
  if (!has_iterator(cx, object, &iterable))
    return false;
  // An object with an iterator is always read as a sequence, so an array of pairs is not taken for
  // a record with the keys "0" and "1".
  return iterable ? fill_from_sequence(cx, record, init, lenient) : fill_from_record(cx, record, object, lenient);
}

bool array_iterator(JSContext *cx, JS::HandleObject array, JS::MutableHandleValue out)
{
  JS::RootedValue method(cx);
  JS::RootedValue receiver(cx, JS::ObjectValue(*array));
  return JS_GetProperty(cx, array, "values", &method) &&
         JS::Call(cx, receiver, method, JS::HandleValueArray::empty(), out);
}

// `pair` fills in the key and value for index i, or returns false with an exception set, which
// abandons the array. Both are made even when only one is wanted, so a failure in either fails the
// call. `data` is passed through untouched and has to stay valid until the return.
JSObject *pairs_array(JSContext *cx, size_t count, PairMaker pair, void *data, Pairs which)
{
  JS::RootedObject array(cx, JS::NewArrayObject(cx, count));
  if (!array)
    return nullptr;
  JS::RootedValue key(cx), value(cx), item(cx);
  for (size_t i = 0; i < count; i++) {
    if (!pair(cx, data, i, &key, &value))
      return nullptr;
    if (which == Pairs::Entries) {
      // The pair sits in a rooted array because allocating the result may collect garbage, which
      // could free or move unrooted strings.
      JS::RootedValueArray<2> both(cx);
      both[0].set(key);
      both[1].set(value);
      JSObject *made = JS::NewArrayObject(cx, both);
      if (!made)
        return nullptr;
      // The new pair goes straight into the rooted `item`, since JS_SetElement may allocate.
      item.setObject(*made);
    } else {
      item = which == Pairs::Keys ? key : value;
    }
    if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), item))
      return nullptr;
  }
  return array;
}

JSObject *pairs_array(JSContext *cx, const std::vector<std::pair<std::string, std::string>> &pairs, Pairs which)
{
  // The lambda captures nothing and gets the list through `data`, as the PairMaker signature
  // provides.
  auto text_pair = [](JSContext *cx, void *data, size_t i, JS::MutableHandleValue key, JS::MutableHandleValue value) {
    const auto &list = *static_cast<const std::vector<std::pair<std::string, std::string>> *>(data);
    return set_string(cx, key, list[i].first) && set_string(cx, value, list[i].second);
  };
  // The const_cast only fits the pointer to `void *`; the lambda restores the const and just
  // reads.
  return pairs_array(cx, pairs.size(), text_pair, const_cast<void *>(static_cast<const void *>(&pairs)), which);
}

bool for_each_pair(JSContext *cx, const std::vector<std::pair<std::string, std::string>> &pairs,
                   JS::HandleValue callback, JS::HandleValue this_arg, JS::HandleValue owner)
{
  // Checked before the loop, so a callback that is not a function throws even when there are no
  // pairs.
  if (!callback.isObject() || !JS::IsCallable(&callback.toObject()))
    return throw_error(cx, JSEXN_TYPEERR, "forEach requires a function");
  JS::RootedValueArray<3> call_args(cx);
  JS::RootedValue ignored(cx);
  for (const auto &[key, value] : pairs) {
    // The callback receives the value first and the key second, the order of Array's forEach;
    // `owner` comes third.
    if (!set_string(cx, call_args[0], value) || !set_string(cx, call_args[1], key))
      return false;
    call_args[2].set(owner);
    // An exception from the callback ends the walk, and the remaining pairs are not visited.
    // `pairs` must not be a list the callback can change, because the loop holds references into
    // it.
    if (!JS::Call(cx, this_arg, callback, call_args, &ignored))
      return false;
  }
  return true;
}

bool install_headers(JSContext *cx, qb_js *page)
{
  return define_class(cx, page, Proto::Headers, "Headers", headers_ctor, 0, kHeadersMethods, nullptr) != nullptr;
}

} // namespace qb::js::web
