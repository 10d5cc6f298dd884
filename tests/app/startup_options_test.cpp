/*
 * Checks how the command line becomes a start-up command: the defaults, which values are accepted,
 * which of several options wins and where reading stops. The tests build their arguments through
 * one parse helper, and most run a table of argument lists against expected fields. Text fields
 * are compared by content, with a null pointer kept apart from an empty string.
 */
#include "../../app/startup/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The argument count leaves out the closing null. The pointer vector is gone on return, but the
// arguments are string literals, so fields that point into them stay readable.
qb_startup_command parse(std::vector<const char *> args)
{
  std::vector<char *> argv{const_cast<char *>("quillembrook")};
  for (const char *arg : args)
    argv.push_back(const_cast<char *>(arg));
  argv.push_back(nullptr);
  qb_startup_command command;
  qb_startup_parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), &command);
  return command;
}

// Makes null comparable, since building a std::string from a null pointer is not allowed, and
// keeps "not given" distinct from "given but empty".
std::string text(const char *value)
{
  return value ? value : "(null)";
}

TEST(StartupOptions, DefaultsWithoutArguments)
{
  qb_startup_command command = parse({});
  EXPECT_FALSE(command.headless);
  EXPECT_FALSE(command.print_config);
  EXPECT_FALSE(command.dump_given);
  EXPECT_EQ(command.proxy, nullptr);
  const qb_headless_options &o = command.options;
  EXPECT_EQ(o.url, nullptr);
  EXPECT_EQ(o.mode, QB_DUMP_TEXT);
  EXPECT_EQ(o.viewport_width, 1000);
  EXPECT_EQ(o.viewport_height, 0);
  EXPECT_EQ(o.settle_ms, 200);
  EXPECT_EQ(o.time_ms, 1000);
  EXPECT_EQ(o.debug_mask, 0u);
}

// Every row states all four numbers, so it also shows that options it does not name keep their
// defaults of 1000, 0, 200 and 1000.
struct NumberCase {
  std::vector<const char *> args;
  int width, height, settle, time;
};

TEST(StartupOptions, NumbersInRangeAndLaterOnesWin)
{
  // The rows sit on the edges: width 1 is taken while 0 and 100000 are ignored, and 599999 ms is
  // taken while 600000 leaves the default. A number with trailing text is refused whole: "12px"
  // does not become 12.
  const NumberCase cases[] = {
      {{"--viewport=1", "--viewport-height=99999"}, 1, 99999, 200, 1000},
      {{"--viewport=0"}, 1000, 0, 200, 1000},
      {{"--viewport=100000"}, 1000, 0, 200, 1000},
      {{"--viewport=12px"}, 1000, 0, 200, 1000},
      {{"--viewport="}, 1000, 0, 200, 1000},
      {{"--viewport=abc"}, 1000, 0, 200, 1000},
      {{"--viewport-height=0"}, 1000, 0, 200, 1000},
      {{"--settle-ms=0", "--time-ms=0"}, 1000, 0, 0, 0},
      {{"--settle-ms=599999", "--time-ms=600000"}, 1000, 0, 599999, 1000},
      {{"--time-ms=-1"}, 1000, 0, 200, 1000},
      {{"--viewport=800", "--viewport=900"}, 900, 0, 200, 1000},
      // An ignored value keeps what an earlier option set.
      {{"--viewport=800", "--viewport=0"}, 800, 0, 200, 1000},
  };
  for (const NumberCase &c : cases) {
    qb_headless_options o = parse(c.args).options;
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(o.viewport_width, c.width);
    EXPECT_EQ(o.viewport_height, c.height);
    EXPECT_EQ(o.settle_ms, c.settle);
    EXPECT_EQ(o.time_ms, c.time);
  }
}

struct UrlCase {
  std::vector<const char *> args;
  const char *url;
};

TEST(StartupOptions, FirstPlainArgumentIsTheUrlAndUrlOptionReplacesIt)
{
  // --url wins on either side of a plain argument, and unknown options are not mistaken for the
  // address. An empty --url= still counts as given, so a.html does not take its place.
  const UrlCase cases[] = {
      {{"a.html", "b.html"}, "a.html"},
      {{"a.html", "--url=https://c.example/"}, "https://c.example/"},
      {{"--url=https://c.example/", "a.html"}, "https://c.example/"},
      {{"-x", "--unknown=1", "a.html"}, "a.html"},
      {{"--url=", "a.html"}, ""},
  };
  for (const UrlCase &c : cases)
    EXPECT_EQ(text(parse(c.args).options.url), c.url);
}

