// The console's lines, as the page's console callback receives them.
#include "script_test_env.h"

namespace qb::test {

namespace {

using Console = ScriptTest;

// The rows run in order in one page and are compared whole, so a row passes only if take_console
// has dropped what earlier rows printed.
TEST_F(Console, LinesAreFormattedAsTheConsoleShowsThem)
{
  struct Case {
    const char *source;
    const char *lines;
  };
  // Separate console lines are joined with '|', so a row calling console.count four times expects
  // three bars. The 1:15 of the console.error row is the column of `new`, which follows the 14
  // characters of "console.error(".
  const Case cases[] = {
      {"console.log()", ""},
      {"console.warn()", "[warn]"},
      {"console.log('s', 1, true, null, undefined)", "s 1 true null undefined"},
      {"console.info({a: [1, 2]})", "{\"a\":[1,2]}"},
      {"var o = {}; o.o = o; console.log(o)", "[object Object]"},
      {"console.log(function f() { return 1 })", "function f() { return 1 }"},
      {"console.error(new TypeError('bad'))", "[error] TypeError: bad\n@console:1:15"},
      {"console.assert(true, 'no'); console.assert(0, 'yes', 2)", "[assert] yes 2"},
      {"console.assert(false)", "[assert]"},
      {"console.count(); console.count(); console.countReset(); console.count('x'); console.count()",
       "default: 1|default: 2|x: 1|default: 1"},
      {"console.timeEnd('never'); console.timeLog('never')", "Timer 'never' does not exist|Timer 'never' does not exist"},
      {"alert('hi')", "[alert] hi"},
      {"reportError('oops')", "[error] oops"},
  };
  for (const Case &c : cases) {
    eval(c.source);
    EXPECT_EQ(take_console(), c.lines) << c.source;
  }
}

TEST_F(Console, TimersMeasureAndDialogsAnswerAtOnce)
{
  // The measured time differs from run to run, so the checks pin the label at the start and the
  // extra argument after "ms".
  eval("console.time('t'); console.timeLog('t', 'extra')");
  std::string line = take_console();
  EXPECT_EQ(line.rfind("t: ", 0), 0u) << line;
  EXPECT_NE(line.find("ms extra"), std::string::npos) << line;
  // The first timeEnd prints and ends the timer, so the second finds none.
  eval("console.timeEnd('t'); console.timeEnd('t')");
  EXPECT_NE(take_console().find("|Timer 't' does not exist"), std::string::npos);
  EXPECT_EQ(eval("[prompt('q', 'answer'), prompt('q') === '', confirm('sure?'), alert('x') === undefined].join()"),
            "answer,true,true,true");
}

} // namespace

} // namespace qb::test
