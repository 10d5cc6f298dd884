// The window's input as DOM events: the fields of each kind, cancelling, the guards of
// a halted page and of a drag session from another page, focus moves, the scroll
// position, and the clipboard gate on a recent user gesture.
#include "script_test_env.h"

#include "host/host.h"

namespace qb::test {

namespace {

class InputEvents : public ScriptTest {
protected:
  void SetUp() override
  {
    ScriptTest::SetUp();
    load("<body><div id=box><a id=link href='#x'>link</a><input id=field></div></body>");
    target = qb_node_find_by_id(js->document, "link");
    field = qb_node_find_by_id(js->document, "field");
    box = qb_node_find_by_id(js->document, "box");
    ASSERT_NE(target, nullptr);
  }
  qb_node *target = nullptr, *field = nullptr, *box = nullptr;
};

// The fields every mouse-family event carries, by type.
TEST_F(InputEvents, MouseAndPointerEvents)
{
  EXPECT_EQ(eval("var seen = {};"
                 "['click', 'dblclick', 'mousedown', 'mouseenter', 'pointermove', 'pointerdown'].forEach(function (t) {"
                 "  document.getElementById('link').addEventListener(t, function (e) { seen[t] = e }) }); 'ok'"),
            "ok");
  int prevented = -1;
  for (const char *type : {"click", "dblclick", "mousedown", "mouseenter", "pointermove"})
    EXPECT_EQ(qb_js_dispatch_mouse_event(js, target, type, 0, 0, 1, 5.5, 6, 105.5, 206, 0, 0, 0, box, &prevented), 1)
        << type;
  qb_js_dispatch_mouse_event(js, target, "pointerdown", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
  struct Case {
    const char *expression;
    const char *value;
  };
  const Case cases[] = {
      {"[seen.click.detail, seen.dblclick.detail, seen.mousedown.detail].join()", "1,2,0"},
      {"var c = seen.click; [c.clientX, c.x, c.screenX, c.offsetX, c.pageX, c.pageY, c.shiftKey, c.ctrlKey].join()",
       "5.5,5.5,5.5,5.5,105.5,206,true,false"},
      {"seen.click.relatedTarget === document.getElementById('box') && seen.click.isTrusted", "true"},
      {"[seen.click.bubbles, seen.click.cancelable, seen.mouseenter.bubbles, seen.mouseenter.cancelable].join()",
       "true,true,false,false"},
      {"var p = seen.pointermove; [p.pointerId, p.pointerType, p.isPrimary, p.pressure, p.width].join()",
       "1,mouse,true,0,1"},
      {"seen.pointerdown.pressure + ' ' + ('pointerId' in seen.click)", "0.5 false"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(eval(c.expression), c.value) << c.expression;
}

// preventDefault of a click is what tells the window to skip following the link.
TEST_F(InputEvents, CancellingReachesTheWindow)
{
  int prevented = -1;
  EXPECT_EQ(qb_js_dispatch_mouse_event(js, target, "click", 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, nullptr, &prevented), 0)
      << "no handler reached";
  EXPECT_EQ(prevented, 0);
  eval("document.body.addEventListener('click', function (e) { e.preventDefault() })");
  EXPECT_EQ(qb_js_dispatch_mouse_event(js, target, "click", 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, nullptr, &prevented), 1);
  EXPECT_EQ(prevented, 1);
  EXPECT_EQ(qb_js_dispatch_key_event(js, field, "keydown", "Enter", "Enter", 13, 0, 1, 0, 0, &prevented), 0);
  EXPECT_EQ(prevented, 0);
  eval("document.getElementById('field').onkeydown = function (e) {"
       "  window.key = [e.key, e.code, e.keyCode, e.which, e.ctrlKey, e.repeat].join(); return false }");
  EXPECT_EQ(qb_js_dispatch_key_event(js, field, "keydown", "Enter", nullptr, 13, 0, 1, 0, 0, &prevented), 1);
  EXPECT_EQ(prevented, 1);
  EXPECT_EQ(eval("key"), "Enter,,13,13,true,false");
  eval("document.addEventListener('wheel', function (e) {"
       "  window.wheel = [e.deltaX, e.deltaY, e.deltaZ, e.deltaMode, e.clientY].join(); e.preventDefault() })");
  EXPECT_EQ(qb_js_dispatch_wheel_event(js, box, 0, 0, 0, 0, 1, 2, 3, 4, 0, 120, &prevented), 1);
  EXPECT_EQ(prevented, 1);
  EXPECT_EQ(eval("wheel"), "0,120,0,0,2");
  eval("document.addEventListener('invalid', function (e) { window.invalid = e.bubbles }, true)");
  qb_js_dispatch_event(js, field, "invalid", nullptr);
  EXPECT_EQ(eval("invalid"), "false");
}

TEST_F(InputEvents, NothingIsDispatchedToAPageThatMayNotRunScript)
{
  eval("document.addEventListener('click', function (e) { e.preventDefault() })");
  int prevented = -1;
  EXPECT_EQ(qb_js_dispatch_mouse_event(nullptr, target, "click", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &prevented), 0);
  EXPECT_EQ(prevented, 0);
  js->in_pump = 1;
  prevented = -1;
  EXPECT_EQ(qb_js_dispatch_event(js, target, "click", &prevented), 0);
  EXPECT_EQ(prevented, 0);
  js->in_pump = 0;
  qb_js_halt(js);
  prevented = -1;
  EXPECT_EQ(qb_js_dispatch_key_event(js, target, "keydown", "a", "KeyA", 65, 0, 0, 0, 0, &prevented), 0);
  EXPECT_EQ(prevented, 0);
}

TEST_F(InputEvents, DragSessionsCarryOneDataTransfer)
{
  qb_js_drag_session *session = qb_js_drag_session_new(js);
  ASSERT_NE(session, nullptr);
  qb_js_drag_session_set_data(session, "Text/Plain", "hello");
  eval("var got = []; document.addEventListener('dragover', function (e) {"
       "  got.push(e.cancelable, e.dataTransfer.getData('text/plain'), e.dataTransfer.types.join()); "
       "e.preventDefault() });"
       "document.addEventListener('dragleave', function (e) { got.push(e.bubbles, e.cancelable) })");
  int prevented = -1;
  EXPECT_EQ(qb_js_dispatch_drag_event(js, session, box, "dragover", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &prevented),
            1);
  EXPECT_EQ(prevented, 1) << "cancelling dragover accepts the drop";
  qb_js_dispatch_drag_event(js, session, box, "dragleave", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &prevented);
  EXPECT_EQ(eval("got.join()"), "true,hello,text/plain,true,false");
  // A session of another page is refused.
  qb_js *other = new_host();
  qb_js_drag_session *foreign = qb_js_drag_session_new(other);
  EXPECT_EQ(qb_js_dispatch_drag_event(js, foreign, box, "dragover", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &prevented),
            0);
  qb_js_drag_session_free(foreign);
  qb_js_drag_session_free(session);
}

// Mend: focus and blur neither bubble nor can be cancelled; focusin and focusout bubble.
TEST_F(InputEvents, FocusMovesWithTheUiEventsSequence)
{
  eval("var log = []; ['focus', 'blur', 'focusin', 'focusout'].forEach(function (t) {"
       "  document.addEventListener(t, function (e) {"
       "    log.push(t + ':' + e.target.id + ':' + e.eventPhase + (e.bubbles ? 'b' : '') + (e.cancelable ? 'c' : '') +"
       "      ':' + (e.relatedTarget ? e.relatedTarget.id : '-')) }, true);"
       "  document.addEventListener(t, function (e) { log.push(t + '@document') }) })");
  qb_js_set_focus(js, field);
  qb_js_set_focus(js, target);
  qb_js_set_focus(js, target);
  EXPECT_EQ(qb_js_focused_node(js), target);
  EXPECT_EQ(eval("log.join(' ')"), "focus:field:1:- focusin:field:1b:- focusin@document "
                                   "blur:field:1:link focusout:field:1b:link focusout@document "
                                   "focus:link:1:field focusin:link:1b:field focusin@document");
  EXPECT_EQ(qb_js_consume_mutated(js), 1);
  qb_js_set_focused_node(js, nullptr);
  EXPECT_EQ(qb_js_focused_node(js), nullptr);
  EXPECT_EQ(eval("log.length"), "9") << "no events without a focus move";
  // A focused element removed by script leaves the focus empty.
  qb_js_set_focused_node(js, field);
  eval("document.getElementById('box').remove()");
  EXPECT_EQ(qb_js_focused_node(js), nullptr);
}

// Mend: scrollX and scrollY follow the window's scrolling, with one scroll event per frame.
TEST_F(InputEvents, ScrollPositionFollowsTheWindow)
{
  eval("var scrolls = 0; window.addEventListener('scroll', function () { scrolls++ })");
  qb_js_set_scroll_position(js, 0, 120);
  qb_js_set_scroll_position(js, 10, 340);
  EXPECT_EQ(eval("[scrollX, scrollY, pageXOffset, pageYOffset, scrolls].join()"), "10,340,10,340,0");
  qb_js_run_animation_frame(js);
  qb_js_run_animation_frame(js);
  EXPECT_EQ(eval("scrolls"), "1");
  // Without a window to move, scrollTo and scrollBy only record the position.
  EXPECT_EQ(eval("scrollTo(10, 20); scrollBy(5); [scrollX, scrollY].join() + ' ' +"
                 "(scrollTo({top: 7}), [scrollX, scrollY].join()) + ' ' + (scroll === scrollTo)"),
            "15,20 15,7 true");
}

int g_clipboard_answer = 1;
std::string g_clipboard;

int write_clipboard(const char *text, void *)
{
  if (g_clipboard_answer)
    g_clipboard = text;
  return g_clipboard_answer;
}

// Mend: the clipboard takes text only after a recent trusted gesture, in a tab that
// lets it (the callback answers 0 for a tab the user is not in).
TEST_F(InputEvents, ClipboardWritesNeedARecentUserGesture)
{
  qb_js_set_clipboard_write_cb(js, write_clipboard, nullptr);
  g_clipboard.clear();
  eval("var result = []; function copy(text) { navigator.clipboard.writeText(text).then("
       "  function () { result.push('ok:' + text) }, function (e) { result.push(e.message.split(':')[0]) }) }"
       "copy('script alone');"
       "document.addEventListener('click', function () { copy('from a click') })");
  EXPECT_EQ(eval("result.join()"), "NotAllowedError");
  qb_js_dispatch_mouse_event(js, target, "click", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(g_clipboard, "from a click");
  EXPECT_EQ(eval("result.join()"), "NotAllowedError,ok:from a click");
  // A script-made click is no gesture, and a tab the user is not in refuses.
  g_clipboard_answer = 0;
  qb_js_dispatch_mouse_event(js, target, "click", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(eval("result.join()"), "NotAllowedError,ok:from a click,NotAllowedError");
  g_clipboard_answer = 1;
  js->last_activation = 0;
  eval("document.getElementById('link').dispatchEvent(new MouseEvent('click', {bubbles: true}))");
  EXPECT_EQ(eval("result.join()"), "NotAllowedError,ok:from a click,NotAllowedError,NotAllowedError");
}

TEST_F(InputEvents, HashChangeAtTheWindow)
{
  eval("var h; window.onhashchange = function (e) { h = [e.oldURL, e.newURL, e.bubbles].join() }");
  qb_js_dispatch_hashchange(js, "http://example.test/page.html", "http://example.test/page.html#b");
  EXPECT_EQ(eval("h"), "http://example.test/page.html,http://example.test/page.html#b,false");
}

} // namespace

} // namespace qb::test
