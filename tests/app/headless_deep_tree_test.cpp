// Trees deeper than the parser's depth cap, read whole: a parsed page keeps what nests
// past the cap at the cap's depth, where the text dump, textContent, the serialiser and
// queries all find it; a chain that script builds deeper is read whole by the
// document's readers and laid out and drawn whole, what lies past the layout's own cap
// following the box at the cap flat. Every run stays within the hostile-page bounds.
#include "headless_fixture.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeat(const std::string &text, int times)
{
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

struct DeepCase {
  const char *what;
  std::string html;
  const char *tag; // the nested elements
  int elements;    // how many the page holds
};

// Whether textContent and innerHTML hold the deepest text, how many of the nested
// elements the serialiser writes, and how many querySelectorAll finds.
std::string readers_eval(const std::string &tag)
{
  std::string eval = "--eval=var b = document.body, h = b.innerHTML;";
  eval += "[b.textContent.includes('deep text'), h.includes('deep text'),";
  eval += " (h.match(/<" + tag + ">/g) || []).length,";
  eval += " document.querySelectorAll('" + tag + "').length].join(' ')";
  return eval;
}

TEST(HeadlessDeepTree, ContentPastTheDepthCapIsSeenByEveryReader)
{
  // Each new element takes the chain built so far as its child.
  const std::string script_chain =
      "<body><script>var node = document.createTextNode('deep text');"
      "for (var i = 0; i < 200000; i++) { var d = document.createElement('div'); d.appendChild(node); node = d; }"
      "document.body.appendChild(node);</script>";
  const DeepCase cases[] = {
      {"100000 nested divs", "<body>" + repeat("<div>", 100000) + "deep text", "div", 100000},
      {"20000 nested lists", "<body><ul>" + repeat("<li><ul>", 20000) + "<li>deep text", "li", 20001},
      {"script chain of 200000 divs", script_chain, "div", 200000},
  };
  for (const DeepCase &c : cases) {
    std::string page = temp_home().root() + "/deep.html";
    write_file(page, "<!doctype html>" + c.html);
    RunLimits stop_at{2 * 10 * kSlowBuildFactor, 2L << 20};
    MeasuredRun run = run_headless_measured({"--url=" + file_url(page), "--dump=text", readers_eval(c.tag)}, stop_at);
    EXPECT_EQ(run.exit_status, 0) << c.what << run.err_tail;
    EXPECT_LE(run.seconds, 10 * kSlowBuildFactor) << c.what;
    EXPECT_LE(run.peak_rss_kib, 1L << 20) << c.what;
    std::string count = std::to_string(c.elements);
    std::string readers = "eval: true true " + count + " " + count + "\n";
    EXPECT_EQ(run.out_head.substr(0, readers.size()), readers) << c.what;
    std::string dump = run.out_head.substr(std::min(run.out_head.size(), readers.size()));
    EXPECT_NE(dump.find("deep text"), std::string::npos) << c.what << ": " << dump.substr(0, 200);
  }
}

// A page whose script nests 3000 elements by appending each to the deepest one, the
// last a green 120x40 box holding the word.
std::string deep_box_page(const char *container, const char *nested, const char *box_display)
{
  return std::string("<!doctype html><body style='margin:0'><") + container + " id=top></" + container +
         "><script>var d = document.getElementById('top');"
         "for (var i = 0; i < 3000; i++) d = d.appendChild(document.createElement('" +
         nested +
         "'));"
         "var box = d.appendChild(document.createElement('" +
         nested + "'));box.style.cssText = 'display:" + box_display +
         ";width:120px;height:40px;background:#00c000';"
         "box.appendChild(document.createTextNode('deepestword'));</script>";
}

TEST(HeadlessDeepTree, ContentPastTheLayoutCapIsLaidOutAndDrawn)
{
  struct Case {
    const char *what;
    std::string html;
  };
  // Block boxes past the construction cap, and inline elements past the inline cap.
  const Case cases[] = {
      {"nested divs", deep_box_page("div", "div", "block")},
      {"nested spans", deep_box_page("p", "span", "inline-block")},
  };
  for (const Case &c : cases) {
    std::string page = temp_home().root() + "/deep_box.html";
    write_file(page, c.html);
    for (const char *dump : {"--dump=text", "--dump=layout"}) {
      ProgramResult run = run_headless({"--url=" + file_url(page), dump});
      EXPECT_EQ(run.exit_status, 0) << c.what << run.err;
      EXPECT_NE(run.out.find("deepestword"), std::string::npos) << c.what << " " << dump;
    }
    expect_pixels(draw_png(page, 400), {{"the deepest box", 110, 30, 0x00C000, 8},
                                        {"beside it", 300, 30, 0xFFFFFF, 8}});
  }
}

// A chain of 100000 elements built by appending each to the deepest one: building it, its
// text dump and its picture each stay linear, and the text at its end is dumped.
TEST(HeadlessDeepTree, ScriptChainAppendedAtItsDeepestEndStaysLinear)
{
  std::string page = temp_home().root() + "/deep_chain.html";
  write_file(page, "<!doctype html><body><script>var d = document.body;"
                   "for (var i = 0; i < 100000; i++) d = d.appendChild(document.createElement('div'));"
                   "d.appendChild(document.createTextNode('deepestword'));</script>");
  RunLimits stop_at{2 * 10 * kSlowBuildFactor, 2L << 20};
  for (std::string dump : {std::string("--dump=text"), "--dump=png:" + page + ".png"}) {
    MeasuredRun run =
        run_headless_measured({"--url=" + file_url(page), dump, "--settle-ms=0", "--time-ms=0"}, stop_at);
    EXPECT_EQ(run.exit_status, 0) << dump << run.err_tail;
    EXPECT_LE(run.seconds, 10 * kSlowBuildFactor) << dump;
    if (dump == "--dump=text") {
      EXPECT_NE(run.out_head.find("deepestword"), std::string::npos) << run.out_head.substr(0, 200);
    }
  }
}

} // namespace
