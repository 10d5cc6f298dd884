// MessageChannel and its two MessagePorts, BroadcastChannel and Notification. A message
// posted on a port is a structured copy delivered to the other port in a later task;
// broadcast channels reach no other context and notifications show nothing, so
// Notification.permission is always "denied".
#include "web/data/clone.h"
#include "event_target.h"
#include "page_state.h"

namespace qb::js::web {

namespace {

// Keeps the native state of each class in a record in reserved slot 0 and moves port messages
// through the page's WebState. port_post_message writes the value into a MessageJob, stores the
// job and schedules a task that knows just its id; deliver_message looks the job up, reads the
// copy, removes the job and fires "message" on the receiving port. The two ports of a channel
// point at each other, and trace hooks keep these references alive and up to date for the
// collector. BroadcastChannel and Notification use no jobs: they check their input and answer at
// once.
struct PortRecord {
  // The opposite port, null until channel_ctor links the two. It is traced, so holding one port
  // keeps the other alive.
  JS::Heap<JSObject *> pair;
  // Closing is one-sided. A closed port sends nothing more and drops what arrives, but messages it
  // posted earlier still reach its partner, and the partner's own flag is untouched.
  bool closed = false;
};

void trace_port(JSTracer *trc, JSObject *object)
{
  // A slot that holds no record yet gives null, and then there is nothing to trace.
  if (auto *record = JS::GetMaybePtrFromReservedSlot<PortRecord>(object, 0))
    JS::TraceEdge(trc, &record->pair, "message port pair");
}

const JSClass kPortClass = {"MessagePort",
                            JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
                            &kRecordOps<PortRecord, trace_port>,
                            nullptr,
                            nullptr,
                            nullptr};

struct ChannelRecord {
  // The same two objects are returned on each read of port1 and port2. As JS::Heap members they
  // are kept alive only through trace_channel.
  JS::Heap<JSObject *> ports[2];
};

void trace_channel(JSTracer *trc, JSObject *object)
{
  if (auto *record = JS::GetMaybePtrFromReservedSlot<ChannelRecord>(object, 0))
    for (auto &port : record->ports)
      JS::TraceEdge(trc, &port, "channel port");
}

// One slot is enough, for the record: this class is installed with define_class, not
// define_target_class like the others here.
const JSClass kChannelClass = {"MessageChannel",
                               JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                               &kRecordOps<ChannelRecord, trace_channel>,
                               nullptr,
                               nullptr,
                               nullptr};

struct BroadcastRecord {
  std::string name;
  // Once set, postMessage throws, whereas a closed MessagePort ignores the call.
  bool closed = false;
};

const JSClass kBroadcastClass = {"BroadcastChannel",
                                 JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
                                 &kRecordOps<BroadcastRecord>,
                                 nullptr,
                                 nullptr,
                                 nullptr};

struct NotificationRecord {
  std::string title;
  std::string body;
};

const JSClass kNotificationClass = {"Notification",
                                    JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
                                    &kRecordOps<NotificationRecord>,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// ---------------------------------------------------------------------------
// MessagePort

// A message on its way to a port.
class MessageJob final : public Pending {
public:
  static constexpr Kind kKind = Kind::Message;
  MessageJob() : Pending(kKind) {}
  // Keeps the receiving port alive while the message waits, even if the script has let go of both
  // ports.
  void trace(JSTracer *trc) override { JS::TraceEdge(trc, &port, "receiving port"); }
  JS::Heap<JSObject *> port;
  // Written when the message is posted and read at delivery, so later changes to the sender's
  // object do not reach the receiver.
  ClonedValue data;
};

// Callers must have an object in hand, so those that start from `this` test isObject first; they
// take null to mean that it is no port.
PortRecord *port_of(JSObject *object)
{
  return record_of<PortRecord>(object, &kPortClass);
}

// The port has no partner yet, and posting on it would be quietly dropped. The returned pointer is
// not rooted: the caller must root it before anything else allocates.
JSObject *new_port(JSContext *cx)
{
  JSObject *port = new_object(cx, &kPortClass, Proto::MessagePort);
  if (port)
    JS::SetReservedSlot(port, 0, JS::PrivateValue(new PortRecord));
  return port;
}

bool fire_message(JSContext *cx, qb_js *page, JS::HandleObject port, JS::HandleValue data)
{
  JS::RootedObject event(cx, new_target_event(cx, "message"));
  JS::RootedObject ports(cx, JS::NewArrayObject(cx, 0));
  JS::RootedValue empty(cx, JS_GetEmptyStringValue(cx));
  // The properties are defined before fire_at runs, so listeners see a complete event. `ports` is
  // an empty array because no ports are handed over with a message.
  return event && ports && JS_DefineProperty(cx, event, "data", data, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, event, "origin", empty, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, event, "lastEventId", empty, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, event, "source", JS::NullHandleValue, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, event, "ports", ports, JSPROP_ENUMERATE) && fire_at(cx, page, port, event);
}

void deliver_message(JSContext *cx, qb_js *page, uint64_t id)
{
  WebState &state = web_state(page);
  // The task carries an id instead of a pointer, so a job removed in the meantime is simply not
  // found.
  MessageJob *job = state.find<MessageJob>(id);
  if (!job)
    return;
  // Port and data are rooted locals because state.remove destroys the job, and with it the tracing
  // that kept the port alive.
  JS::RootedObject port(cx, job->port);
  JS::RootedValue data(cx);
  // The receiver's flag is read now, not at posting: if port1 posts and port2 closes before the
  // task runs, the message is dropped.
  bool copied = !port_of(port)->closed && job->data.read(cx, &data);
  // Removed before the event fires, so listeners never run while this job is still registered.
  state.remove(id);
  if (copied)
    fire_message(cx, page, port, data);
}

bool port_post_message(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  PortRecord *record = args.thisv().isObject() ? port_of(&args.thisv().toObject()) : nullptr;
  if (!record)
    return throw_error(cx, JSEXN_TYPEERR, "MessagePort: not a port");
  auto job = std::make_unique<MessageJob>();
  // Copying comes before the closed test, so a value that cannot be copied throws even on a closed
  // port.
  if (!job->data.write(cx, args.get(0)))
    return false; // a value that cannot be copied throws here, as the sender's error
  qb_js *page = current_page(cx);
  if (record->closed || !record->pair || !page)
    return true;
  job->port = record->pair;
  // The job must be registered before the task is scheduled: the task finds it by this id, and
  // registration is what has its port traced while it waits.
  uint64_t id = web_state(page).add(std::move(job));
  deliver_to_page(page, [id](JSContext *cx, qb_js *page) { deliver_message(cx, page, id); });
  return true;
}

bool port_close(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (PortRecord *record = args.thisv().isObject() ? port_of(&args.thisv().toObject()) : nullptr)
    record->closed = true;
  return true;
}

// Serves as the port's start(). Delivery never waits for a start, so there is nothing to switch
// on.
bool do_nothing(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

// Lets MessagePort exist as a global name while refusing to be called; ports come from new_port.
bool illegal_constructor(JSContext *cx, unsigned, JS::Value *)
{
  return throw_error(cx, JSEXN_TYPEERR, "illegal constructor");
}

// ---------------------------------------------------------------------------
// MessageChannel

bool channel_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject port1(cx, new_port(cx));
  // A failure at one step makes the next ones null too, so the single test of `channel` covers all
  // three creations.
  JS::RootedObject port2(cx, port1 ? new_port(cx) : nullptr);
  JS::RootedObject channel(cx, port2 ? new_instance(cx, args, &kChannelClass, Proto::MessageChannel) : nullptr);
  if (!channel)
    return false;
  // Linked only after everything that can fail has succeeded, so no port ever points at a partner
  // from a half-built channel.
  port_of(port1)->pair = port2;
  port_of(port2)->pair = port1;
  auto *record = new ChannelRecord;
  record->ports[0] = port1;
  record->ports[1] = port2;
  JS::SetReservedSlot(channel, 0, JS::PrivateValue(record));
  args.rval().setObject(*channel);
  return true;
}

// `Which` is the index into ports, 0 for port1 and 1 for port2. Both entries are filled before the
// record goes into its slot, so the dereference needs no null test.
template <int Which> bool channel_port(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ChannelRecord *record = record_of<ChannelRecord>(args.thisv(), &kChannelClass);
  if (!record)
    return throw_error(cx, JSEXN_TYPEERR, "MessageChannel: not a channel");
  args.rval().setObject(*record->ports[Which]);
  return true;
}

// ---------------------------------------------------------------------------
// BroadcastChannel

bool broadcast_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Counts arguments and does not look at the value, so an explicit undefined goes on to the
  // string conversion.
  if (args.length() == 0)
    return throw_error(cx, JSEXN_TYPEERR, "BroadcastChannel: a name is required");
  auto record = std::make_unique<BroadcastRecord>();
  if (!value_to_string(cx, args[0], &record->name))
    return false;
  JSObject *object = new_instance(cx, args, &kBroadcastClass, Proto::BroadcastChannel);
  if (!object)
    return false;
  // The unique_ptr lets go only once the object exists. Nothing allocates on the JS heap between
  // creation and this store, so the object can stay unrooted.
  JS::SetReservedSlot(object, 0, JS::PrivateValue(record.release()));
  args.rval().setObject(*object);
  return true;
}

// Raises the TypeError itself when it returns null; callers just return false and must not throw
// again.
BroadcastRecord *this_broadcast(JSContext *cx, const JS::CallArgs &args)
{
  BroadcastRecord *record = record_of<BroadcastRecord>(args.thisv(), &kBroadcastClass);
  if (!record)
    throw_error(cx, JSEXN_TYPEERR, "BroadcastChannel: not a channel");
  return record;
}

// Nothing else listens: a message is checked (copied and dropped), never delivered.
bool broadcast_post_message(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  BroadcastRecord *record = this_broadcast(cx, args);
  if (!record)
    return false;
  // Tested before copying, the reverse of the port's order: on a closed channel the state error
  // wins over a copy error.
  if (record->closed)
    return throw_error(cx, JSEXN_ERR, "InvalidStateError: the channel is closed");
  ClonedValue copy;
  return copy.write(cx, args.get(0));
}

bool broadcast_close(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  BroadcastRecord *record = this_broadcast(cx, args);
  if (record)
    record->closed = true;
  return record != nullptr;
}

bool broadcast_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  BroadcastRecord *record = this_broadcast(cx, args);
  return record && set_string(cx, args.rval(), record->name);
}

// ---------------------------------------------------------------------------
// Notification

bool notification_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.isConstructing())
    return throw_error(cx, JSEXN_TYPEERR, "Notification: use new");
  if (args.length() == 0)
    return throw_error(cx, JSEXN_TYPEERR, "Notification: a title is required");
  auto record = std::make_unique<NotificationRecord>();
  if (!value_to_string(cx, args[0], &record->title))
    return false;
  // Options that are not an object are ignored, and a missing or undefined body leaves the text
  // empty.
  if (args.get(1).isObject()) {
    JS::RootedObject options(cx, &args[1].toObject());
    JS::RootedValue body(cx);
    if (!JS_GetProperty(cx, options, "body", &body) ||
        (!body.isUndefined() && !value_to_string(cx, body, &record->body)))
      return false;
  }
  JSObject *object = new_instance(cx, args, &kNotificationClass, Proto::Notification);
  if (!object)
    return false;
  JS::SetReservedSlot(object, 0, JS::PrivateValue(record.release()));
  args.rval().setObject(*object);
  return true;
}

