// Event dispatch: the order of a page load's events, listeners across the capture,
// target and bubble passes, once, passive, signal, removal and addition during a
// dispatch, stopping, handlers (attribute, property, the window's), the event
// constructors and the script-side event targets.
#include "script_test_env.h"

#include "host/host.h"
#include "qb_box.h"
#include "qb_csp.h"

namespace qb::test {

namespace {

using Events = ScriptTest;

// The target sits inside mid, which sits inside outer, so an event fired at it passes each of them
// and the document on its way down.
constexpr const char *kTree = "<body><div id=outer><p id=mid><b id=target>x</b></p></div></body>";

TEST_F(Events, PageLoadFiresReadyStatesDomContentLoadedAndLoadInOrder)
{
  // The body attribute and the script's functions all use the global `log`. The attribute's code
  // runs at load, after the script has created the array.
  load("<body onload=\"log.push('body-attr')\"><script>var log = [];"
       "document.addEventListener('readystatechange', function () { log.push('rsc:' + document.readyState) });"
       "document.addEventListener('DOMContentLoaded', function () { log.push('dcl') });"
       "window.addEventListener('load', function () { log.push('load') });"
       "window.onload = function () { log.push('window.onload') };</script></body>");
  // The readystatechange listener is added while the page is still being parsed, so the first
  // state it sees is interactive. Both load handlers, the window's property and the body's
  // attribute, run before the load listener although that listener was registered first.
  EXPECT_EQ(eval("log.join(' ')"), "rsc:interactive dcl rsc:complete window.onload body-attr load");
  EXPECT_EQ(eval("document.readyState"), "complete");
}

// Mend: at the target, capture listeners run before the others (DOM standard order);
// each node reports its phase and itself as currentTarget.
TEST_F(Events, ListenersRunCaptureTargetThenBubble)
{
  load(kTree);
  // Each entry is the node's id, -c or -b for a capture or other listener, and the phase number,
  // with '!' added if currentTarget is the wrong node. The target's bubble listener is registered
  // first yet logs second. The outer div has just a capture listener, so it is missing on the way
  // up. After the dispatch the phase is 0 and currentTarget is null.
  EXPECT_EQ(eval("var log = [];"
                 "function on(id, capture) { var n = id === 'document' ? document : document.getElementById(id);"
                 "  n.addEventListener('ping', function (e) {"
                 "    log.push(id + (capture ? '-c' : '-b') + e.eventPhase + (e.currentTarget === n ? '' : '!')) },"
                 "  capture) }"
                 "on('target', false); on('target', true); on('mid', false); on('mid', true);"
                 "on('outer', true); on('document', true); on('document', false);"
                 "var e = new Event('ping', {bubbles: true});"
                 "document.getElementById('target').dispatchEvent(e);"
                 "log.join(' ') + ' | ' + e.eventPhase + ' ' + e.currentTarget"),
            "document-c1 outer-c1 mid-c1 target-c2 target-b2 mid-b3 document-b3 | 0 null");
  // A non-bubbling event still passes through the capture listeners of the ancestors.
  EXPECT_EQ(eval("log = []; document.getElementById('target').dispatchEvent(new Event('ping')); log.join(' ')"),
            "document-c1 outer-c1 mid-c1 target-c2 target-b2");
}

// The variables `t` and `log` are globals that outlive one eval, and listeners stay registered as
// well. Each part therefore uses an event type of its own and empties the log first.
TEST_F(Events, RegistrationsDuringADispatchAndOnce)
{
  load(kTree);
  // In the first dispatch, `first` removes `second` before its turn and adds `late`, which has to
  // wait for the next dispatch. In the second one `late` runs once, because adding it again while
  // it is registered changes nothing.
  EXPECT_EQ(eval("var t = document.getElementById('target'), log = [];"
                 "function late() { log.push('late') }"
                 "function second() { log.push('second') }"
                 "t.addEventListener('x', function () { log.push('first'); t.removeEventListener('x', second);"
                 "  t.addEventListener('x', late) });"
                 "t.addEventListener('x', second);"
                 "t.dispatchEvent(new Event('x')); log.push('|'); t.dispatchEvent(new Event('x'));"
                 "log.join(' ')"),
            "first | first late");
  // A once listener is gone before its call: a dispatch from inside it does not run it.
  EXPECT_EQ(eval("log = []; var depth = 0;"
                 "t.addEventListener('o', function () { log.push('once' + depth);"
                 "  if (depth++ === 0) t.dispatchEvent(new Event('o')) }, {once: true});"
                 "t.dispatchEvent(new Event('o')); t.dispatchEvent(new Event('o')); log.join(' ')"),
            "once0");
  // One registration per (type, callback, capture); removal matches the capture flag.
  EXPECT_EQ(eval("log = []; function f(e) { log.push(e.eventPhase) }"
                 "t.addEventListener('d', f); t.addEventListener('d', f); t.addEventListener('d', f, true);"
                 "t.dispatchEvent(new Event('d')); t.removeEventListener('d', f);"
                 "t.dispatchEvent(new Event('d')); log.join(' ')"),
            "2 2 2");
  // The window and the document are one target.
  EXPECT_EQ(eval("log = []; function w() { log.push('w') }"
                 "window.addEventListener('wd', w); document.dispatchEvent(new Event('wd'));"
                 "document.removeEventListener('wd', w); window.dispatchEvent(new Event('wd')); log.join(' ')"),
            "w");
}

TEST_F(Events, TheThirdArgumentOfAddEventListener)
{
  load(kTree);
  struct Case {
    const char *options;
    // Phase 1 means the listener was registered for capture, 3 that it was registered for the
    // bubble pass.
    const char *phase; // the phase the listener on the document runs in
  };
  // A value that is not an object counts by its truthiness, so 1 and a non-empty string mean
  // capture while '', null and NaN do not. An object counts by its capture member, again by
  // truthiness: 2 means capture, while 0 or a missing member does not.
  const Case cases[] = {
      {"true", "1"},         {"false", "3"},        {"1", "1"},         {"'AAAA'", "1"},
      {"''", "3"},           {"null", "3"},         {"NaN", "3"},       {"{}", "3"},
      {"{capture: 2}", "1"}, {"{capture: 0}", "3"}, {"undefined", "3"},
  };
  for (const Case &c : cases) {
    // The listener sits on the document and the event is fired at a descendant, because at the
    // target itself the phase would be 2 for both kinds. Every row declares a new function `h`, so
    // a listener left behind by one row could no longer be removed by the next and would go on
    // writing to `phase`.
    std::string script = std::string("var phase = 'none'; function h(e) { phase = String(e.eventPhase) }"
                                     "document.addEventListener('c', h, ") +
                         c.options +
                         ");"
                         "document.getElementById('target').dispatchEvent(new Event('c', {bubbles: true}));"
                         "document.removeEventListener('c', h, " +
                         c.options + "); phase";
    EXPECT_EQ(eval(script), c.phase) << c.options;
  }
  // A registration that survived its removal would set `phase` to 1 or 3 here.
  EXPECT_EQ(eval("phase = 'none'; document.getElementById('target').dispatchEvent(new Event('c', {bubbles: true}));"
                 "phase"),
            "none")
      << "every registration above was removed with the same options";
}

// The parts use the types s, i and r, since listeners of earlier parts stay registered. In the
// last part the target's listener stops the first dispatch while the log is empty. On the second
// dispatch the log already holds one entry, so the event goes on to mid, which gives "t t mid".
TEST_F(Events, StoppingPropagation)
{
  load(kTree);
  // The capture listener on mid runs on the way down, so stopping there keeps the event from
  // reaching its own target.
  EXPECT_EQ(eval("var t = document.getElementById('target'), m = document.getElementById('mid'), log = [];"
                 "m.addEventListener('s', function (e) { log.push('mid-capture'); e.stopPropagation() }, true);"
                 "t.addEventListener('s', function () { log.push('target') });"
                 "t.dispatchEvent(new Event('s', {bubbles: true})); log.join(' ')"),
            "mid-capture");
  // stopImmediatePropagation skips the target's second listener as well as the bubble listener on
  // mid, so one entry is logged.
  EXPECT_EQ(eval("log = [];"
                 "t.addEventListener('i', function (e) { log.push('1'); e.stopImmediatePropagation() });"
                 "t.addEventListener('i', function () { log.push('2') });"
                 "m.addEventListener('i', function () { log.push('mid') });"
                 "var e = new Event('i', {bubbles: true}); t.dispatchEvent(e);"
                 "log.join(' ') + ' ' + e._propagation_stopped"),
            "1 false")
      << "the stop flags are clear again after the dispatch";
  // The event can be dispatched again in full.
  EXPECT_EQ(eval("log = []; m.addEventListener('r', function () { log.push('mid') });"
                 "var again = new Event('r', {bubbles: true});"
                 "t.addEventListener('r', function (e) { if (log.length === 0) e.stopPropagation(); log.push('t') });"
                 "t.dispatchEvent(again); t.dispatchEvent(again); log.join(' ')"),
            "t t mid");
}

// Returning false cancels the event from a handler, be it attribute or property, but has no effect
// from a function given to addEventListener.
TEST_F(Events, HandlersCancelListenersDoNot)
{
  load("<body><a id=link href=#x onclick=\"log.push('attr'); return false\">x</a></body>");
  // The attribute and the property are separate handlers here: setting onclick does not replace
  // the attribute's code, and both run before the listener. The attribute's false cancels the
  // event, so defaultPrevented is true and dispatchEvent returns false.
  EXPECT_EQ(eval("var log = [], a = document.getElementById('link');"
                 "a.onclick = function () { log.push('prop') };"
                 "a.addEventListener('click', function () { log.push('listener'); return false });"
                 "var e = new MouseEvent('click', {bubbles: true, cancelable: true});"
                 "var r = a.dispatchEvent(e); log.join(' ') + ' ' + e.defaultPrevented + ' ' + r"),
            "attr prop listener true false");
  // With the attribute gone, the listener is the one function left that returns false, and the
  // event stays uncancelled.
  EXPECT_EQ(eval("a.removeAttribute('onclick'); log = [];"
                 "var e2 = new MouseEvent('click', {cancelable: true}); a.dispatchEvent(e2);"
                 "log.join(' ') + ' ' + e2.defaultPrevented"),
            "prop listener false");
  // A handler that throws is reported; the next one still runs.
  EXPECT_EQ(eval("a.onclick = function () { throw new Error('boom') }; log = [];"
                 "a.dispatchEvent(new Event('click')); log.join(' ')"),
            "listener");
  // The exception does not reach the script that called dispatchEvent. It becomes a console line
  // that names the handler.
  EXPECT_NE(take_console().find("JS error in onclick: Error: boom"), std::string::npos);
}

TEST_F(Events, InlineHandlersFollowThePagePolicy)
{
  // The policy is in place before the page loads. It allows scripts from the page's own origin and
  // has no 'unsafe-inline', so the onclick attribute must not run.
  qb_csp *policy = qb_csp_parse("script-src 'self'");
  qb_js_set_csp(js, policy);
  load("<body><button id=b onclick=\"window.ran = true\">x</button></body>");
  // Lines logged during the load are dropped, because the check below compares the console's whole
  // text.
  take_console();
  // The refused handler leaves window.ran unset, and String makes that visible as "undefined".
  EXPECT_EQ(eval("document.getElementById('b').dispatchEvent(new Event('click')); String(window.ran)"), "undefined");
  EXPECT_EQ(take_console(), "CSP blocked: inline event handler onclick");
  // The page gives up the policy before it is freed. Keep this order, so that js is not left with
  // a policy that no longer exists.
  qb_js_set_csp(js, nullptr);
  qb_csp_free(policy);
}

TEST_F(Events, PassiveListenersCannotCancelAndSignalsRemoveListeners)
{
  load(kTree);
  // The event is cancelable, so it is the passive flag alone that makes preventDefault do nothing
  // and lets dispatchEvent return true.
  EXPECT_EQ(eval("var t = document.getElementById('target');"
                 "t.addEventListener('p', function (e) { e.preventDefault() }, {passive: true});"
                 "var e = new Event('p', {cancelable: true}); t.dispatchEvent(e) + ' ' + e.defaultPrevented"),
            "true false");
  // The first dispatch sets n to 1, and the abort then removes that listener. The second
  // registration adds 10 instead of 1 to tell the two apart: had it been accepted with the aborted
  // signal, n would end at 11.
  EXPECT_EQ(eval("var n = 0, c = new AbortController();"
                 "t.addEventListener('a', function () { n++ }, {signal: c.signal});"
                 "t.dispatchEvent(new Event('a')); c.abort(); t.dispatchEvent(new Event('a'));"
                 "t.addEventListener('a', function () { n += 10 }, {signal: c.signal});"
                 "t.dispatchEvent(new Event('a')); n"),
            "1")
      << "an aborted signal stops its listener and registers nothing more";
}

TEST_F(Events, ConstructedEvents)
{
  load(kTree);
  struct Case {
    const char *expression;
    const char *value;
  };
  // join() writes null and undefined as empty text, which explains the trailing commas. A `target`
  // given to the constructor is ignored, clientX 10.7 becomes 10, and `which` follows keyCode. A
  // second initEvent without flags sets both back to false. The last row adds the phase constants
  // 2 and 3.
  const Case cases[] = {
      {"var e = new Event('t'); [e.type, e.bubbles, e.cancelable, e.isTrusted, e.eventPhase].join()",
       "t,false,false,false,0"},
      {"var e = new Event('t', {detail: 5, bubbles: 1, target: 3}); [e.detail, e.bubbles, e.target].join()", "5,true,"},
      {"new Event().type + '|' + new Event({toString() { return 'z' }}).type", "|z"},
      {"var m = new MouseEvent('click', {clientX: 10.7, buttons: 1, shiftKey: 1}); [m.clientX, m.pageX, m.buttons,"
       " m.shiftKey, m.relatedTarget].join()",
       "10,10,1,true,"},
      {"var k = new KeyboardEvent('keydown', {keyCode: 13, key: 'Enter'}); [k.which, k.charCode, k.key, k.code].join()",
       "13,0,Enter,"},
      {"String(new CustomEvent('c').detail) + String(new CustomEvent('c', {}).detail)", "nullnull"},
      {"var w = new WheelEvent('wheel', {deltaY: 2.5}); w.deltaY + w.deltaMode", "2.5"},
      {"Array.isArray(new TouchEvent('touchstart').touches)", "true"},
      {"var e = new Event('t'); e.preventDefault(); e.defaultPrevented", "false"},
      {"var e = document.createEvent('Event'); e.initEvent('y', true, true); e.initEvent('y');"
       " [e.type, e.bubbles, e.cancelable].join()",
       "y,false,false"},
      {"var c = document.createEvent('CustomEvent'); c.initCustomEvent('q', true, false, 7); c.detail", "7"},
      {"new Event('t') instanceof Event", "false"},
      {"PointerEvent === MouseEvent && UIEvent !== Event", "true"},
      {"var d = {}; new DragEvent('drop', {dataTransfer: d}).dataTransfer === d", "true"},
      {"Event.AT_TARGET + Event.prototype.BUBBLING_PHASE", "5"},
  };
  // All rows share one page, and they declare their names with var so that a later row can declare
  // `e` again.
  for (const Case &c : cases)
    EXPECT_EQ(eval(c.expression), c.value) << c.expression;
}

// Two kinds of target treat duplicates differently. On `bus` the second registration of `f` is
// ignored, so each dispatch logs it once. On `screen` both copies of `g` are kept: the first
// firing logs on, g, g, last, although the first `g` already removed both, and the second logs on,
// last. A plain object with a type can be dispatched there, while the number 5 gives false.
TEST_F(Events, ScriptSideTargets)
{
  load(kTree);
  // Objects of EventTarget and its subclasses keep a registry of their own.
  EXPECT_EQ(eval("class Bus extends EventTarget {}"
                 "var bus = new Bus(), log = [];"
                 "function f(e) { log.push(e.type + (e.target === bus)) }"
                 "bus.addEventListener('m', f); bus.addEventListener('m', f);"
                 "bus.addEventListener('m', function () { log.push('once') }, {once: true});"
                 "bus.dispatchEvent(new Event('m')); bus.dispatchEvent(new Event('m'));"
                 "(bus instanceof Bus) + ' ' + log.join(' ')"),
            "true mtrue once mtrue");
  // Plain listener holders: duplicates are kept and removed together; the handler
  // property runs first; removal during a firing spares the rest of it.
  EXPECT_EQ(eval("log = []; function g() { log.push('g'); screen.removeEventListener('change', g) }"
                 "screen.onchange = function () { log.push('on') };"
                 "screen.addEventListener('change', g); screen.addEventListener('change', g);"
                 "screen.addEventListener('change', function () { log.push('last') });"
                 "var r = screen.dispatchEvent({type: 'change'});"
                 "screen.dispatchEvent({type: 'change'});"
                 "r + ' ' + screen.dispatchEvent(5) + ' ' + log.join(' ')"),
            "true false on g g last on last");
}

// Script can walk from any node of a tree out of the document to all others, so a
// listener on a node whose own wrapper nothing holds lives as long as any wrapper of its
// tree, and the tree goes when none is left.
TEST_F(Events, ListenersOfADetachedTreeLiveWithItsWrappers)
{
  load("<body></body>");
  // The child is created inside a function, so once that returns no script variable refers to it.
  // The global `root` keeps the tree reachable.
  eval("var root = document.createElement('div'), hits = 0;"
       "(function () { var child = document.createElement('span'); root.appendChild(child);"
       "  child.addEventListener('x', function () { hits++ }) })()");
  // A listener that depended on the child's own wrapper would be lost in these collections.
  qb::js::collect_garbage(true);
  qb::js::collect_garbage(true);
  // Reaching the child again through firstChild must find the listener still registered, so hits
  // goes from 0 to 1.
  EXPECT_EQ(eval("document.body.appendChild(root); root.firstChild.dispatchEvent(new Event('x')); hits"), "1");
  // This clears the last script variable that refers to the tree. Removing the div from the body
  // comes first, as otherwise the document would still hold it.
  EXPECT_EQ(eval("root.remove(); root = null; 'dropped'"), "dropped");
  // The collection has to come before the count below, since the tree must stay as long as a
  // wrapper of it is alive.
  qb::js::collect_garbage(true);
  qb_box *tree = qb_box_alloc(QB_BOX_BLOCK);
  qb_js_set_layout_root(js, nullptr);
  qb_js_set_layout_root(js, tree);
  EXPECT_EQ(js->script_owned.size(), 0u) << "nothing holds the tree any more";
  // The test allocated this box and frees it itself, so it is first taken away from the page.
  qb_js_set_layout_root(js, nullptr);
  qb_box_free(tree);
}

// Delivery is asynchronous: 'sent' is logged before either receiver runs, although postMessage was
// called first. The onmessage handler then runs before the listener, which was registered earlier.
TEST_F(Events, PostMessageReachesTheWindowLater)
{
  load("<body><script>var got = [];"
       "window.addEventListener('message', function (e) { got.push('listener:' + e.data + (e.source === window)) });"
       "window.onmessage = function (e) { got.push('handler:' + e.data) };"
       "postMessage('hi', '*'); got.push('sent');</script></body>",
       "https://example.test/");
  // The message is delivered from the main loop, so the loop has to run before the log is read.
  run_main_loop(50);
  EXPECT_EQ(eval("got.join(' ')"), "sent handler:hi listener:hitrue");
}

} // namespace

} // namespace qb::test
