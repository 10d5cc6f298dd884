// Pages whose scripts ask the host for hundreds of megabytes at once, run under an
// address-space limit like that of a small machine: each call must fail in the page
// (an exception, or the API's own error event) and the program must end normally.
// The page writes what it saw into its title, which the DOM dump shows.
//
// Every row once ended the process: GLib's allocator aborting (SIGTRAP) or an
// uncaught std::bad_alloc (SIGABRT).
#include "headless_fixture.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <memory>

namespace {

struct AllocationCase {
  const char *name;
  const char *script; // runs in a try whose catch shows "caught <name>"; fin(text) sets the title
  const char *seen;   // the title once the page saw its error; "a|b" takes either
};

// A 512 MiB string, built by the engine in one piece.
#define HALF_GIB "'x'.repeat(2 ** 29)"
#define READER "var r = new FileReader(); r.onload = function () { fin('load'); };" \
               "r.onerror = function () { fin('error ' + r.error.name); };"
#define IDB_PUT(value) \
  "var open = indexedDB.open('huge', 1);" \
  "open.onupgradeneeded = function () { open.result.createObjectStore('s'); };" \
  "open.onsuccess = function () {" \
  "  var tx = open.result.transaction('s', 'readwrite'), request = tx.objectStore('s').put(" value ", 1);" \
  "  request.onerror = function () { fin('request ' + request.error.name); };" \
  "  tx.onabort = function () { fin(document.title + ', abort ' + tx.error.name); };" \
  "};"

// clang-format off
const AllocationCase kCases[] = {
    {"text_content",      "document.body.textContent = " HALF_GIB ";",                  "caught RangeError"},
    {"append_data",       "var t = document.body.appendChild(document.createTextNode('')), s = 'x'.repeat(2 ** 28);"
                          "t.appendData(s); t.appendData(s); t.appendData(s);",                "caught RangeError"},
    {"inner_html",        "document.body.innerHTML = " HALF_GIB ";",                    "caught RangeError"},
    // The engine's own lack of memory is thrown as the string "out of memory".
    {"text_encoder",      "var keep = 'y'.repeat(2 ** 29), encoder = new TextEncoder();"
                          "var first = encoder.encode(" HALF_GIB "), second = encoder.encode('w'.repeat(2 ** 29));",
                                                                    "caught RangeError|caught out of memory"},
    {"data_url_of_text",  READER "r.readAsDataURL(" HALF_GIB ");",                      "error NotReadableError"},
    {"indexeddb_put",     IDB_PUT(HALF_GIB),                   "request QuotaExceededError, abort QuotaExceededError"},
};
// clang-format on

// What the program may use: the engine alone reserves about 2.5 GB of address space.
constexpr size_t kAddressSpace = size_t{4} << 30;
constexpr RunLimits kStopAt{120, 4L << 20}; // a runaway run is killed: 2 min, 4 GiB

std::string page_of(const AllocationCase &c)
{
  return std::string("<!doctype html><title>start</title><body><p>x<script>\n"
                     "function fin(text) { document.title = text; }\n"
                     "try { ") +
         c.script + " } catch (e) { fin('caught ' + (e.name || e)); }\n</script>";
}

void PrintTo(const AllocationCase &c, std::ostream *out)
{
  *out << c.name;
}

// IndexedDB needs an origin of its own, so the pages come from a loopback server.
class HugeScriptAllocation : public testing::TestWithParam<AllocationCase> {
protected:
  static void SetUpTestSuite()
  {
    server_ = std::make_unique<qb::test::Server>([](const qb::test::Request &request) {
      qb::test::Response response;
      for (const AllocationCase &c : kCases)
        if (request.target == std::string("/") + c.name)
          response.header("Content-Type", "text/html").body = page_of(c);
      if (response.body.empty())
        response.status = 404;
      return response;
    });
  }
  static void TearDownTestSuite() { server_.reset(); }
  static std::unique_ptr<qb::test::Server> server_;
};

std::unique_ptr<qb::test::Server> HugeScriptAllocation::server_;

TEST_P(HugeScriptAllocation, FailsInThePageNotTheProgram)
{
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#endif
  const AllocationCase &c = GetParam();
  MeasuredRun run = run_headless_measured({"--url=" + server_->url(std::string("/") + c.name), "--dump=dom"},
                                          kStopAt, kAddressSpace);
  std::printf("[allocation] %-18s exit %d signal %d  %6.2f s  %5ld MiB\n", c.name, run.exit_status, run.signal,
              run.seconds, run.peak_rss_kib >> 10);
  ASSERT_FALSE(run.stopped);
  EXPECT_EQ(run.signal, 0) << run.err_tail;
  EXPECT_EQ(run.exit_status, 0) << run.err_tail;
  // The title's text node, as the dump quotes it.
  bool seen = false;
  for (std::string_view rest = c.seen; !rest.empty() && !seen;) {
    std::string_view title = rest.substr(0, rest.find('|'));
    seen = run.out_head.find("\"" + std::string(title) + "\"") != std::string::npos;
    rest.remove_prefix(std::min(rest.size(), title.size() + 1));
  }
  EXPECT_TRUE(seen) << c.seen << "\n" << run.out_head.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(Pages, HugeScriptAllocation, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AllocationCase> &info) { return std::string(info.param.name); });

} // namespace
