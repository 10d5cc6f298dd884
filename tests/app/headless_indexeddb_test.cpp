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

} // namespace
