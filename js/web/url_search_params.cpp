// The URLSearchParams class: an ordered list of name-value pairs, parsed from and
// written as application/x-www-form-urlencoded text.
#include "web/fetch/form_data.h"

#include "web/fetch/headers.h"
#include "page_state.h"

#include <js/ForOfIterator.h>
#include <js/Symbol.h>

#include <algorithm>

namespace qb::js::web {

namespace {

// The owner is traced so that a list held alone, as from `new URL(text).searchParams`, keeps the
// URL it must write to. Lists made by the constructor have no owner.
void trace_params(JSTracer *trc, JSObject *object)
{
  if (auto *record = JS::GetMaybePtrFromReservedSlot<SearchParamsRecord>(object, 0))
    JS::TraceEdge(trc, &record->owner, "URLSearchParams owner");
}

const JSClass kSearchParamsClass = {"URLSearchParams",
                                    JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                                    &kRecordOps<SearchParamsRecord, trace_params>,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit; form_decode treats the -1
// as a malformed escape.
int hex_value(char c)
{
  return g_ascii_xdigit_value(c);
}

// "+" as a space, then strict percent-decoding into UTF-8 (as decodeURIComponent
// decodes); nullopt when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> form_decode(std::string_view text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // An escape needs two characters after the "%". In "%4" the index is 0 and the size 2, so 0
      // + 2 >= 2 and the text is refused.
      if (i + 2 >= text.size())
        return std::nullopt;
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0)
        return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65, the letter A. The skip of two plus the loop's own step passes
      // the whole escape.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // lossy_utf8 alters only invalid sequences, so a difference means that the bytes were not UTF-8:
  // "%FF" decodes to one byte FF, which would come back as the three bytes of U+FFFD.
  if (lossy_utf8(out) != out)
    return std::nullopt;
  return out;
}

// encodeURIComponent: letters, digits and -_.!~*'() stay, every other byte is "%XX".
void append_component(std::string &out, std::string_view text)
{
  // A space is written as "%20" and a plus sign as "%2B", so form_decode, which reads "+" as a
  // space, gets the same text back.
  static const char kHex[] = "0123456789ABCDEF";
  // Bytes are taken as unsigned so that `c >> 4` stays within 0 to 15; a negative char would index
  // outside kHex. The two bytes of "é", C3 and A9, become "%C3%A9".
  for (unsigned char c : text) {
    if (g_ascii_isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

// Null when `this` is not a URLSearchParams. The methods then give an empty result (undefined,
// null, false, 0, "" or an empty list) and do not throw, unlike the URL accessors.
SearchParamsRecord *this_params(const JS::CallArgs &args)
{
  return record_of<SearchParamsRecord>(args.thisv(), &kSearchParamsClass);
}

// A change of the list reaches the URL it belongs to.
void list_changed(const SearchParamsRecord &record)
{
  // Must run after the list has its new content, because the whole list is serialised into the
  // owner's query. A list without an owner has nothing to update.
  if (record.owner)
    url_query_changed(record.owner, record.list);
}

// Despite the name, a length above two passes as well, and elements 0 and 1 are the ones read.
// False stands both for an item that is no pair and for a property read that threw, so the caller
// has to look for a pending exception.
bool has_length_two(JSContext *cx, JS::HandleValue item, JS::MutableHandleValue first, JS::MutableHandleValue second)
{
  if (!item.isObject())
    return false;
  JS::RootedObject object(cx, &item.toObject());
  JS::RootedValue length(cx);
  double count = 0;
  if (!JS_GetProperty(cx, object, "length", &length) || !length.isNumber())
    return false;
  count = length.toNumber();
  return count >= 2 && JS_GetElement(cx, object, 0, first) && JS_GetElement(cx, object, 1, second);
}

// Both conversions finish before anything is appended, so a throwing toString leaves no half pair
// in the list. The name is converted first, an order that script can observe.
bool add_pair(JSContext *cx, std::vector<Pair> *list, JS::HandleValue name, JS::HandleValue value)
{
  Pair pair;
  if (!value_to_string(cx, name, &pair.first) || !value_to_string(cx, value, &pair.second))
    return false;
  list->push_back(std::move(pair));
  return true;
}

// Pairs are added as the iterator yields them, so after a failure `list` may be partly filled;
// search_params_ctor then discards the whole record.
bool fill_from_iterable(JSContext *cx, JS::HandleValue init, std::vector<Pair> *list)
{
  JS::ForOfIterator iterator(cx);
  if (!iterator.init(init))
    return false;
  JS::RootedValue item(cx), first(cx), second(cx);
  for (;;) {
    bool done = false;
    if (!iterator.next(&item, &done))
      return false;
    if (done)
      return true;
    if (has_length_two(cx, item, &first, &second)) {
      if (!add_pair(cx, list, first, second))
        return false;
    } else if (JS_IsExceptionPending(cx)) {
      // Reached when the item gave no pair: an exception ends the loop, while an item such as 5 or
      // ["a"] is passed over and the iteration goes on.
      return false;
    }
  }
}

bool fill_from_record(JSContext *cx, JS::HandleObject init, std::vector<Pair> *list)
{
  // Own enumerable keys are collected before a value is read. Reading a value may run a getter,
  // which can change the object but not this list of keys.
  JS::RootedIdVector keys(cx);
  if (!::js::GetPropertyKeys(cx, init, JSITER_OWNONLY, &keys))
    return false;
  JS::RootedValue name(cx), value(cx);
  for (size_t i = 0; i < keys.length(); i++) {
    if (!keys[i].isString())
      continue;
    name.setString(keys[i].toString());
    if (!JS_GetPropertyById(cx, init, keys[i], &value) || !add_pair(cx, list, name, value))
      return false;
  }
  return true;
}

// The init value: another URLSearchParams, an iterable of pairs, an object's own keys,
// or text.
bool fill_params(JSContext *cx, JS::HandleValue init, std::vector<Pair> *list)
{
  // No init value gives an empty list, which is a success.
  if (init.isNullOrUndefined())
    return true;
  // Another URLSearchParams is copied straight from its record, without running its iterator. The
  // pairs are copied and the owner is not, so the new list does not write to the other's URL.
  if (SearchParamsRecord *other = search_params_of(init)) {
    *list = other->list;
    return true;
  }
  if (init.isObject()) {
    JS::RootedObject object(cx, &init.toObject());
    // The presence of an iterator method picks the reading: an array or Map is walked for pairs, a
    // plain object such as {a: "1"} is read by its keys. Primitive strings are iterable too, but
    // they are not objects and so go to the text branch below.
    JS::RootedId key(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(cx, JS::SymbolCode::iterator)));
    JS::RootedValue method(cx);
    if (!JS_GetPropertyById(cx, object, key, &method))
      return false;
    if (!method.isNullOrUndefined())
      return fill_from_iterable(cx, init, list);
    return fill_from_record(cx, object, list);
  }
  std::string text;
  if (!value_to_string(cx, init, &text))
    return false;
  *list = parse_urlencoded(text);
  return true;
}

bool search_params_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The list is filled before the object exists, since filling may run script and throw; the
  // unique_ptr then frees the record. `owner` stays empty, so later changes touch no URL.
  auto record = std::make_unique<SearchParamsRecord>();
  if (!fill_params(cx, args.get(0), &record->list))
    return false;
  JS::RootedObject object(cx, new_instance(cx, args, &kSearchParamsClass, Proto::URLSearchParams));
  if (!object)
    return false;
  // Releasing the pointer hands the record to the object, so it must be the last step that could
  // otherwise leave two owners.
  JS::SetReservedSlot(object, 0, JS::PrivateValue(record.release()));
  args.rval().setObject(*object);
  return true;
}

// The string forms of the first `count` arguments (missing ones as "undefined").
bool string_args(JSContext *cx, const JS::CallArgs &args, size_t count, std::string *out)
{
  // `out` must have room for `count` strings. Conversion goes from left to right and stops at the
  // first one that throws.
  for (size_t i = 0; i < count; i++)
    if (!value_to_string(cx, args.get(i), &out[i]))
      return false;
  return true;
}

// Selects between append and set, which share change_params; the choice is fixed for each method
// in kMethods.
enum class Change { Append, Set };

bool change_params(JSContext *cx, unsigned argc, JS::Value *vp, Change how)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  SearchParamsRecord *record = this_params(args);
  std::string pair[2];
  if (!record)
    return true;
  if (!string_args(cx, args, 2, pair))
    return false;
  // The comparison in set_first needs the name while pair[0] has already been moved into the new
  // pair, so it works on this copy.
  std::string name = pair[0];
  if (how == Change::Append)
    record->list.emplace_back(std::move(pair[0]), std::move(pair[1]));
  else
    set_first(record->list, Pair(std::move(pair[0]), std::move(pair[1])),
              [&](const Pair &old) { return old.first == name; });
  list_changed(*record);
  return true;
}

// The record and the name (and, when the call gives one, the value) of delete, get,
// getAll and has; nullptr when there is nothing to do (`*ok` false when a conversion
// threw).
SearchParamsRecord *named_call(JSContext *cx, const JS::CallArgs &args, std::string (&pair)[2], bool *by_value,
                               bool *ok)
{
  // A second argument that is undefined counts as not given, so `delete("a", undefined)` matches
  // by name alone. With a wrong receiver nothing is converted and `*ok` is true, which lets the
  // caller return its empty result.
  SearchParamsRecord *record = this_params(args);
  *by_value = !args.get(1).isUndefined();
  *ok = !record || string_args(cx, args, *by_value ? 2 : 1, pair);
  return *ok ? record : nullptr;
}

// With the list a=1, a=2, the wanted pair "a", "2" matches the second entry when `by_value` is
// set, and both entries when it is not.
bool matches(const Pair &pair, const std::string (&wanted)[2], bool by_value)
{
  return pair.first == wanted[0] && (!by_value || pair.second == wanted[1]);
}

bool params_delete(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  std::string wanted[2];
  bool by_value = false, ok = true;
  if (SearchParamsRecord *record = named_call(cx, args, wanted, &by_value, &ok)) {
    std::erase_if(record->list, [&](const Pair &pair) { return matches(pair, wanted, by_value); });
    // Runs even when nothing was erased, so the owner's query is rewritten in this serialiser's
    // form: a query "a=b+c" becomes "a=b%20c".
    list_changed(*record);
  }
  return ok;
}

bool params_get(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Null is set first as the answer for a missing name; the first match replaces it, even when its
  // value is an empty string.
  args.rval().setNull();
  std::string wanted[2];
  bool by_value = false, ok = true;
  SearchParamsRecord *record = named_call(cx, args, wanted, &by_value, &ok);
  for (size_t i = 0; record && i < record->list.size(); i++)
    if (record->list[i].first == wanted[0])
      return set_string(cx, args.rval(), record->list[i].second);
  return ok;
}

bool params_get_all(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string wanted[2];
  bool by_value = false, ok = true;
  // A second argument is converted to text, but the search below compares names only.
  SearchParamsRecord *record = named_call(cx, args, wanted, &by_value, &ok);
  std::vector<Pair> found;
  for (size_t i = 0; record && i < record->list.size(); i++)
    if (record->list[i].first == wanted[0])
      found.push_back(record->list[i]);
  // A failed conversion must not produce an array, hence the test of `ok`; a wrong receiver or an
  // unknown name still yields an empty one.
  JSObject *array = ok ? pairs_array(cx, found, Pairs::Values) : nullptr;
  if (!array)
    return false;
  args.rval().setObject(*array);
  return true;
}

bool params_has(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string wanted[2];
  bool by_value = false, ok = true;
  SearchParamsRecord *record = named_call(cx, args, wanted, &by_value, &ok);
  // After a failed conversion `record` is null and false is stored here, but returning `ok` as
  // false makes the engine ignore it.
  args.rval().setBoolean(record && std::any_of(record->list.begin(), record->list.end(),
                                               [&](const Pair &pair) { return matches(pair, wanted, by_value); }));
  return ok;
}

bool params_sort(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (SearchParamsRecord *record = this_params(args)) {
    // Stable sorting keeps pairs with equal names in their old order. Comparing the UTF-8 bytes
    // would differ past the BMP: U+1F600 starts with the unit D83D and sorts before U+FF5E,
    // although its first byte F0 is above EF.
    std::stable_sort(record->list.begin(), record->list.end(), [](const Pair &a, const Pair &b) {
      return utf8_to_utf16(a.first) < utf8_to_utf16(b.first); // code-unit order
    });
    list_changed(*record);
  }
  return true;
}

bool params_to_string(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SearchParamsRecord *record = this_params(args);
  // The text has no leading "?", unlike what the URL's search property shows for a query.
  return set_string(cx, args.rval(), record ? serialize_search_params(record->list) : "");
}

bool params_size(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SearchParamsRecord *record = this_params(args);
  args.rval().setNumber(static_cast<double>(record ? record->list.size() : 0));
  return true;
}

bool params_for_each(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  SearchParamsRecord *record = this_params(args);
  if (!record)
    return true;
  // The callback runs over a copy, so it may append or delete pairs without invalidating the loop;
  // such changes do not show in the current run.
  return for_each_pair(cx, std::vector<Pair>(record->list), args.get(0), args.get(1), args.thisv());
}

bool iterate(JSContext *cx, unsigned argc, JS::Value *vp, Pairs which)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SearchParamsRecord *record = this_params(args);
  // The array is filled when the iterator is made, so the iterator walks a snapshot and later
  // changes of the list do not reach it.
  JS::RootedObject array(cx, pairs_array(cx, record ? record->list : std::vector<Pair>(), which));
  return array && array_iterator(cx, array, args.rval());
}

