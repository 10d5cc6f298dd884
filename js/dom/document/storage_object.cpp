// The Storage objects: `localStorage` and `sessionStorage` show their table through the
// methods of Storage.prototype and as plain properties (reading, assigning, deleting and
// listing items), which the proxy handler below provides.
//
// Built without RTTI: this file subclasses an engine class.
#include "dom/nodes/natives.h"
#include "storage.h"

#include "dom/nodes/plain_proxy.h"

#include <cstring>
#include <iterator>
#include <optional>

namespace qb::js {

namespace {

constexpr const char *kMemberNames[] = {"length", "constructor", "getItem", "setItem", "removeItem", "clear", "key"};

// Text of a value as the table keeps it: up to the first U+0000.
std::string stored_text(const Utf8Text &text)
{
  return std::string(text.c_str(), strnlen(text.c_str(), text.size()));
}

bool key_of(JSContext *cx, JS::HandleId id, std::string *key)
{
  JS::RootedValue value(cx);
  if (!JS_IdToValue(cx, id, &value))
    return false;
  Utf8Text text;
  if (!text.convert(cx, value))
    return false;
  *key = stored_text(text);
  return true;
}

bool throw_quota_exceeded(JSContext *cx)
{
  constexpr const char kMessage[] = "Storage quota exceeded";
  JS::RootedValue error(cx);
  throw_error(cx, JSEXN_ERR, kMessage);
  if (!JS_GetPendingException(cx, &error) || !error.isObject())
    return false;
  JS_ClearPendingException(cx);
  JS::RootedObject object(cx, &error.toObject());
  JS::RootedValue name(cx), message(cx);
  JS::RootedValue code(cx, JS::Int32Value(22));
  constexpr unsigned kAttrs = 0; // writable and configurable, not enumerable
  if (!set_string(cx, &name, "QuotaExceededError") || !set_string(cx, &message, kMessage) ||
      !JS_DefineProperty(cx, object, "name", name, kAttrs) || !JS_DefineProperty(cx, object, "message", message, kAttrs) ||
      !JS_DefineProperty(cx, object, "code", code, kAttrs))
    return false;
  JS_SetPendingException(cx, error);
  return false;
}

class StorageHandler;
extern const StorageHandler kStorageHandler;

StorageTable *table_of(JSObject *object)
{
  if (!object || !::js::IsProxy(object) || ::js::GetProxyHandler(object) != reinterpret_cast<const void *>(&kStorageHandler))
    return nullptr;
  return static_cast<StorageTable *>(::js::GetProxyPrivate(object).toPrivate());
}

StorageTable *table_of_this(const JS::CallArgs &args)
{
  return args.thisv().isObject() ? table_of(&args.thisv().toObject()) : nullptr;
}

// A change of the page's localStorage table is written out and shared with the other
// pages of its origin (`key` NULL: the table was cleared).
void table_changed(JSContext *cx, const StorageTable *table, const std::string *key,
                   const std::optional<std::string> &old_value, const std::string *new_value)
{
  qb_js *page = current_page(cx);
  if (!page || !page->storage || table != &page->storage->local)
    return;
  storage_mark_dirty(page);
  storage_share_change(page, key, old_value ? &*old_value : nullptr, new_value);
}

std::optional<std::string> value_of(const StorageTable *table, const std::string &key)
{
  const std::string *value = table->find(key);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Stores an item when the quota allows it; otherwise throws the quota error. Storing
// the value an item already has changes nothing.
bool store_item(JSContext *cx, StorageTable *table, const std::string &key, JS::HandleValue given)
{
  Utf8Text text;
  if (!text.convert(cx, given))
    return false;
  std::string value = stored_text(text);
  if (!table->quota_allows(key, value))
    return throw_quota_exceeded(cx);
  std::optional<std::string> old_value = value_of(table, key);
  if (old_value == value)
    return true;
  table->set(key, value);
  table_changed(cx, table, &key, old_value, &value);
  return true;
}

void remove_item(JSContext *cx, StorageTable *table, const std::string &key)
{
  std::optional<std::string> old_value = value_of(table, key);
  if (old_value && table->remove(key))
    table_changed(cx, table, &key, old_value, nullptr);
}

bool is_member_name(const std::string &name)
{
  for (const char *member : kMemberNames)
    if (name == member)
      return true;
  return false;
}

class StorageHandler final : public PlainProxyHandler {
public:
  static const char family;
  constexpr StorageHandler() : PlainProxyHandler(&family) {}

  bool getOwnPropertyDescriptor(JSContext *cx, JS::HandleObject proxy, JS::HandleId id,
                                JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const override
  {
    desc.set(mozilla::Nothing());
    std::string key;
    if (id.isSymbol())
      return true;
    if (!key_of(cx, id, &key))
      return false;
    const std::string *value = is_member_name(key) ? nullptr : table_of(proxy)->find(key);
    if (!value)
      return true;
    JS::RootedValue text(cx);
    if (!set_string(cx, &text, *value))
      return false;
    desc.set(mozilla::Some(JS::PropertyDescriptor::Data(
        text, {JS::PropertyAttribute::Configurable, JS::PropertyAttribute::Enumerable,
               JS::PropertyAttribute::Writable})));
    return true;
  }

  bool defineProperty(JSContext *cx, JS::HandleObject proxy, JS::HandleId id, JS::Handle<JS::PropertyDescriptor> desc,
                      JS::ObjectOpResult &result) const override
  {
    std::string key;
    if (id.isSymbol() || !desc.hasValue())
      return result.failReadOnly();
    if (!key_of(cx, id, &key))
      return false;
    JS::RootedValue value(cx, desc.value());
    return store_item(cx, table_of(proxy), key, value) && result.succeed();
  }

  // Every assignment stores an item, member names included; reading such a name still
  // gives the member.
  bool set(JSContext *cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue value, JS::HandleValue,
           JS::ObjectOpResult &result) const override
  {
    std::string key;
    if (id.isSymbol())
      return result.failReadOnly();
    if (!key_of(cx, id, &key))
      return false;
    return store_item(cx, table_of(proxy), key, value) && result.succeed();
  }

  bool ownPropertyKeys(JSContext *cx, JS::HandleObject proxy, JS::MutableHandleIdVector props) const override
  {
    for (const auto &[key, value] : table_of(proxy)->items()) {
      JS::RootedString name(cx, new_string(cx, key));
      JS::RootedId id(cx);
      if (!name || !JS_StringToId(cx, name, &id) || !props.append(id))
        return false;
    }
    return true;
  }

  bool delete_(JSContext *cx, JS::HandleObject proxy, JS::HandleId id, JS::ObjectOpResult &result) const override
  {
    std::string key;
    if (!id.isSymbol()) {
      if (!key_of(cx, id, &key))
        return false;
      remove_item(cx, table_of(proxy), key);
    }
    return result.succeed();
  }

  const char *className(JSContext *, JS::HandleObject) const override { return "Storage"; }
};

const char StorageHandler::family = 0;
const StorageHandler kStorageHandler;

// The receiver's table and the first argument as a key when the call has `needed`
// arguments; false with `*ok` false when the key's conversion threw.
bool table_and_key(JSContext *cx, const JS::CallArgs &args, unsigned needed, StorageTable **table, std::string *key,
                   bool *ok)
{
  *table = table_of_this(args);
  *ok = true;
  if (!*table || args.length() < needed)
    return false;
  Utf8Text text;
  *ok = text.convert(cx, args[0]);
  *key = stored_text(text);
  return *ok;
}

bool storage_get_length(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  StorageTable *table = table_of_this(args);
  args.rval().setInt32(table ? static_cast<int32_t>(table->items().size()) : 0);
  return true;
}

bool storage_get_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  StorageTable *table = nullptr;
  std::string key;
  bool ok = true;
  if (!table_and_key(cx, args, 1, &table, &key, &ok))
    return ok;
  const std::string *value = table->find(key);
  return !value || set_string(cx, args.rval(), *value);
}

bool storage_set_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  StorageTable *table = nullptr;
  std::string key;
  bool ok = true;
  if (!table_and_key(cx, args, 2, &table, &key, &ok))
    return ok;
  return store_item(cx, table, key, args[1]);
}

bool storage_remove_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  StorageTable *table = nullptr;
  std::string key;
  bool ok = true;
  if (!table_and_key(cx, args, 1, &table, &key, &ok))
    return ok;
  remove_item(cx, table, key);
  return true;
}

bool storage_clear(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  StorageTable *table = table_of_this(args);
  if (table && table->clear())
    table_changed(cx, table, nullptr, std::nullopt, nullptr);
  return true;
}

// The index-th key in ascending byte order (the table keeps its keys so).
bool storage_key(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  StorageTable *table = table_of_this(args);
  int32_t index = 0;
  if (!table || args.length() < 1)
    return true;
  if (!JS::ToInt32(cx, args[0], &index))
    return false;
  if (index < 0 || static_cast<size_t>(index) >= table->items().size())
    return true;
  return set_string(cx, args.rval(), std::next(table->items().begin(), index)->first);
}

const JSFunctionSpec kStorageMethods[] = {
    JS_FN("getItem", storage_get_item, 1, 0), JS_FN("setItem", storage_set_item, 2, 0),
    JS_FN("removeItem", storage_remove_item, 1, 0), JS_FN("clear", storage_clear, 0, 0),
    JS_FN("key", storage_key, 1, 0), JS_FS_END,
};

const JSPropertySpec kStorageProperties[] = {
    JS_PSG("length", storage_get_length, 0),
    JS_PS_END,
};

bool define_storage(JSContext *cx, JS::HandleObject global, JS::HandleObject proto, const char *name, StorageTable *table)
{
  JS::RootedValue priv(cx, JS::PrivateValue(table));
  JS::RootedObject object(cx, ::js::NewProxyObject(cx, &kStorageHandler, priv, proto));
  return object && JS_DefineProperty(cx, global, name, object, JSPROP_ENUMERATE | JSPROP_READONLY);
}

} // namespace

bool install_storage(JSContext *cx, qb_js *page)
{
  StorageState &state = storage_state(page);
  JS::RootedObject global(cx, page->global.get());
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  JS::RootedValue tag(cx);
  if (!proto || !JS_DefineFunctions(cx, proto, kStorageMethods) || !JS_DefineProperties(cx, proto, kStorageProperties) ||
      !set_string(cx, &tag, "Storage"))
    return false;
  JS::RootedId to_string_tag(cx, JS::GetWellKnownSymbolKey(cx, JS::SymbolCode::toStringTag));
  if (!JS_DefinePropertyById(cx, proto, to_string_tag, tag, JSPROP_READONLY))
    return false;
  return define_storage(cx, global, proto, "localStorage", &state.local) &&
         define_storage(cx, global, proto, "sessionStorage", &state.session);
}

} // namespace qb::js
