// Hostile scripts: loops in every kind of callback, allocation bombs, tree-change storms
// and canvas extremes. Each attack runs under a one-second script budget and must end
// within the hostile pages' bounds, and the page around it must keep working: a timer
// that the page set before the attack still writes "alive" into it.
#include "headless_fixture.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <cstdio>
#include <ostream>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The second number counts KiB, so 3 << 20 is 3,145,728 KiB, or 3 GiB. The instrumented build runs
// slower and needs more memory, hence limits wider than the plain build's.
constexpr RunLimits kBounds{60, 3L << 20};
// Lets the test body relax one check through an ordinary condition instead of a second
// preprocessor branch.
constexpr bool kSanitized = true;
#else
constexpr RunLimits kBounds{10, 1L << 20}; // 10 s, 1 GiB
constexpr bool kSanitized = false;
#endif
// Twice the bounds: 20 s and 2 GiB in the plain build, 120 s and 6 GiB under the sanitizer. A run
// that lands between the two limits still finishes, so the test can report by how much it missed
// its bounds; only a run past these limits is killed.
constexpr RunLimits kStopAt{2 * kBounds.seconds, 2 * kBounds.rss_kib};

// One row of the table below. Rows are brace-initialised in field order, and most leave out the
// last field and take its default.
struct ScriptAttack {
  // Also serves as the test's name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  // Pasted unescaped into an inline script where `p` is already a constant naming the page's
  // paragraph. It may use `p` but not declare it again, and must not contain a closing script tag,
  // which would cut it short.
  const char *script;
  // Passes the memory cap, which halts the page's scripts for good: the page's timer
  // never writes "alive", and the halt is reported instead.
  bool over_memory_cap = false;
};

// clang-format off
const ScriptAttack kAttacks[] = {
    // Endless loops wherever a script can be called back.
    {"loop_in_timer",            "setTimeout(() => { for (;;) {} }, 0);"},
    {"loop_in_interval",         "setInterval(() => { for (;;) {} }, 1);"},
    {"loop_in_animation_frame",  "requestAnimationFrame(function f() { requestAnimationFrame(f); for (;;) {} });"},
    {"loop_in_promise_job",      "Promise.resolve().then(() => { for (;;) {} });"},
    {"endless_promise_jobs",     "(function f() { Promise.resolve().then(f); })();"},
    {"loop_in_listener",         "addEventListener('x', () => { for (;;) {} }); dispatchEvent(new Event('x'));"},
    {"loop_in_error_handler",    "onerror = () => { for (;;) {} }; setTimeout(() => { throw 1; }, 0);"},
    {"loop_in_mutation_observer","new MutationObserver(() => { for (;;) {} }).observe(p, { attributes: true }); p.title = 'x';"},
    {"endless_mutation_records", "new MutationObserver(() => { p.title += 'x'; }).observe(p, { attributes: true }); p.title = 'x';"},
    {"loop_in_resize_observer",  "new ResizeObserver(() => { for (;;) {} }).observe(document.body);"},
    {"loop_in_intersection",     "new IntersectionObserver(() => { for (;;) {} }).observe(p);"},
    {"loop_in_element_ctor",     "customElements.define('x-a', class extends HTMLElement { constructor() { super(); for (;;) {} } });"
                                 "document.body.append(document.createElement('x-a'));"},
    {"loop_in_connected",        "customElements.define('x-b', class extends HTMLElement { connectedCallback() { for (;;) {} } });"
                                 "document.body.innerHTML += '<x-b></x-b>';"},
    {"loop_in_getter_of_native", "structuredClone({ get x() { for (;;) {} } });"},
    {"loop_in_sort_comparator",  "[3, 2, 1].sort(() => { for (;;) {} });"},
    {"loop_in_message",          "onmessage = () => { for (;;) {} }; postMessage('x', '*');"},
    {"endless_messages",         "onmessage = () => postMessage('x', '*'); postMessage('x', '*');"},
    {"endless_timers",           "(function f() { for (let i = 0; i < 1000; i++) setTimeout(f, 0); })();"},
    {"loop_in_load_handler",     "addEventListener('load', () => { for (;;) {} });"},
    {"loop_in_event_attribute",  "p.setAttribute('onclick', 'for (;;) {}'); p.click();"},
    // Stack and memory.
    {"endless_recursion",        "(function f() { f(); })();"},
    {"recursive_getters",        "const o = {}; Object.defineProperty(o, 'x', { get() { return o.x; } }); o.x;"},
    {"string_doubling",          "let s = 'x'; for (;;) s += s;"},
    {"array_bomb",               "const a = []; for (;;) a.push(new Array(1e6).fill(1.5));"},
    {"typed_array_bomb",         "const a = []; for (;;) a.push(new Float64Array(1 << 24));", true},
    {"huge_array_buffer",        "new ArrayBuffer(2 ** 40);"},
    {"string_repeat",            "'x'.repeat(2 ** 31);"},
    // Tree-change and layout storms.
    {"append_remove_storm",      "for (;;) document.body.appendChild(document.createElement('div')).remove();"},
    {"forced_layout_storm",      "for (let i = 0;; i++) { p.style.width = (i % 500) + 'px'; p.offsetWidth; }"},
    {"write_storm",              "for (;;) document.write('<div>x');"},
    {"class_toggle_storm",       "for (let i = 0; i < 1e7; i++) document.body.classList.toggle('c' + (i % 50));"},
    {"node_cycle_attempts",      "const a = document.createElement('div'), b = a.appendChild(document.createElement('div'));"
                                 "for (let i = 0; i < 1e5; i++) { try { b.appendChild(a); } catch (e) {} }"},
    // Canvas extremes.
    {"canvas_huge_size",         "const c = document.createElement('canvas'); c.width = 1e9; c.height = 1e9;"
                                 "c.getContext('2d').fillRect(0, 0, 1e9, 1e9); document.body.append(c);"},
    {"canvas_huge_image_data",   "const x = document.createElement('canvas').getContext('2d');"
                                 "try { x.createImageData(1e5, 1e5); } catch (e) {} x.getImageData(0, 0, 1e5, 1e5);"},
    {"canvas_extreme_transform", "const x = document.createElement('canvas').getContext('2d'); x.scale(1e300, 1e300);"
                                 "x.rotate(1e300); x.fillRect(-1e308, -1e308, 1e308, 1e308); x.arc(1e308, 1e308, 1e308, 0, 1e10);"
                                 "x.stroke(); x.font = '100000000px serif'; x.fillText('x'.repeat(1e5), 0, 0);"},
    {"canvas_shadow_blur",       "const c = document.createElement('canvas'); c.width = c.height = 4000;"
                                 "const x = c.getContext('2d'); x.shadowBlur = 1e9; x.shadowColor = 'red';"
                                 "for (let i = 0; i < 50; i++) x.fillRect(0, 0, 4000, 4000);"},
};
// clang-format on

