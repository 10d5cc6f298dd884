// Timers, idle callbacks, animation frames and microtasks: their order, nesting,
// clearing, and that none of them outlives its document or runs inside another script
// of its page.
#include "script_test_env.h"

#include "host/host.h"

namespace qb::test {

namespace {

using Timers = ScriptTest;

// The 10 ms timer is set first but has to run last, so the order comes from due times and not from
// registration alone.
TEST_F(Timers, MicrotasksFramesAndTimersInOrder)
{
  load("<body></body>");
  eval("var log = [];"
       "setTimeout(function () { log.push('t10') }, 10);"
       "setTimeout(function () { log.push('t0') }, 0);"
       "setTimeout(function (a, b) { log.push('t0b' + a + b) }, 0, 'x', 'y');"
       "queueMicrotask(function () { log.push('micro') });"
       "Promise.resolve().then(function () { log.push('promise') });"
       "requestAnimationFrame(function () { log.push('raf'); queueMicrotask(function () { log.push('raf-micro') }) });"
       "log.push('sync')");
  // No main loop has run yet, so the microtasks were drained as the evaluation ended, after its
  // synchronous code.
  EXPECT_EQ(eval("log.join(' ')"), "sync micro promise");
  // The frame is run by hand before the loop gets a turn, which puts "raf" and its microtask ahead
  // of the timers that are already due.
  EXPECT_EQ(qb_js_run_animation_frame(js), 1);
  ASSERT_TRUE(wait_for("log.length === 8"));
  EXPECT_EQ(eval("log.join(' ')"), "sync micro promise raf raf-micro t0 t0bxy t10");
}

// Wrong behaviour shows in n: the cleared timer would make it 100 and the string handler 50. Of
// the 70 extra arguments 64 reach the callback. Clearing an unknown id does nothing, and a call
// without a function returns 0.
TEST_F(Timers, IntervalsClearingAndArguments)
{
  load("<body></body>");
  EXPECT_EQ(eval("var n = 0, id = setInterval(function () { if (++n === 3) clearInterval(id) }, 1);"
                 "var args, many = []; for (var i = 0; i < 70; i++) many.push(i);"
                 "setTimeout.apply(null, [function () { args = arguments.length }, 0].concat(many));"
                 "var dropped = setTimeout(function () { n = 100 }, 1); clearTimeout(dropped); clearTimeout(9999);"
                 "var negative = false; setTimeout(function () { negative = true }, -1);"
                 "[setTimeout('n = 50', 0), setTimeout(), typeof queueMicrotask(42)].join()"),
            "0,0,undefined");
  ASSERT_TRUE(wait_for("n === 3 && args !== undefined && negative"));
  // Leaves time for further ticks, so that n staying at 3 proves the interval was cleared from
  // inside its own callback.
  run_main_loop(20);
  EXPECT_EQ(eval("[n, args].join()"), "3,64");
}

// From the sixth nested level on, a zero delay becomes 4 ms (HTML § timers).
TEST_F(Timers, DeeplyNestedZeroDelayTimersAreClamped)
{
  load("<body></body>");
  eval(
      "var stamps = []; function link() { stamps.push(performance.now()); if (stamps.length < 10) setTimeout(link, 0) }"
      "setTimeout(link, 0)");
  ASSERT_TRUE(wait_for("stamps.length === 10"));
  // stamps[4] is taken at the fifth level, so five clamped delays lie between it and stamps[9]: 5
  // times 4 ms is 20 ms, with 1 ms allowed for clock granularity.
  EXPECT_EQ(eval("stamps[9] - stamps[4] >= 4 * 5 - 1"), "true") << eval("stamps.join(' ')");
}

// Idle callbacks draw their ids from the same sequence as timers, hence timer + 1. A timeout of 0
// does not count as having timed out, so didTimeout is false and the full 50 ms remain.
TEST_F(Timers, IdleCallbacks)
{
  load("<body></body>");
  EXPECT_EQ(eval("var timer = setTimeout(function () {}, 1000), idle = requestIdleCallback(function (d) {"
                 "  window.deadline = [d.didTimeout, d.timeRemaining()].join() }, {timeout: 0});"
                 "var gone = requestIdleCallback(function () { window.ran = true }); cancelIdleCallback(gone);"
                 "clearTimeout(timer); idle === timer + 1"),
            "true");
  ASSERT_TRUE(wait_for("window.deadline !== undefined"));
  EXPECT_EQ(eval("deadline"), "false,50");
  // Gives the cancelled callback a chance to run if it was still queued.
  run_main_loop(80);
  EXPECT_EQ(eval("String(window.ran)"), "undefined");
}

TEST_F(Timers, AnimationFrames)
{
  load("<body></body>");
  EXPECT_EQ(qb_js_run_animation_frame(js), 0) << "nothing requested, nothing changed";
  // The first frame id is 1 although a timer was made just before, so frames are numbered apart
  // from timers and idle callbacks.
  EXPECT_EQ(eval("setTimeout(function () {}, 0); var log = [], stamps = [];"
                 "var first = requestAnimationFrame(function (t) { stamps.push(t);"
                 "  requestAnimationFrame(function () { log.push('next frame') }) });"
                 "requestAnimationFrame(function (t) { stamps.push(t); throw new Error('x') });"
                 "requestAnimationFrame(function (t) { stamps.push(t); log.push('after the error') });"
                 "var gone = requestAnimationFrame(function () { log.push('cancelled') }); cancelAnimationFrame(gone);"
                 "cancelAnimationFrame(12345); first"),
            "1");
  // Drops earlier lines so that the check below sees only what the frame logs.
  take_console();
  // One call runs the callbacks waiting at its start, all with the same timestamp. The one that
  // throws does not stop the one after it, and the one requested from inside a callback waits for
  // the next call.
  EXPECT_EQ(qb_js_run_animation_frame(js), 1);
  EXPECT_EQ(eval("log.join() + ' ' + (stamps[0] === stamps[2]) + ' ' + (stamps[0] <= performance.now())"),
            "after the error true true");
  EXPECT_EQ(take_console(), "JS error in requestAnimationFrame: Error: x");
  EXPECT_EQ(qb_js_run_animation_frame(js), 1);
  EXPECT_EQ(eval("log.join()"), "after the error,next frame");
  // Without callbacks the tick answers whether the document changed, and leaves that to
  // the tab.
  qb_js_consume_mutated(js);
  eval("document.body.textContent = 'changed'");
  EXPECT_EQ(qb_js_run_animation_frame(js), 1);
  // Still set after the tick, so the tick only looked at the flag and did not clear it.
  EXPECT_EQ(qb_js_consume_mutated(js), 1);
}

// Mend: a timer never runs while another script of its page is on the stack, even when
// that script lets the main loop run (its time-budget pump).
TEST_F(Timers, NeverInsideAnotherScriptOfThePage)
{
  load("<body></body>");
  // The timer is due long before the 300 ms busy loop ends, so a pump that dispatched it would
  // give "timer,script end".
  eval("var log = []; setTimeout(function () { log.push('timer') }, 0);"
       "var start = Date.now(); while (Date.now() - start < 300) {} log.push('script end')");
  ASSERT_TRUE(wait_for("log.length === 2"));
  EXPECT_EQ(eval("log.join()"), "script end,timer");
}

// Mend: timers, idle callbacks and frames of a page stop with its document and its host.
TEST_F(Timers, NothingOutlivesItsDocumentOrHost)
{
  // The first page leaves one of each kind of callback pending, and the second load replaces its
  // document in the same host.
  load("<body><script>setTimeout(function () { console.log('old timer') }, 20);"
       "setInterval(function () { console.log('old interval') }, 5);"
       "requestIdleCallback(function () { console.log('old idle') });"
       "requestAnimationFrame(function () { console.log('old frame') });</script></body>");
  load("<body><script>setTimeout(function () { console.log('new timer') }, 20)</script></body>");
  // Frames run only when asked for, so without this call a surviving old frame callback would go
  // unnoticed.
  qb_js_run_animation_frame(js);
  run_main_loop(100);
  EXPECT_EQ(take_console(), "new timer");

  auto keep = [](const char *line, void *self) { static_cast<Timers *>(self)->console.emplace_back(line); };
  // Made directly and not with new_host(), because the test frees this host itself and TearDown
  // would free it a second time.
  qb_js *closing = qb_js_new(keep, this, nullptr, nullptr, nullptr, nullptr);
  std::string html = "<body><script>setInterval(function () { console.log('closed') }, 1)</script></body>";
  qb_node *document = qb_html_parse(html.c_str(), static_cast<gssize>(html.size()));
  qb_js_run_scripts_in_doc(closing, document, "http://example.test/closing");
  qb_js_free(closing);
  qb_node_free(document);
  run_main_loop(30);
  EXPECT_EQ(take_console(), "");

  eval("setInterval(function () { console.log('halted') }, 1)");
  // Unlike the host above, this one stays allocated, and its timer table must end up empty rather
  // than merely silent.
  qb_js_halt(js);
  run_main_loop(30);
  EXPECT_EQ(take_console(), "");
  EXPECT_EQ(js->timers->size(), 0u);
}

// Every kept callback is traced: compacting collections at every few native calls move
// them while they wait.
TEST_F(Timers, CallbacksSurviveCompactingCollections)
{
  load("<body><p id=p>x</p></body>");
  qb::js::set_gc_stress(3);
  // Queues 20 timers, 20 frames and 20 listeners. Setting p to null drops the script's own
  // reference to the element, so its listeners have to be kept alive through the document.
  eval("var log = []; var p = document.getElementById('p');"
       "for (var i = 0; i < 20; i++) (function (i) {"
       "  setTimeout(function (tag) { log.push(tag + i) }, i % 3, 't');"
       "  requestAnimationFrame(function () { log.push('f' + i) });"
       "  p.addEventListener('e' + (i % 2), function () { log.push('l' + i) }, {once: i === 3}) })(i);"
       "p = null");
  // Forces a collection while all of the callbacks are still waiting.
  qb::js::collect_garbage(true);
  qb_js_run_animation_frame(js);
  // 20 timers and 20 frames make 40 entries; the listeners add theirs only after the event below.
  ASSERT_TRUE(wait_for("log.length === 40"));
  eval("document.getElementById('p').dispatchEvent(new Event('e1'))");
  // The setting takes no host, so it is switched off before later tests run.
  qb::js::set_gc_stress(0);
  // The odd values of i from 1 to 19 listen for "e1", which makes 10. The once listener, i = 3, is
  // among them and still runs for this first event.
  EXPECT_EQ(eval("log.filter(function (x) { return x[0] === 'l' }).length"), "10");
}

} // namespace

} // namespace qb::test
