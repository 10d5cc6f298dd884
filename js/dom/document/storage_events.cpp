// localStorage is one area per origin, shared by every live page of that origin (the
// tabs of the window, the runs of a headless page): a change one page's script makes is
// applied at once to the tables of the other pages of the origin, so that they read
// the same items, and each of them hears a "storage" event at its window in a task of
// its own. The page that made the change hears nothing.
#include "storage.h"

#include "events/events.h"
#include "dom/nodes/natives.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qb::js {

namespace {

constexpr guint kRetryMs = 16;

std::vector<StorageState *> &live_states()
{
  static std::vector<StorageState *> states;
  return states;
}

StorageState *state_by_serial(guint64 serial)
{
  for (StorageState *state : live_states())
    if (state->serial == serial)
      return state;
  return nullptr;
}

void apply(StorageTable &table, const std::string *key, const std::string *new_value)
{
  if (!key)
    table.clear();
  else if (new_value)
    table.set(*key, *new_value);
  else
    table.remove(*key);
}

bool set_optional(JSContext *cx, JS::HandleObject event, const char *name, const std::optional<std::string> &text)
{
  JS::RootedValue value(cx, JS::NullValue());
  if (text && !set_string(cx, &value, *text))
    return false;
  return JS_DefineProperty(cx, event, name, value, JSPROP_ENUMERATE);
}

// The event at the page's window (whose listeners live on its document node), with
// its key, old and new value, the writer's URL and the page's own localStorage.
void fire(qb_js *page, const StorageChange &change)
{
  PageUse use(page);
  JSContext *cx = context();
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedObject global(cx, page->global.get());
  JS::RootedObject event(cx, new_event(cx, page, "storage", page->document));
  JS::RootedValue area(cx), url(cx);
  if (!event || !define_key(cx, event, Key::bubbles, false) || !define_key(cx, event, Key::cancelable, false) ||
      !set_optional(cx, event, "key", change.key) || !set_optional(cx, event, "oldValue", change.old_value) ||
      !set_optional(cx, event, "newValue", change.new_value) || !set_string(cx, &url, change.url) ||
      !JS_DefineProperty(cx, event, "url", url, JSPROP_ENUMERATE) ||
      !JS_GetProperty(cx, global, "localStorage", &area) ||
      !JS_DefineProperty(cx, event, "storageArea", area, JSPROP_ENUMERATE)) {
    JS_ClearPendingException(cx);
    return;
  }
  dispatch_path(page, page->document, "storage", event, nullptr);
}

// The events owed to one page (found by its serial: the page may be gone), in order.
gboolean deliver(gpointer data)
{
  StorageState *state = state_by_serial(GPOINTER_TO_SIZE(data));
  if (!state)
    return G_SOURCE_REMOVE;
  qb_js *page = state->page;
  // The page's own script is pumping the main loop (a dialog is up): its events wait.
  if (page->entry_depth > 0) {
    state->owed_source = g_timeout_add(kRetryMs, deliver, data);
    return G_SOURCE_REMOVE;
  }
  state->owed_source = 0;
  std::deque<StorageChange> owed = std::move(state->owed_events);
  state->owed_events.clear();
  for (const StorageChange &change : owed)
    if (page->document && may_run_script(page))
      fire(page, change);
  return G_SOURCE_REMOVE;
}

std::optional<std::string> copy_of(const std::string *text)
{
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Pages whose localStorage is the same area: the same origin with a key file.
bool same_area(const StorageState &a, const StorageState &b)
{
  return &a != &b && !a.file_path.empty() && a.persistent && b.persistent && a.origin == b.origin;
}

} // namespace

void storage_register(StorageState *state)
{
  live_states().push_back(state);
}

void storage_unregister(StorageState *state)
{
  auto &states = live_states();
  states.erase(std::remove(states.begin(), states.end(), state), states.end());
}

void storage_share_change(qb_js *page, const std::string *key, const std::string *old_value,
                          const std::string *new_value)
{
  StorageState &writer = storage_state(page);
  for (StorageState *peer : live_states()) {
    if (!same_area(writer, *peer))
      continue;
    apply(peer->local, key, new_value);
    peer->owed_events.push_back({copy_of(key), copy_of(old_value), copy_of(new_value), page->document_url});
    if (!peer->owed_source)
      peer->owed_source = g_timeout_add(0, deliver, GSIZE_TO_POINTER(peer->serial));
  }
}

const StorageTable *storage_live_items(const StorageState &reader, const std::string &origin)
{
  for (const StorageState *peer : live_states())
    if (peer != &reader && peer->persistent && !peer->file_path.empty() && peer->origin == origin)
      return &peer->local;
  return nullptr;
}

} // namespace qb::js
