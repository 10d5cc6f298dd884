// IndexedDB across runs of the real program: what one headless run stores in the
// profile, the next one reads back through an index.
#include "headless_fixture.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

// The first run finds no database and fills it; later runs read it through the index.
constexpr const char kPage[] = R"HTML(<title>notes</title><script>
  var open = indexedDB.open("notes", 1);
  open.onupgradeneeded = function () {
    var store = open.result.createObjectStore("notes", { keyPath: "id" });
    store.createIndex("by_tag", "tags", { multiEntry: true });
    console.log("created");
  };
  open.onsuccess = function () {
    var db = open.result, t = db.transaction("notes", "readwrite"), store = t.objectStore("notes");
    store.index("by_tag").getAll("red").onsuccess = function (e) {
      var found = e.target.result;
      if (found.length) {
        console.log("read " + found.map(function (n) { return n.id + ":" + n.text; }).join(","));
        return;
      }
      store.put({ id: 1, text: "apple", tags: ["red", "fruit"] });
      store.put({ id: 2, text: "sky", tags: ["blue"] });
      store.put({ id: 3, text: "rose", tags: ["red"] });
      t.oncomplete = function () { console.log("stored"); };
    };
  };
</script>)HTML";

TEST(HeadlessIndexedDb, StoreWithIndexOutlivesTheRun)
{
  auto server = std::make_unique<Server>([](const Request &) {
    Response response;
    response.header("Content-Type", "text/html");
    response.body = kPage;
    return response;
  });
  std::string lines;
  for (int run_number = 0; run_number < 2; run_number++) {
    ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=500", "--dump=text"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    for (const char *line : {"created", "stored", "read 1:apple,3:rose"})
      if (run.err.find(std::string("[js] ") + line + "\n") != std::string::npos)
        lines += std::string(line) + ";";
  }
  EXPECT_EQ(lines, "created;stored;read 1:apple,3:rose;");
}

// Large values rewritten in one transaction make SQLite spill its statement journal,
// which by default goes to a temporary file outside the sandbox's folders: every write
// must still land, and the count read afterwards must match.
constexpr const char kBulkPage[] = R"HTML(<script>
  var open = indexedDB.open("bulk", 1);
  open.onupgradeneeded = function () { open.result.createObjectStore("s"); };
  open.onsuccess = function () {
    var db = open.result, t = db.transaction("s", "readwrite"), store = t.objectStore("s"), failed = 0;
    var big = "x".repeat(300000);
    for (var i = 0; i < 40; i++) store.put(big + i, i % 20).onerror = function () { failed++; };
    t.oncomplete = function () {
      var count = db.transaction("s").objectStore("s").count();
      count.onsuccess = function () { console.log("complete " + failed + " " + count.result); };
    };
    t.onabort = function () { console.log("abort " + failed); };
  };
</script>)HTML";

TEST(HeadlessIndexedDb, LargeTransactionKeepsEveryWrite)
{
  auto server = std::make_unique<Server>([](const Request &) {
    Response response;
    response.header("Content-Type", "text/html");
    response.body = kBulkPage;
    return response;
  });
  // NB: 12 MB through the sanitizer build on a loaded machine take seconds.
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=5000", "--dump=text"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("[js] complete 0 20\n"), std::string::npos) << run.err;
}

} // namespace