struct DumpCase {
  std::vector<const char *> args;
  int mode;
  const char *output_path;
};

TEST(StartupOptions, DumpModesAndInspection)
{
  // Among recognised dumps the last wins, and an unknown one leaves the earlier mode. An inspect
  // option selects its mode only when no dump was given. The output path is whatever follows the
  // colon, and may be empty.
  const DumpCase cases[] = {
      {{"--dump=dom"}, QB_DUMP_DOM, nullptr},
      {{"--dump=layout"}, QB_DUMP_LAYOUT, nullptr},
      {{"--dump=png:out/a.png"}, QB_DUMP_PNG, "out/a.png"},
      {{"--dump=pdf:"}, QB_DUMP_PDF, ""},
      {{"--dump=dom", "--dump=text"}, QB_DUMP_TEXT, nullptr},
      {{"--dump=layout", "--dump=bogus"}, QB_DUMP_LAYOUT, nullptr},
      {{"--inspect=p"}, QB_DUMP_INSPECT, nullptr},
      {{"--inspect-at=3,4"}, QB_DUMP_INSPECT, nullptr},
      {{"--inspect=p", "--dump=text"}, QB_DUMP_TEXT, nullptr},
      // An unrecognised dump still counts as given.
      {{"--dump=bogus", "--inspect=p"}, QB_DUMP_TEXT, nullptr},
  };
  for (const DumpCase &c : cases) {
    qb_startup_command command = parse(c.args);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(command.options.mode, c.mode);
    EXPECT_EQ(text(command.options.output_path), text(c.output_path));
  }
}

TEST(StartupOptions, TextOptionsAndFlags)
{
  // The second --proxy replaces the first even though it is empty, which gives "" and not null.
  qb_startup_command command =
      parse({"--headless", "--act=click a", "--eval=1+1", "--inspect=div > p", "--inspect-at=10,20",
             "--gsk-renderer=ngl", "--proxy=http://p.example:3128", "--proxy="});
  EXPECT_TRUE(command.headless);
  EXPECT_EQ(text(command.options.act), "click a");
  EXPECT_EQ(text(command.options.eval_source), "1+1");
  EXPECT_EQ(text(command.options.inspect_selector), "div > p");
  EXPECT_EQ(text(command.options.inspect_at), "10,20");
  EXPECT_EQ(text(command.gsk_renderer), "ngl");
  EXPECT_EQ(text(command.proxy), "");
}

TEST(StartupOptions, PrintConfigEndsTheReading)
{
  // What stands before --print-config is kept and everything after it is left unread, so the
  // second proxy, the headless flag and the address have no effect.
  qb_startup_command command = parse(
      {"--proxy=http://before.example:1", "--print-config", "--proxy=http://after.example:1", "--headless", "a.html"});
  EXPECT_TRUE(command.print_config);
  EXPECT_EQ(text(command.proxy), "http://before.example:1");
  EXPECT_FALSE(command.headless);
  EXPECT_EQ(command.options.url, nullptr);
}

struct MaskCase {
  std::vector<const char *> args;
  uint32_t mask;
};

TEST(StartupOptions, DebugMask)
{
  // Names combine as bits: warn is 0x2 and net 0x10, together 0x12; with js, 0x20, it makes 0x22.
  // Case and surrounding spaces do not matter, and unknown names add nothing. A later --debug
  // replaces the mask instead of adding to it, so render alone remains as 0x8.
  const MaskCase cases[] = {
      {{"--debug"}, UINT32_MAX},
      {{"--debug=warn,net"}, 0x12},
      {{"--debug= Warn , JS "}, 0x22},
      {{"--debug=ALL"}, UINT32_MAX},
      {{"--debug=info,bogus"}, 0x1},
      {{"--debug=bogus"}, 0},
      {{"--debug="}, 0},
      {{"--debug", "--debug=render"}, 0x8},
      {{"--debugger"}, 0},
  };
  for (const MaskCase &c : cases)
    EXPECT_EQ(parse(c.args).options.debug_mask, c.mask) << c.args.back();
  // A null list gives no bits, unlike a bare --debug, which gives all of them.
  EXPECT_EQ(qb_headless_debug_mask(nullptr), 0u);
  EXPECT_EQ(qb_headless_debug_mask("error,render"), 0xCu);
}

} // namespace
