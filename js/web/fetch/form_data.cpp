// The FormData class: entries of a name with a text or a Blob value (and a file name),
// filled from a form by the form-data collection of the document model.
#include "form_data.h"

#include "dom/nodes/node_wrap.h"
#include "headers.h"
#include "web/page_state.h"
#include "qb_form_data.h"

#include <js/Symbol.h>

#include <algorithm>

namespace qb::js::web {

namespace {

// The blobs are referred to from C++ memory that the collector does not scan by itself. Without
// this an entry's Blob could be freed or moved while the entry still points to it. A new object
// has no record until its slot is set, hence the test.
void trace_form_data(JSTracer *trc, JSObject *object)
{
  if (auto *record = JS::GetMaybePtrFromReservedSlot<FormDataRecord>(object, 0))
    for (FormEntry &entry : record->entries)
      JS::TraceEdge(trc, &entry.blob, "form data blob");
}

// Slot 0 holds the FormDataRecord. Foreground finalization keeps the end of the object, and so of
// its record, on the main thread.
const JSClass kFormDataClass = {"FormData",
                                JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                                &kRecordOps<FormDataRecord, trace_form_data>,
                                nullptr,
                                nullptr,
                                nullptr};

// Null for a `this` of another class; the methods then return their default result without
// throwing.
FormDataRecord *this_form(const JS::CallArgs &args)
{
  return record_of<FormDataRecord>(args.thisv(), &kFormDataClass);
}

// One entry from the form's data set: a text entry, or a File for a file input.
struct CollectedEntry {
  std::string name;
  std::string value;
  // Decides which fields count: `value` for a text entry, `filename`, `type` and `bytes` for a
  // file.
  bool is_file = false;
  std::string filename, type;
  Bytes bytes;
};

// Called once for an entry of the form, with `data` being the vector in fill_from_form. Everything
// is copied, so the result does not depend on how long the collector's strings live.
void keep_entry(const qb_form_entry *entry, void *data)
{
  CollectedEntry kept;
  kept.name = entry->name;
  kept.is_file = entry->is_file != 0;
  if (kept.is_file) {
    kept.filename = entry->filename ? entry->filename : "";
    kept.type = entry->content_type ? entry->content_type : "";
    // Taken by length, so zero bytes inside a file survive. The "" covers an empty file that has
    // no buffer.
    kept.bytes = Bytes::copy_of(std::string_view(entry->bytes ? entry->bytes : "", entry->length));
  } else {
    kept.value = entry->value ? entry->value : "";
  }
  static_cast<std::vector<CollectedEntry> *>(data)->push_back(std::move(kept));
}

// Works in two passes: the form is first walked into plain C++ entries, and only then are File
// objects made, so no script object is allocated during the walk.
bool fill_from_form(JSContext *cx, qb_node *form, FormDataRecord *record)
{
  std::vector<CollectedEntry> collected;
  qb_node *root = qb_node_root(form);
  qb_form_collect_entries(form, root, root, nullptr, keep_entry, &collected);
  // Microseconds become whole milliseconds: 5000999 gives 5000. The files of one call share this
  // time.
  double now = static_cast<double>(g_get_real_time() / 1000);
  for (CollectedEntry &entry : collected) {
    FormEntry made{std::move(entry.name), std::move(entry.value), {}, std::nullopt};
    if (entry.is_file) {
      made.blob = new_file(cx, std::move(entry.bytes), entry.type, entry.filename, now);
      if (!made.blob)
        return false;
    }
    // Nothing is allocated in the engine between new_file and this move. That matters because
    // `made` is not traced, while the record is, through its object.
    record->entries.push_back(std::move(made));
  }
  return true;
}

bool form_data_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject object(cx, new_instance(cx, args, &kFormDataClass, Proto::FormData));
  if (!object)
    return false;
  // The record must be in its slot before fill_from_form runs: making a File can start a
  // collection, and the blobs already added are kept alive only by tracing this object.
  auto *record = new FormDataRecord;
  JS::SetReservedSlot(object, 0, JS::PrivateValue(record));
  qb_node *form = node_of_value(current_page(cx), args.get(0));
  // NB: an argument that is not a form element is ignored.
  if (form && qb_node_is_element_named(form, "form") && !fill_from_form(cx, form, record))
    return false;
  args.rval().setObject(*object);
  return true;
}

// The entry made from (name, value, filename) arguments; false on a failed conversion.
bool entry_from_args(JSContext *cx, const JS::CallArgs &args, FormEntry *entry)
{
  if (!value_to_string(cx, args[0], &entry->name))
    return false;
  // The name has been converted by now, so a name that throws ends the call before the value is
  // looked at.
  if (blob_of(args[1])) {
    entry->blob = &args[1].toObject();
    // Only a string counts as a file name. Otherwise the optional stays empty, which differs from
    // a given name of "".
    if (args.get(2).isString()) {
      entry->filename.emplace();
      return value_to_string(cx, args[2], &*entry->filename);
    }
    return true;
  }
  return value_to_string(cx, args[1], &entry->value);
}

enum class Change { Append, Set };

// With fewer than two arguments, or a wrong `this`, nothing changes and undefined is returned. The
// entry is complete before the list is touched, so a conversion that throws leaves the form as it
// was.
bool change_form(JSContext *cx, unsigned argc, JS::Value *vp, Change how)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  FormDataRecord *record = this_form(args);
  if (!record || args.length() < 2)
    return true;
  FormEntry entry;
  if (!entry_from_args(cx, args, &entry))
    return false;
  // A copy is needed because `entry` is moved away in the call below, while the comparison still
  // uses the name.
  const std::string name = entry.name;
  if (how == Change::Append)
    record->entries.push_back(std::move(entry));
  else
    set_first(record->entries, std::move(entry), [&](const FormEntry &old) { return old.name == name; });
  return true;
}

