// The performance object: its clock, and user marks and measures with their queries.
#include "web_test_env.h"

namespace qb::test {
namespace {

class Performance : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page("about:blank");
  }
};

TEST_F(Performance, ClockAndTimeline)
{
  expect_table({
      {"const a = performance.now(), b = performance.now();"
       "return [a >= 0, b >= a, Math.abs(performance.timeOrigin + a - Date.now()) < 60000].join()",
       "true,true,true"},
      {"performance.mark('a'); const m = performance.mark('b'); performance.mark('a');"
       "const d = performance.measure('d', 'a', 'b'); const all = performance.measure('all');"
       "return [m.entryType, d.entryType, d.startTime === performance.getEntriesByName('a')[1].startTime,"
       " all.startTime, performance.getEntriesByType('mark').length, performance.getEntriesByName('a', 'mark').length,"
       " performance.getEntries().length].join()",
       "mark,measure,true,0,3,2,5"},
      {"performance.clearMarks('a'); performance.clearMeasures();"
       "return performance.getEntries().map(e => e.name).join()",
       "b"},
      {"const m = performance.measure('o', {start: 5, end: 7}); return [m.startTime, m.duration].join()", "5,2"},
      {"try { performance.measure('x', 'no such mark'); } catch (e) { return e.name }", "SyntaxError"},
      {"performance.clearMarks(); performance.clearMeasures(); for (let i = 0; i < 300; i++) performance.mark('m');"
       "return performance.getEntries().length",
       "256"},
  });
}

} // namespace
} // namespace qb::test
