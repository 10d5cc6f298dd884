// MessageChannel ports deliver structured copies in later tasks; BroadcastChannel and
// Notification exist without reaching anything.
#include "web_test_env.h"

namespace qb::test {
namespace {

// Fixture with a blank page; the messaging objects under test need no server and no document
// content.
class Messaging : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page("about:blank");
  }
};

TEST_F(Messaging, PortsDeliverCopiesInOrder)
{
  // The leading 0 shows that postMessage() runs no handler itself. The waiting listener is added
  // last, so "h2true" and "l2" are noted before it resolves. In the third row, close() also drops
  // the message posted before it; the message on the second channel serves as a marker, arriving
  // after any delivery on the first would have happened. A function cannot be cloned, and that
  // error is thrown directly at the caller.
  expect_table({
      {"const {port1, port2} = new MessageChannel(); const seen = [];"
       "port2.onmessage = e => seen.push('h' + e.data.n + (e.target === port2));"
       "port2.addEventListener('message', e => seen.push('l' + e.data.n));"
       "const obj = {n: 1}; port1.postMessage(obj); port1.postMessage({n: 2}); const sync = seen.length;"
       "await new Promise(r => port2.addEventListener('message', e => e.data.n === 2 && r()));"
       "return [sync, seen.join(' ')].join('|')",
       "0|h1true l1 h2true l2"},
      {"const c = new MessageChannel(); const o = {a: [1]};"
       "const got = await new Promise(r => { c.port1.onmessage = r; c.port2.postMessage(o); });"
       "return [got.data !== o, got.data.a[0], got.origin, got.ports.length].join()",
       "true,1,,0"},
      {"const c = new MessageChannel(); let n = 0; c.port2.onmessage = () => n++; c.port1.postMessage(1);"
       "c.port2.close(); c.port1.postMessage(2); const d = new MessageChannel();"
       "await new Promise(r => { d.port2.onmessage = r; d.port1.postMessage(0); }); return n",
       "0"},
      {"const c = new MessageChannel(); try { c.port1.postMessage(() => 1); } catch (e) { return e.message }",
       "DataCloneError: value could not be cloned."},
  });
}

TEST_F(Messaging, BroadcastChannelAndNotification)
{
  // A closed channel keeps its name but refuses to post. Each close() of a notification calls
  // onclose, so two calls count 2, and asking for permission resolves to "denied" without changing
  // anything.
  expect_table({
      {"const b = new BroadcastChannel('n'); b.postMessage({x: 1}); b.close();"
       "try { b.postMessage(1); } catch (e) { return b.name + ': ' + e.message }",
       "n: InvalidStateError: the channel is closed"},
      {"const n = new Notification('t', {body: 'b'}); let closed = 0; n.onclose = () => closed++;"
       "n.close(); n.close(); return [n.title, n.body, closed, Notification.permission,"
       " await Notification.requestPermission()].join()",
       "t,b,2,denied,denied"},
  });
}

} // namespace
} // namespace qb::test
