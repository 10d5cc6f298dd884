// Headless runs that play input (--act=) against pages of a loopback server: links
// followed, forms filled in by clicks and typing and submitted as GET URLs, editing
// keys, waits, and the language's unknown pieces.
#include "headless_fixture.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

// Every control of the pages is placed absolutely, so that a click lands where the
// test says: `.f` boxes are 200 x 20 px at the left edge.
const char *const kStyle = "<style>body{margin:0} .f{position:absolute;left:0;width:200px;height:20px;margin:0;"
                           "padding:0;border:0}</style>";

// Serves a table of paths; any other path answers "<p>page PATH</p>".
std::unique_ptr<Server> serve(std::map<std::string, std::string> pages)
{
  return std::make_unique<Server>([pages](const Request &request) {
    Response response;
    response.header("Content-Type", "text/html");
    auto found = pages.find(request.target);
    response.body = found != pages.end() ? found->second : "<p>page " + request.target + "</p>";
    return response;
  });
}

bool requested(const Server &server, const std::string &target)
{
  for (const Request &request : server.requests())
    if (request.target == target)
      return true;
  return false;
}

ProgramResult act(const Server &server, const std::string &actions, const std::string &dump = "--dump=text")
{
  return run_headless({"--url=" + server.url("/"), "--settle-ms=0", "--time-ms=0", dump, "--act=" + actions});
}

TEST(HeadlessActions, ClickedLinkIsFollowedAndTheActionsAreNotPlayedAgainOnTheNextPage)
{
  auto server = serve({
      {"/", std::string(kStyle) + "<a class=f style='top:0' href=/next>go</a>"},
      {"/next", std::string(kStyle) + "<a class=f style='top:0' href=/third>second page</a>"},
  });
  ProgramResult run = act(*server, "click 5,5; click 5,5");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("[headless follow " + server->url("/next") + "]"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("second page"), std::string::npos) << run.out;
  EXPECT_FALSE(requested(*server, "/third"));
  // The second click was dropped with the page the first one left.
  EXPECT_EQ(run.err.find("click 5,5", run.err.find("click 5,5") + 1), std::string::npos) << run.err;
}

