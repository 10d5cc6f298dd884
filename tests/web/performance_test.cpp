// The performance object: its clock, and user marks and measures with their queries.
#include "web_test_env.h"

namespace qb::test {
namespace {

// Fixture with a blank page, whose performance timeline is shared by all rows of a table; rows
// therefore build on, or first clear, what earlier ones recorded.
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
  // measure('d', 'a', 'b') starts from the latest mark named a, index 1 of the two. Three marks
  // and two measures make the 5 entries, and after clearing only b is left, so the order of these
  // rows matters. The timeline holds 256 entries and drops the oldest: of 300 marks the first 44
  // go, leaving m44 to m299.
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
      {"performance.clearMarks(); performance.clearMeasures(); for (let i = 0; i < 300; i++) performance.mark('m' + i);"
       "const all = performance.getEntries(); return [all.length, all[0].name, all[255].name].join()",
       "256,m44,m299"},
  });
}

// Observers get the entries of their types in one job after the script that recorded
// them; takeRecords takes them first; buffered hands over what was recorded already.
TEST_F(Performance, Observers)
{
  // In the first row the second observe() replaces the type set by the first, so mark a is not
  // reported, while b and c arrive together in one callback. Naming 'mark' twice does not double
  // the records, and takeRecords() empties the queue, so the throwing callback is never run. The
  // third row clears the marks left by the second, which is why the buffered list has just 1
  // entry. An empty entryTypes list fails like a missing one, with a different message from that
  // for missing options.
  expect_table({
      {"performance.clearMarks(); const seen = [];"
       "const o = new PerformanceObserver((list, self) => seen.push(list.getEntries().map(e => e.name).join('+') +"
       " '/' + list.getEntriesByName('b').length + '/' + (self === o)));"
       "o.observe({type: 'mark'}); o.observe({type: 'measure'});"
       "performance.mark('a'); performance.measure('b'); performance.measure('c');"
       "await null; await null; return seen.join()",
       "b+c/1/true"},
      {"const o = new PerformanceObserver(() => { throw new Error('not called'); });"
       "o.observe({entryTypes: ['mark', 'mark', '']}); performance.mark('x'); performance.mark('y');"
       "const taken = o.takeRecords().map(e => e.name).join(); await null; o.disconnect(); return taken",
       "x,y"},
      {"performance.clearMarks(); performance.mark('early'); const seen = [];"
       "new PerformanceObserver(list => seen.push(list.getEntriesByType('mark').length))"
       ".observe({type: 'mark', buffered: true}); await new Promise(r => setTimeout(r, 0)); return seen.join()",
       "1"},
      {"const o = new PerformanceObserver(() => {}); const errors = [];"
       "for (const options of [undefined, {}, {entryTypes: []}]) try { o.observe(options) } catch (e) {"
       " errors.push(e.name + ': ' + e.message) }"
       "return errors.join('|') + '|' + PerformanceObserver.supportedEntryTypes.join()",
       "TypeError: PerformanceObserver.observe: options required|"
       "TypeError: PerformanceObserver.observe: type or entryTypes required|"
       "TypeError: PerformanceObserver.observe: type or entryTypes required|mark,measure"},
  });
}

} // namespace
} // namespace qb::test