// Has a single template parameter so that it fits the JS_PSG macro, which would split the longer
// argument list of field_getter at its commas.
template <std::string NotificationRecord::*Field> bool notification_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return field_getter<NotificationRecord, &kNotificationClass, Field>(cx, argc, vp);
}

bool notification_close(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (!record_of<NotificationRecord>(args.thisv(), &kNotificationClass) || !page)
    return true;
  JS::RootedObject target(cx, &args.thisv().toObject());
  // No closed state is kept, so each call fires "close" again.
  return fire_simple(cx, page, target, "close");
}

bool notification_permission(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return set_string(cx, JS::CallArgsFromVp(argc, vp).rval(), "denied");
}

// Nothing can show a notification, so no page is granted the right to.
bool notification_request_permission(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue answer(cx);
  if (!set_string(cx, &answer, "denied"))
    return false;
  // The older callback form is served too. The callback runs synchronously, before the promise is
  // made, and if it throws, the whole call throws and no promise is returned.
  if (args.get(0).isObject() && JS::IsCallable(&args[0].toObject())) {
    JS::RootedValue ignored(cx);
    if (!JS::Call(cx, JS::UndefinedHandleValue, args[0], JS::HandleValueArray(answer), &ignored))
      return false;
  }
  JSObject *promise = resolved_promise(cx, answer);
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  return true;
}