// Typed text with maxlength, a number field's step and filter, a label, checkboxes, a radio
// group, a disabled chosen option, two submit buttons and an action with a query and
// a fragment.
TEST(HeadlessActions, FormFilledByClicksAndTypingIsFollowedAsItsGetUrl)
{
  auto server = serve({{"/", std::string(kStyle) + R"(<form action="/search?x=1#top">
<label for=q class=f style="top:0">Query</label>
<input id=q name=q class=f style="top:30px" maxlength=4 value=a>
<input type=checkbox name=c class=f style="top:60px">
<input type=checkbox name=d class=f style="top:90px">
<input type=radio name=r value=1 checked class=f style="top:120px">
<input type=radio name=r value=2 class=f style="top:150px">
<input type=number name=n value=9 step=2 max=10 class=f style="top:180px">
<select name=s class=f style="top:210px"><option disabled selected>gone</option><option>kept</option></select>
<input type=hidden name=h value=hid>
<button name=other value=no class=f style="top:240px">Other</button>
<button name=go value=yes class=f style="top:270px">Go</button>
</form>)"}});
  ProgramResult run = act(*server, "click 5,5; type b\xC3\xA9; type xyz; click 5,65; click 5,95; click 5,95; "
                                   "click 5,155; click 5,185; key Up; type a; click 5,275");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::string target = "/search?x=1&q=ab%C3%A9x&c=on&r=2&n=10&h=hid&go=yes";
  EXPECT_TRUE(requested(*server, target)) << run.err;
  EXPECT_NE(run.out.find("page " + target), std::string::npos) << run.out;
}

TEST(HeadlessActions, EditingKeysWorkOnCharactersNotBytes)
{
  auto server = serve({{"/", std::string(kStyle) + "<input id=a class=f style='top:0' value='x\xC3\xA9'>"
                                                   "<textarea id=t class=f style='top:30px'>ab</textarea>"}});
  ProgramResult run = act(*server,
                          "click 5,5; key Backspace; type \xC3\xA9!; key Left; key Left; key Delete; key Home; "
                          "type [; key End; type ]; key Right; key Escape; type lost; "
                          "click 5,35; key Return; type c",
                          "--dump=dom");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("value=\"[x!]\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"ab\\nc\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("lost"), std::string::npos) << run.out;
}

// Return in a field submits its form the way a submit button would, unless the form
// is invalid or posts.
TEST(HeadlessActions, ReturnInAFieldSubmitsOnlyAValidGetForm)
{
  struct Case {
    const char *form;
    const char *followed; // NULL: the page stays
    const char *note;
  };
  const Case cases[] = {
      {"<form action=/done#x>", "/done?z=1", nullptr},
      {"<form action=/done method=post>", nullptr, "[headless] form not followed: method post"},
      {"<form action=/done><input name=w required class=f style='top:30px'>", nullptr,
       "[headless] form not sent: <input> is invalid"},
  };
  for (const Case &c : cases) {
    auto server = serve({{"/", std::string(kStyle) + c.form + "<input name=z value=1 class=f style='top:0'></form>"}});
    ProgramResult run = act(*server, "click 5,5; key Enter");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    if (c.followed) {
      EXPECT_NE(run.out.find(std::string("page ") + c.followed), std::string::npos) << c.form << "\n" << run.out;
    } else {
      EXPECT_EQ(server->request_count(), 1u) << c.form;
    }
    if (c.note) {
      EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    }
  }
}

// A form of method "dialog" closes its dialog: a submit button gives its value as
// the return value, Return in a field none; nothing is requested (a click on the
// button left the dialog open).
TEST(HeadlessActions, DialogFormClosesItsDialog)
{
  struct Case {
    const char *actions;
    const char *result;
  } cases[] = {
      {"click 5,35", "closed:yes:false"},
      {"click 5,5; key Enter", "closed::false"},
  };
  for (const Case &c : cases) {
    auto server = serve(
        {{"/",
          std::string(kStyle) +
              R"(<dialog id=d style="position:absolute;top:0;left:0;margin:0;padding:0;border:0;width:300px;height:100px">
<form method=dialog><input name=q class=f style="top:0"><button value=yes class=f style="top:30px">Yes</button></form></dialog>
<p id=out style="position:absolute;top:200px">open</p>
<script>
var d = document.getElementById("d");
d.showModal();
d.addEventListener("close", () => { document.getElementById("out").textContent = "closed:" + d.returnValue + ":" + d.open; });
</script>)"}});
    ProgramResult run = act(*server, c.actions);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find(c.result), std::string::npos) << c.actions << "\n" << run.out;
    EXPECT_EQ(server->request_count(), 1u) << c.actions;
  }
}

// The page's listeners hear the played input as they would in the window, in order:
// a cancelled "beforeinput" keeps its text out, maxlength cuts, a radio clears its
// group, and the log the "submit" listener writes into the form travels in its GET URL
// (a disabled chosen option and the other submit button are not sent, the fragment is cut).
TEST(HeadlessActions, PageListenersHearClicksTypingAndTheSubmission)
{
  auto server = serve({{"/", std::string(kStyle) + R"(<form id=f action="/found#frag">
<input id=q name=q class=f style="top:0" maxlength=5>
<input type=checkbox name=c class=f style="top:30px">
<input type=radio name=r value=1 checked class=f style="top:60px">
<input type=radio name=r value=2 class=f style="top:90px">
<select name=s class=f style="top:150px"><option disabled selected>gone</option><option>kept</option></select>
<button name=other value=no class=f style="top:180px">Other</button>
<button name=go value=1 class=f style="top:120px">Go</button>
<input type=hidden name=log>
</form>
<script>
var log = [], typed = 0, q = document.getElementById("q"), f = document.getElementById("f");
for (const type of ["focus", "blur", "beforeinput", "input", "change", "click", "submit"])
  document.addEventListener(type, e => log.push(type + "_" + (e.target.name || e.target.id)), true);
q.addEventListener("beforeinput", e => { if (++typed == 2) e.preventDefault(); });
f.addEventListener("submit", () => { document.querySelector("[name=log]").setAttribute("value", log.join(".")); });
</script>)"}});
  ProgramResult run = act(*server, "click 5,5; type abc; type XYZ; type defgh; click 5,35; click 5,95; click 5,125");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::string log = "click_q.focus_q.beforeinput_q.input_q.beforeinput_q.beforeinput_q.input_q."
                          "click_c.input_c.change_c.click_r.input_r.change_r.click_go.change_q.blur_q.submit_f";
  const std::string target = "/found?q=abcde&c=on&r=2&go=1&log=" + log;
  EXPECT_TRUE(requested(*server, target)) << run.err;
  EXPECT_NE(run.out.find("page " + target), std::string::npos) << run.out;
}

// A checkbox or radio button changes before the page hears the click, so a listener
// reads its new state (a to-do list that keeps its state from the click kept the old
// one and drew the tick away again), and a cancelled click puts it back.
TEST(HeadlessActions, ClickListenersReadTheNewCheckedState)
{
  auto server = serve({{"/", std::string(kStyle) + R"(<input type=checkbox id=c class=f style="top:0">
<input type=checkbox id=n class=f style="top:30px">
<input type=radio name=r id=r1 checked class=f style="top:60px"><input type=radio name=r id=r2 class=f style="top:90px">
<p id=out style="position:absolute;top:200px"></p>
<script>
var out = document.getElementById("out");
document.addEventListener("click", e => { out.textContent += e.target.id + "=" + e.target.checked + " "; });
document.getElementById("n").addEventListener("click", e => e.preventDefault());
document.addEventListener("change", e => { out.textContent += "change_" + e.target.id + " "; });
setTimeout(() => { for (const id of ["c", "n", "r1", "r2"])
  out.textContent += "[" + id + " " + document.getElementById(id).checked + "]"; }, 0);
</script>)"}});
  ProgramResult run = act(*server, "click 5,5; click 5,35; click 5,95; wait 50");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("c=true change_c n=true r2=true change_r2 "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[c true][n false][r1 false][r2 true]"), std::string::npos) << run.out;
}

// A listener that cancels a link's click keeps the page (and its timer shows after a
// wait); Tab goes through the focus order (positive tabindex first, disabled controls
// passed by, wrapping) and typing reaches the field it lands on.
TEST(HeadlessActions, CancelledClickStaysAndTabFollowsTheFocusOrder)
{
  auto server = serve({{"/", std::string(kStyle) + R"(<a id=l href=/never class=f style="top:0">link</a>
<input id=a class=f style="top:30px"><button id=b class=f style="top:60px" disabled>b</button>
<a id=m href=/m class=f style="top:90px">m</a><input id=z tabindex=1 class=f style="top:120px">
<p id=out style="position:absolute;top:200px">waiting</p>
<script>
var log = [], $ = id => document.getElementById(id);
document.addEventListener("focus", e => log.push(e.target.id), true);
$("l").onclick = e => { e.preventDefault(); setTimeout(() => { $("out").textContent = "waited"; }, 50); };
</script>)"}});
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--time-ms=0", "--dump=text",
                                    "--act=click 5,5; wait 200; key Tab; key Tab; key Tab; key Tab; key Tab; type q",
                                    "--eval=log.join() + '|' + $('z').getAttribute('value')"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(server->request_count(), 1u);
  EXPECT_NE(run.out.find("eval: z,l,a,m,z|q"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find("waited"), std::string::npos) << run.out;
}

// A played drag from a link to an element whose "dragover" listener accepts it: the
// page hears the drag's events in order and the drop carries the link's URL; a target
// that accepts nothing gets no "drop". A link in a line of text drags the same way.
TEST(HeadlessActions, DragEventsReachThePageAndTheDropCarriesTheLink)
{
  auto server = serve({{"/", std::string(kStyle) + R"(<a id=src href=/linked class=f style="top:0">drag me</a>
<div id=yes class=f style="top:60px">accepts</div><div id=no class=f style="top:120px">refuses</div>
<p class=f style="top:180px">text <a id=inl href=/inline>in a line</a></p>
<script>
var log = [];
for (const type of ["dragstart", "dragenter", "dragover", "drop", "dragend"])
  document.addEventListener(type, e => log.push(type + "_" + e.target.id), true);
document.getElementById("yes").addEventListener("dragover", e => e.preventDefault());
document.getElementById("yes").addEventListener("drop", e => log.push(e.dataTransfer.getData("text/plain")));
</script>)"}});
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--time-ms=0", "--dump=text",
                                    "--act=drag 5,5 5,65; drag 5,5 5,125; drag 60,190 5,65", "--eval=log.join()"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("eval: dragstart_src,dragenter_yes,dragover_yes,drop_yes," + server->url("/linked") +
                         ",dragend_src,dragstart_src,dragenter_no,dragover_no,dragend_src,dragstart_inl,dragenter_yes,"
                         "dragover_yes,drop_yes," +
                         server->url("/inline") + ",dragend_inl\n"),
            std::string::npos)
      << run.out << run.err;
}

TEST(HeadlessActions, ClickedCheckboxShowsInThePicture)
{
  auto server = serve({{"/", std::string(kStyle) +
                                 "<style>div{position:absolute;top:40px;width:50px;height:50px;background:#00f}"
                                 " #c:checked ~ div{background:#f00}</style>"
                                 "<input type=checkbox id=c class=f style='top:0'><div></div>"}});
  TempDir dir;
  std::string png = dir.path() + "/out.png";
  ProgramResult run = act(*server, "click 5,5", "--dump=png:" + png);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  expect_pixels(png, {{"box after the clicked checkbox", 20, 60, 0xFF0000, 8}});
}

TEST(HeadlessActions, UnknownPiecesAreReportedAndWaitsAreClamped)
{
  auto server = serve({{"/", "<p>x</p>"}});
  ProgramResult run = act(*server, " ; click; Click 1,2; keyEnter; wait -5 ; hover 1,2; key Enter;");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  for (const char *line : {"[headless] unknown action: click\n", "[headless] unknown action: Click 1,2\n",
                           "[headless] unknown action: keyEnter\n", "[headless] wait 0ms\n",
                           "[headless] unknown action: hover 1,2\n", "[headless] key Enter\n"})
    EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
  EXPECT_NE(run.out.find("x"), std::string::npos);
}

} // namespace