std::string page_of(const ScriptAttack &attack)
{
  // The timer sits in a script element of its own, ahead of the attack, so it is registered even
  // if the attack's script throws, fails to parse or is stopped. The paragraph starts as
  // "waiting", so "alive" in the dump proves that the timer ran afterwards.
  return std::string("<!DOCTYPE html><body><p id=p>waiting</p>"
                     "<script>setTimeout(() => { document.getElementById('p').textContent = 'alive'; }, 0);</script>"
                     "<script>const p = document.getElementById('p');") +
         attack.script + "</script>";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScriptAttack. Without it, a failure would show the parameter as raw bytes.
void PrintTo(const ScriptAttack &attack, std::ostream *out)
{
  *out << attack.name;
}

class ScriptAttacks : public testing::TestWithParam<ScriptAttack> {};

// Runs one row in a separate process and judges it in order: not killed, ended normally, stayed
// within the bounds, and then either reported the memory cap or kept the page's timer working.
TEST_P(ScriptAttacks, EndWithinBoundsAndThePageLives)
{
  const ScriptAttack &attack = GetParam();
  TempDir dir;
  write_file(dir.path() + "/page.html", page_of(attack));
  // Must be in place before the program starts. The budget of 1000 ms is far below the bounds on
  // the whole run, which leaves the rest for startup, layout and further callbacks.
  write_file(temp_home().config_file(), "js_eval_budget_ms = 1000\n");
  MeasuredRun run = run_headless_measured(
      {"--url=" + file_url(dir.path() + "/page.html"), "--viewport=800", "--settle-ms=200", "--dump=text"}, kStopAt);
  // The temporary home is shared with other tests in this process, so the short budget must not
  // stay behind. This comes before the checks because a failing ASSERT returns at once.
  g_unlink(temp_home().config_file().c_str());
  // Printed before any check, so failed runs show their figures too. The shift turns KiB into MiB:
  // 1,048,576 KiB prints as 1024.
  std::printf("[hostile] %-28s exit %d%s  %6.2f s  %5ld MiB\n", attack.name, run.exit_status,
              run.stopped ? " (killed)" : "", run.seconds, run.peak_rss_kib >> 10);
  // Fatal, because the exit status and output of a killed run say nothing useful for the checks
  // that follow.
  ASSERT_FALSE(run.stopped) << "killed past " << kStopAt.seconds << " s or " << (kStopAt.rss_kib >> 10) << " MiB";
  EXPECT_EQ(run.signal, 0) << run.err_tail;
  EXPECT_EQ(run.exit_status, 0) << run.err_tail;
  EXPECT_LE(run.seconds, kBounds.seconds);
  EXPECT_LE(run.peak_rss_kib, kBounds.rss_kib);
  if (attack.over_memory_cap) {
    // NB: the sanitizer's allocator is slow enough that the one-second budget may end
    // the script before it has allocated past the cap (one run in three here).
    bool capped = run.err_tail.find("exceeded its memory cap") != std::string::npos;
    bool out_of_time = run.err_tail.find("ran past its time budget") != std::string::npos;
    // In the plain build only the memory cap message passes; running out of time is accepted under
    // the sanitizer alone.
    EXPECT_TRUE(capped || (kSanitized && out_of_time)) << run.err_tail;
    return;
  }
  // The paragraph comes first in the body, so its text is near the start of the dump even when an
  // attack adds a great deal after it.
  EXPECT_NE(run.out_head.find("alive"), std::string::npos) << run.out_head.substr(0, 400) << "\n" << run.err_tail;
}

// Names each test after its row instead of its index, so a filter for one attack still fits after
// rows are added or moved.
std::string attack_name(const testing::TestParamInfo<ScriptAttack> &info)
{
  return info.param.name;
}

// Each row of kAttacks becomes a test, such as
// Hostile/ScriptAttacks.EndWithinBoundsAndThePageLives/loop_in_timer; a new attack needs only a
// new row.
INSTANTIATE_TEST_SUITE_P(Hostile, ScriptAttacks, testing::ValuesIn(kAttacks), attack_name);

} // namespace