// The parentheses around the bound_native templates keep the commas between their arguments from
// splitting the JS_FN macro's arguments.
const JSFunctionSpec kMethods[] = {
    JS_FN("append", (bound_native<Change, change_params, Change::Append>), 2, JSPROP_ENUMERATE),
    JS_FN("delete", params_delete, 1, JSPROP_ENUMERATE),
    JS_FN("get", params_get, 1, JSPROP_ENUMERATE),
    JS_FN("getAll", params_get_all, 1, JSPROP_ENUMERATE),
    JS_FN("has", params_has, 1, JSPROP_ENUMERATE),
    JS_FN("set", (bound_native<Change, change_params, Change::Set>), 2, JSPROP_ENUMERATE),
    JS_FN("sort", params_sort, 0, JSPROP_ENUMERATE),
    JS_FN("forEach", params_for_each, 1, JSPROP_ENUMERATE),
    QB_WEB_PAIR_ITERATORS(iterate),
    JS_FN("toString", params_to_string, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSPropertySpec kAccessors[] = {
    JS_PSG("size", params_size, JSPROP_ENUMERATE),
    JS_PS_END,
};

} // namespace

// The class description is private to this file, so url.cpp reaches a list's record through these
// overloads. Callers test for null, which fill_params uses to recognise another URLSearchParams.
SearchParamsRecord *search_params_of(JS::HandleValue value)
{
  return record_of<SearchParamsRecord>(value, &kSearchParamsClass);
}

SearchParamsRecord *search_params_of(JSObject *object)
{
  return record_of<SearchParamsRecord>(object, &kSearchParamsClass);
}

JSObject *new_search_params(JSContext *cx, std::vector<Pair> pairs, JS::HandleObject owner)
{
  // `object` is a raw pointer, not a rooted one. Nothing up to the return may allocate on the
  // garbage-collected heap, or a collection could move or free it; the record below is an ordinary
  // C++ allocation.
  JSObject *object = new_object(cx, &kSearchParamsClass, Proto::URLSearchParams);
  if (!object)
    return nullptr;
  auto *record = new SearchParamsRecord{std::move(pairs), {}};
  // Setting the owner is what separates this list from one made by script: list_changed will now
  // update that URL.
  record->owner = owner;
  JS::SetReservedSlot(object, 0, JS::PrivateValue(record));
  return object;
}

std::vector<Pair> parse_urlencoded(std::string_view text)
{
  std::vector<Pair> pairs;
  if (!text.empty() && text.front() == '?')
    text.remove_prefix(1);
  while (!text.empty()) {
    size_t end = text.find('&');
    std::string_view piece = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Empty pieces make no pair, so "a=1&&b=2&" gives two pairs.
    if (piece.empty())
      continue;
    // The first "=" divides the piece: "a=b=c" is "a" with "b=c", "a" has an empty value, and "=b"
    // has an empty name.
    size_t equals = piece.find('=');
    std::string_view name = piece.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    // Name and value are decoded apart, and one that fails keeps its raw text with only invalid
    // bytes replaced. "a+b=%zz" gives the name "a b" and the value "%zz"; in a failed part a "+"
    // stays a plus.
    std::optional<std::string> decoded_name = form_decode(name), decoded_value = form_decode(value);
    pairs.emplace_back(decoded_name ? std::move(*decoded_name) : lossy_utf8(name),
                       decoded_value ? std::move(*decoded_value) : lossy_utf8(value));
  }
  return pairs;
}

std::string serialize_search_params(const std::vector<Pair> &pairs)
{
  std::string out;
  for (const Pair &pair : pairs) {
    // An empty `out` marks the first pair reliably, because each pair writes at least its "=",
    // even when name and value are both empty.
    if (!out.empty())
      out.push_back('&');
    append_component(out, pair.first);
    out.push_back('=');
    append_component(out, pair.second);
  }
  return out;
}

bool install_search_params(JSContext *cx, qb_js *page)
{
  return define_class(cx, page, Proto::URLSearchParams, "URLSearchParams", search_params_ctor, 1, kMethods,
                      kAccessors) != nullptr;
}

} // namespace qb::js::web