// A Blob is handed out as the stored object itself, so two reads of one entry give the same
// object.
bool entry_value(JSContext *cx, const FormEntry &entry, JS::MutableHandleValue out)
{
  if (entry.blob) {
    out.setObject(*entry.blob.get());
    return true;
  }
  return set_string(cx, out, entry.value);
}

// The record and name of get, getAll, has and delete; nullptr when there is nothing to
// do (`*ok` false when the name's conversion threw).
FormDataRecord *named_call(JSContext *cx, const JS::CallArgs &args, std::string *name, bool *ok)
{
  FormDataRecord *record = this_form(args);
  *ok = true;
  if (!record || args.length() < 1)
    return nullptr;
  *ok = value_to_string(cx, args[0], name);
  // The callers set or build their default result themselves and return `ok`, so a null record
  // with `ok` true ends the call quietly.
  return *ok ? record : nullptr;
}

bool form_data_get(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Stands as the answer for a missing name, a missing argument and a wrong `this` alike.
  args.rval().setNull();
  std::string name;
  bool ok = true;
  FormDataRecord *record = named_call(cx, args, &name, &ok);
  for (size_t i = 0; record && i < record->entries.size(); i++)
    if (record->entries[i].name == name)
      return entry_value(cx, record->entries[i], args.rval());
  return ok;
}

bool form_data_get_all(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  if (!array)
    return false;
  args.rval().setObject(*array);
  std::string name;
  bool ok = true;
  FormDataRecord *record = named_call(cx, args, &name, &ok);
  JS::RootedValue value(cx);
  uint32_t index = 0;
  // `index` counts matches, apart from `i`, so the array has no holes: for entries a, b, a,
  // getAll("a") takes entries 0 and 2 and stores them at 0 and 1.
  for (size_t i = 0; record && i < record->entries.size(); i++)
    if (record->entries[i].name == name &&
        (!entry_value(cx, record->entries[i], &value) || !JS_SetElement(cx, array, index++, value)))
      return false;
  return ok;
}

bool form_data_has(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string name;
  bool ok = true;
  FormDataRecord *record = named_call(cx, args, &name, &ok);
  args.rval().setBoolean(record && std::any_of(record->entries.begin(), record->entries.end(),
                                               [&](const FormEntry &entry) { return entry.name == name; }));
  return ok;
}

bool form_data_delete(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  std::string name;
  bool ok = true;
  // Removes every entry of the name, where get looks only at the first.
  if (FormDataRecord *record = named_call(cx, args, &name, &ok))
    std::erase_if(record->entries, [&](const FormEntry &entry) { return entry.name == name; });
  return ok;
}

