// Trees deeper than the parser's depth cap, read whole: a parsed page keeps what nests
// past the cap at the cap's depth, where the text dump, textContent, the serialiser and
// queries all find it; a chain that script builds deeper is read whole by the
// document's readers. Every run stays within the hostile-page bounds.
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
  const char *tag;    // the nested elements
  int elements;       // how many the page holds
  bool shown_as_text; // whether the text dump has the deepest text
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
      {"100000 nested divs", "<body>" + repeat("<div>", 100000) + "deep text", "div", 100000, true},
      {"20000 nested lists", "<body><ul>" + repeat("<li><ul>", 20000) + "<li>deep text", "li", 20001, true},
      // Layout builds boxes down to its own depth cap only: the text dump leaves out a
      // script's chain past it, the document's readers do not.
      {"script chain of 200000 divs", script_chain, "div", 200000, false},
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
    EXPECT_EQ(dump.find("deep text") != std::string::npos, c.shown_as_text) << c.what << ": " << dump.substr(0, 200);
  }
}

} // namespace
