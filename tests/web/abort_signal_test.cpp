// AbortController and AbortSignal: abort once with a reason, the static signals
// (abort, timeout, any), and the "abort" events they fire.
#include "web_test_env.h"

namespace qb::test {
namespace {

// Runs small scripts in a blank page and compares what they return with the expected text. The
// tables pair a script with its result, so one row covers a whole sequence of aborts and events.
// The last test works on the script host itself, replacing it while a timer is pending.
class AbortSignals : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page("about:blank");
  }
};

TEST_F(AbortSignals, ControllerAbortsOnce)
{
  // In the first row onabort adds 1 and the listener adds 10, or 100 for a wrong type or target,
  // so 11 means both ran once although abort was called twice. The reason 0 is falsy and must
  // still be kept.
  expect_table({
      {"const c = new AbortController(); const s = c.signal; let n = 0; s.onabort = () => n++;"
       "s.addEventListener('abort', e => n += e.type === 'abort' && e.target === s ? 10 : 100);"
       "c.abort(1); c.abort(2); return [s === c.signal, s.aborted, s.reason, n, s instanceof AbortSignal].join()",
       "true,true,1,11,true"},
      {"const c = new AbortController(); c.abort(); const r = c.signal.reason;"
       "return [r.name, r.message].join()",
       "AbortError,The operation was aborted."},
      {"const c = new AbortController(); c.signal.throwIfAborted(); c.abort('x');"
       "try { c.signal.throwIfAborted(); } catch (e) { return e }",
       "x"},
      {"const s = AbortSignal.abort(0); return [s.aborted, s.reason].join()", "true,0"},
      {"try { new AbortSignal(); } catch (e) { return e.name }", "TypeError"},
  });
}

TEST_F(AbortSignals, AnyFollowsTheFirstSource)
{
  // The first abort fixes the reason: a's later one changes neither it nor the count. A source
  // that is already aborted wins even when it stands second in the list.
  expect_table({
      {"const a = new AbortController(), b = new AbortController();"
       "const s = AbortSignal.any([a.signal, b.signal]); let n = 0; s.onabort = () => n++;"
       "b.abort('b'); a.abort('a'); return [s.aborted, s.reason, n].join()",
       "true,b,1"},
      {"const a = AbortSignal.abort('early'); const b = new AbortController();"
       "const s = AbortSignal.any([b.signal, a]); b.abort('late'); return [s.aborted, s.reason].join()",
       "true,early"},
      {"const a = new AbortController(); const inner = AbortSignal.any([a.signal]);"
       "const outer = AbortSignal.any([inner]); a.abort('r'); return [inner.reason, outer.reason].join()",
       "r,r"},
      {"return AbortSignal.any([]).aborted", "false"},
      {"try { AbortSignal.any([{aborted: true}]); } catch (e) { return e.name }", "TypeError"},
  });
}

TEST_F(AbortSignals, TimeoutAbortsWithATimeoutError)
{
  // A negative or NaN delay must still abort later, not inside timeout(): the handler is attached
  // afterwards, and an event fired earlier would leave the promise waiting for ever.
  expect_table({
      {"const s = AbortSignal.timeout(-5); const aborted = s.aborted;"
       "await new Promise(r => s.onabort = r); return [aborted, s.reason.name].join()",
       "false,TimeoutError"},
      {"const s = AbortSignal.timeout(NaN); await new Promise(r => s.addEventListener('abort', r));"
       "return s.reason.message",
       "The operation timed out."},
  });
}

// A page that ends with a long timeout pending: the timer goes with it.
TEST_F(AbortSignals, PendingTimeoutEndsWithThePage)
{
  EXPECT_EQ(eval("globalThis.s = AbortSignal.timeout(20); s.onabort = () => {}; 'set'"), "set");
  qb_js_free(js);
  js = nullptr;
  js = new_host();
  // Running the loop after the old host is freed gives a timer left behind the chance to fire.
  run_main_loop(60);
}

} // namespace
} // namespace qb::test
