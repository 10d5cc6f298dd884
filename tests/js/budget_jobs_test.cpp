// The time budget of page scripts, the bounded promise-job drain and the reports of
// unhandled rejections.
#include "script_test_env.h"

#include "host/host.h"
#include "qb_config.h"

namespace qb::test {

namespace {

using Budget = ScriptTest;

TEST_F(Budget, EndlessLoopStopsAtTheBudgetAndThePageStaysUsable)
{
  qb_config_mut()->js_eval_budget_ms = 200;
  gint64 start = g_get_monotonic_time();
  EXPECT_EQ(eval("var spins = 0; try { while (true) { spins++; } } catch (e) { 'caught' }"),
            "error: stopped: the script ran past its time budget");
  gint64 elapsed = g_get_monotonic_time() - start;
  EXPECT_GE(elapsed, 190000);
  EXPECT_LT(elapsed, 2 * G_USEC_PER_SEC);
  EXPECT_EQ(eval("spins > 0"), "true");
  EXPECT_EQ(qb_js_is_halted(js), 0);
}

TEST_F(Budget, ScriptOfALoadedPageIsStoppedAndReported)
{
  qb_config_mut()->js_eval_budget_ms = 150;
  load("<script>while(true){}</script><script>console.log('next script runs')</script>");
  std::string lines = take_console();
  EXPECT_NE(lines.find("JS error in http://example.test/page.html: stopped: the script ran past its time budget"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("next script runs"), std::string::npos) << lines;
}

// A nested entry never lends the outer script more time, and both deadlines are back
// to none once the outermost entry ends.
TEST_F(Budget, NestedEntryKeepsTheEarlierDeadline)
{
  qb_config_mut()->js_eval_budget_ms = 60000;
  {
    qb::js::BudgetScope outer(js);
    gint64 outer_soft = js->soft_deadline;
    EXPECT_GT(js->hard_deadline, 0);
    js->soft_deadline = g_get_monotonic_time() + 1000; // the outer script is almost out of time
    {
      qb::js::BudgetScope inner(js);
      EXPECT_LE(js->soft_deadline, g_get_monotonic_time() + 1000);
    }
    EXPECT_LE(js->soft_deadline, g_get_monotonic_time() + 1000);
    js->soft_deadline = outer_soft;
  }
  EXPECT_EQ(js->soft_deadline, 0);
  EXPECT_EQ(js->hard_deadline, 0);
}

TEST_F(Budget, BudgetSettingIsCappedAndDefaulted)
{
  struct Case {
    int setting;
    gint64 budget_us;
  };
  for (Case c : {Case{0, 5000000}, Case{-3, 5000000}, Case{120000, 60000000}, Case{250, 250000}}) {
    qb_config_mut()->js_eval_budget_ms = c.setting;
    EXPECT_EQ(qb::js::script_budget_us(), c.budget_us) << c.setting;
  }
}

using Jobs = ScriptTest;

TEST_F(Jobs, SelfRequeuingPromiseChainEndsEachDrainAtTheCap)
{
  EXPECT_EQ(eval("var n = 0; (function again() { n++; Promise.resolve().then(again); })(); 'started'"), "started");
  EXPECT_EQ(eval("n"), "100001");
  EXPECT_NE(take_console().find("[warning] microtask drain hit safety limit"), std::string::npos);
}

// A reaction that throws rejects the promise it made; nobody handles that one.
TEST_F(Jobs, ThrowingReactionRejectsItsPromiseAndTheOthersStillRun)
{
  eval("Promise.resolve().then(() => { throw new TypeError('in a job') }); var later = 0;"
       "Promise.resolve().then(() => later = 1)");
  EXPECT_EQ(take_console(), "[unhandled rejection]  TypeError: in a job\n@console:1:38");
  EXPECT_EQ(eval("later"), "1");
}

TEST_F(Jobs, OnlyRejectionsLeftUnhandledAreReported)
{
  eval("Promise.reject(new Error('handled later')).catch(() => {})");
  EXPECT_EQ(take_console(), "");
  eval("Promise.reject(new Error('nobody')); Promise.reject('plain')");
  std::string lines = take_console();
  EXPECT_EQ(lines.rfind("[unhandled rejection]  Error: nobody", 0), 0u) << lines;
  EXPECT_NE(lines.find("|[unhandled rejection] plain"), std::string::npos) << lines;
}

} // namespace

} // namespace qb::test

namespace qb::test {

namespace {

using MemoryCap = ScriptTest;

// One context serves every page, so the cap is kept per page: a page whose heap passes
// it is halted; the program and the other pages go on.
TEST_F(MemoryCap, PageOverItsCapIsHaltedAndOthersGoOn)
{
  qb_config_mut()->js_memory_cap_mb = 24;
  qb_js *other = new_host();
  EXPECT_EQ(eval("var keep = []; for (;;) keep.push({n: keep.length, s: 'x' + keep.length}); 'never'"),
            "error: stopped: the page's scripts were halted");
  EXPECT_EQ(qb_js_is_halted(js), 1);
  EXPECT_NE(take_console().find("[error] page scripts used more than 24 MiB of memory"), std::string::npos);
  EXPECT_EQ(eval(other, "'alive'"), "alive");
}

// The engine keeps large array elements, buffer contents and long strings outside the
// heap it counts per zone: they count against the cap all the same.
TEST_F(MemoryCap, MemoryOutsideTheCountedHeapCountsToo)
{
  qb_config_mut()->js_memory_cap_mb = 24;
  for (const char *grow :
       {"keep.push(new Array(1 << 17).fill(keep.length))", "keep.push(new Uint8Array(1 << 20).fill(1))",
        "keep.push('x'.repeat(1 << 20) + keep.length)"}) {
    qb_js *page = new_host();
    std::string script = std::string("var keep = []; for (;;) ") + grow + "; 'never'";
    EXPECT_EQ(eval(page, script.c_str()), "error: stopped: the page's scripts were halted") << grow;
    EXPECT_EQ(qb_js_is_halted(page), 1) << grow;
    EXPECT_NE(take_console().find("[error] page scripts used more than 24 MiB of memory"), std::string::npos) << grow;
  }
}

} // namespace

} // namespace qb::test