// forEach(callback): callback(value, name, formData) per entry, `this` undefined; the
// count is read once and an exception of the callback is dropped.
bool form_data_for_each(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  FormDataRecord *record = this_form(args);
  if (!record || !args.get(0).isObject() || !JS::IsCallable(&args[0].toObject()))
    return true;
  // Rooted because the callback can run any script, and with it a collection.
  JS::RootedObject self(cx, &args.thisv().toObject());
  size_t count = record->entries.size();
  JS::RootedValueArray<3> call_args(cx);
  JS::RootedValue ignored(cx);
  for (size_t i = 0; i < count; i++) {
    // The callback may have changed the list, so record and bounds are checked again on each
    // round. If it deletes the first of three entries in round 0, round 1 sees the former third
    // and round 2 stops. Entries it appends lie beyond `count` and are not visited.
    record = record_of<FormDataRecord>(self.get(), &kFormDataClass);
    if (!record || i >= record->entries.size())
      break;
    // The values are taken out before the call, so no reference into the vector is held while the
    // callback may make it grow.
    if (!entry_value(cx, record->entries[i], call_args[0]) || !set_string(cx, call_args[1], record->entries[i].name))
      return false;
    call_args[2].setObject(*self);
    if (!JS::Call(cx, JS::UndefinedHandleValue, args[0], call_args, &ignored))
      JS_ClearPendingException(cx);
  }
  return true;
}

// Does not check the index; iterate passes pairs_array the size of this same record along with it.
bool entry_pair(JSContext *cx, void *data, size_t index, JS::MutableHandleValue key, JS::MutableHandleValue value)
{
  const FormEntry &entry = static_cast<FormDataRecord *>(data)->entries[index];
  return set_string(cx, key, entry.name) && entry_value(cx, entry, value);
}

// A wrong `this` gives an iterator over nothing, by way of the empty record on the stack. The
// pairs are put in an array first, so an iterator in use does not see later changes to the form,
// unlike forEach.
bool iterate(JSContext *cx, unsigned argc, JS::Value *vp, Pairs which)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  FormDataRecord empty;
  FormDataRecord *record = this_form(args);
  record = record ? record : &empty;
  JS::RootedObject array(cx, pairs_array(cx, record->entries.size(), entry_pair, record, which));
  return array && array_iterator(cx, array, args.rval());
}

// append and set are both change_form, told apart by the bound Change value.
const JSFunctionSpec kFormDataMethods[] = {
    JS_FN("append", (bound_native<Change, change_form, Change::Append>), 2, JSPROP_ENUMERATE),
    JS_FN("set", (bound_native<Change, change_form, Change::Set>), 2, JSPROP_ENUMERATE),
    JS_FN("get", form_data_get, 1, JSPROP_ENUMERATE),
    JS_FN("getAll", form_data_get_all, 1, JSPROP_ENUMERATE),
    JS_FN("has", form_data_has, 1, JSPROP_ENUMERATE),
    JS_FN("delete", form_data_delete, 1, JSPROP_ENUMERATE),
    JS_FN("forEach", form_data_for_each, 1, JSPROP_ENUMERATE),
    QB_WEB_PAIR_ITERATORS(iterate),
    JS_FS_END,
};

} // namespace

// Lets other code, such as extract_body, test for a FormData and get at its entries in one step;
// any other value gives null.
FormDataRecord *form_data_of(JS::HandleValue value)
{
  return record_of<FormDataRecord>(value, &kFormDataClass);
}

// Makes an empty form without going through the script constructor. The record is in place on
// return, so body_form_data can fetch it with form_data_of and fill it. On failure null is
// returned and no record is made.
JSObject *new_form_data(JSContext *cx)
{
  JS::RootedObject object(cx, new_object(cx, &kFormDataClass, Proto::FormData));
  if (object)
    JS::SetReservedSlot(object, 0, JS::PrivateValue(new FormDataRecord));
  return object;
}

bool install_form_data(JSContext *cx, qb_js *page)
{
  return define_class(cx, page, Proto::FormData, "FormData", form_data_ctor, 1, kFormDataMethods, nullptr) != nullptr;
}

} // namespace qb::js::web