const JSFunctionSpec kPortMethods[] = {
    JS_FN("postMessage", port_post_message, 1, JSPROP_ENUMERATE),
    JS_FN("start", do_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("close", port_close, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSPropertySpec kChannelAccessors[] = {
    JS_PSG("port1", channel_port<0>, JSPROP_ENUMERATE),
    JS_PSG("port2", channel_port<1>, JSPROP_ENUMERATE),
    JS_PS_END,
};
const JSFunctionSpec kBroadcastMethods[] = {
    JS_FN("postMessage", broadcast_post_message, 1, JSPROP_ENUMERATE),
    JS_FN("close", broadcast_close, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSPropertySpec kBroadcastAccessors[] = {
    JS_PSG("name", broadcast_name, JSPROP_ENUMERATE),
    JS_PS_END,
};
const JSFunctionSpec kNotificationMethods[] = {
    JS_FN("close", notification_close, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSPropertySpec kNotificationAccessors[] = {
    JS_PSG("title", notification_text<&NotificationRecord::title>, JSPROP_ENUMERATE),
    JS_PSG("body", notification_text<&NotificationRecord::body>, JSPROP_ENUMERATE),
    JS_PS_END,
};
// An accessor on the constructor, so scripts can read Notification.permission without an instance.
const JSPropertySpec kNotificationStatics[] = {
    JS_PSG("permission", notification_permission, JSPROP_ENUMERATE),
    JS_PS_END,
};
const JSFunctionSpec kNotificationStaticMethods[] = {
    JS_FN("requestPermission", notification_request_permission, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

bool install_messaging(JSContext *cx, qb_js *page)
{
  if (!define_target_class(cx, page, Proto::MessagePort, &kPortClass, illegal_constructor, 0, kPortMethods, nullptr,
                           {}) ||
      !define_class(cx, page, Proto::MessageChannel, "MessageChannel", channel_ctor, 0, nullptr, kChannelAccessors) ||
      !define_target_class(cx, page, Proto::BroadcastChannel, &kBroadcastClass, broadcast_ctor, 1, kBroadcastMethods,
                           kBroadcastAccessors, {}) ||
      !define_target_class(cx, page, Proto::Notification, &kNotificationClass, notification_ctor, 1,
                           kNotificationMethods, kNotificationAccessors, {}))
    return false;
  // The permission members belong on the Notification constructor, which is read back from the
  // global by name; this works only after the definitions above have succeeded.
  JS::RootedObject global(cx, page->global.get());
  JS::RootedValue ctor(cx);
  if (!JS_GetProperty(cx, global, "Notification", &ctor) || !ctor.isObject())
    return false;
  JS::RootedObject notification(cx, &ctor.toObject());
  return JS_DefineProperties(cx, notification, kNotificationStatics) &&
         JS_DefineFunctions(cx, notification, kNotificationStaticMethods);
}

} // namespace qb::js::web
