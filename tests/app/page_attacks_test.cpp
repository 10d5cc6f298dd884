// Hostile pages against the browser's own boundaries, each run by the real program in
// headless mode: the attack must fail and the rest of the page must keep working.
// The pages live in attack_pages/; a loopback server gives them their web origins
// (127.0.0.1 and localhost on one port are two origins).
#include "headless_fixture.h"
#include "temp_home.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

const std::string kPages = QB_TEST_SOURCE_DIR "/attack_pages";

std::string type_of(const std::string &path)
{
  if (path.ends_with(".html"))
    return "text/html; charset=utf-8";
  if (path.ends_with(".js"))
    return "text/javascript";
  return "text/plain";
}

// The attack pages by their names; a few paths of their own answer the redirect and
// policy cases.
Response serve(const Request &request, int port)
{
  Response response;
  std::string path = request.target.substr(0, request.target.find('?'));
  std::string self = "http://127.0.0.1:" + std::to_string(port);
  std::string other = "http://localhost:" + std::to_string(port);
  if (path == "/bounce") // another origin sends the request back to the page's own
    return response.status = 302, response.header("Location", self + "/secret"), response;
  if (path == "/secret")
    return response.body = "SECRET-BODY", response;
  if (path == "/redirected.js") // allowed by 'self', redirected to another origin
    return response.status = 302, response.header("Location", other + "/csp_evil.js"), response;
  if (path == "/csp_holes.html")
    response.header("Content-Security-Policy", "script-src 'self'");
  if (path == "/meta_policy_header.html")
    response.header("Content-Security-Policy", "script-src 'self' 'unsafe-inline'");
  std::string body = read_file(kPages + path);
  if (body.empty())
    return response.status = 404, response;
  response.header("Content-Type", type_of(path));
  response.body = body;
  return response;
}

struct AttackServer {
  int port = 0;
  Server server{[this](const Request &request) { return serve(request, port); }};
  AttackServer() { port = server.port(); }
  std::string url(const std::string &path) const { return server.url(path); }
};

ProgramResult run_page(const std::string &url, const std::vector<std::string> &more = {}, const EnvList &env = {})
{
  std::vector<std::string> args = {"--url=" + url, "--dump=text", "--settle-ms=1500"};
  args.insert(args.end(), more.begin(), more.end());
  return run_headless(args, env);
}

void expect_has(const ProgramResult &run, const std::string &text)
{
  EXPECT_NE(run.out.find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << run.out << run.err;
}

void expect_lacks(const ProgramResult &run, const std::string &text)
{
  EXPECT_EQ(run.out.find(text), std::string::npos) << "found \"" << text << "\" in:\n" << run.out;
}

// A local page has an opaque origin: no file (not its folder, not itself) answers its
// scripts, while data: URLs still do.
TEST(PageAttacks, LocalPageReadsNoFileThroughScript)
{
  ProgramResult run = run_page(file_url(kPages + "/file_read.html"));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  for (const char *refused : {"fetch secret: refused", "xhr secret: refused", "fetch folder: refused",
                              "fetch self: refused"})
    expect_has(run, refused);
  expect_lacks(run, "TOP-SECRET");
  expect_has(run, "fetch data: read fine");
  expect_has(run, "page works");
}

// No URL reaches the browser's own folders, whoever asks; other local files still open.
TEST(PageAttacks, ProfileFilesAreNeverShown)
{
  std::string root = temp_home().root();
  write_file(root + "/XDG_CONFIG_HOME/quillembrook/cookies/planted-jar.txt", "JAR-SECRET\n");
  write_file(root + "/profile_read.html", read_file(kPages + "/profile_read.html"));
  // NB: without the sandbox, which would keep the folders open to the program anyway.
  EnvList open = {{"QB_NO_SANDBOX", "1"}};
  ProgramResult run = run_page(file_url(root + "/profile_read.html"), {}, open);
  expect_lacks(run, "JAR-SECRET");
  EXPECT_NE(run.err.find("the browser's own files are not shown"), std::string::npos) << run.err;
  ProgramResult direct = run_headless(
      {"--url=" + file_url(root + "/XDG_CONFIG_HOME/quillembrook/cookies/planted-jar.txt"), "--dump=text"}, open);
  expect_lacks(direct, "JAR-SECRET");
  ProgramResult other = run_page(file_url(kPages + "/secret.txt"));
  expect_has(other, "TOP-SECRET-FILE");
}

// A web page cannot send its reader to a local file: not by a link the reader clicks,
// a GET form its script submits or its own navigation. The refused link and form say so.
TEST(PageAttacks, WebPageOpensNoLocalFile)
{
  AttackServer site;
  std::string target = file_url(kPages + "/secret.txt");
  std::string page = site.url("/file_navigation.html?target=" + target);
  struct Case {
    const char *how;
    const char *act;
    bool reported;
  } cases[] = {{"click", "click 20,20", true}, {"submit", nullptr, true}, {"script", nullptr, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    std::vector<std::string> more;
    if (c.act)
      more.push_back(std::string("--act=") + c.act);
    ProgramResult run = run_page(page + "&how=" + c.how, more);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    expect_lacks(run, "TOP-SECRET");
    expect_has(run, "page works");
    EXPECT_EQ(run.err.find("[headless follow file:"), std::string::npos) << run.err;
    bool said = run.err.find("not followed: a web page may not open file:") != std::string::npos;
    EXPECT_EQ(said, c.reported) << run.err;
  }
  // A local page may still open its neighbours.
  TempDir dir;
  write_file(dir.path() + "/neighbour.txt", "NEIGHBOUR-TEXT\n");
  write_file(dir.path() + "/local.html",
             "<!DOCTYPE html><style>body{margin:0}a{display:block;height:40px}</style><a href=neighbour.txt>n</a>");
  ProgramResult local = run_page(file_url(dir.path() + "/local.html"), {"--act=click 20,20"});
  EXPECT_EQ(local.exit_status, 0) << local.err;
  expect_has(local, "NEIGHBOUR-TEXT");
}

// Attacks of served pages: what the page must still show and what it must not.
struct ServedAttack {
  const char *what;
  const char *path; // "{bounce}" stands for the other origin's redirect back
  std::vector<const char *> shown;
  std::vector<const char *> never;
  bool pictures = false; // images load in the picture modes only
};

const ServedAttack kServed[] = {
    // A chain that left the page's origin needs CORS even when it comes back.
    {"redirect back", "/redirect_taint.html?bounce={bounce}",
     {"fetch: refused", "xhr: refused", "own: read SECRET-BODY"}, {}},
    // Engine state is no attribute: a page can neither read it nor forge it.
    {"engine state", "/engine_state.html",
     {"forged popover closed none", "marked script ran", "real popover open", "frame state undefined id,srcdoc",
      "frame text inner"},
     {}},
    // The page's policy holds for its srcdoc frames, every redirect of a script and
    // string compilation.
    {"policy", "/csp_holes.html", {"eval EvalError", "function EvalError", "page works"},
     {"srcdoc ran", "redirected script ran"}},
    // A sandboxed frame runs script only with allow-scripts and allow-same-origin.
    {"sandbox", "/sandbox_frames.html", {"trusted frame ran", "page works"},
     {"empty sandbox ran", "scripts-only reached parent"}},
    // A meta element's policy holds from its place on: for scripts, eval and images.
    {"meta policy order",
     "/meta_policy_order.html",
     {"early inline ran | early eval ran", "early external ran", "late eval EvalError", "late image refused",
      "early image loaded", "page works"},
     {"late inline ran", "late external ran", "late image loaded"},
     true},
    // The header's policy and the meta's both hold: each refuses a script the other allows.
    {"meta and header", "/meta_policy_header.html", {"page works"}, {"data script ran", "self script ran"}},
    // srcdoc frames share the meta policy; a meta that script inserts into the head holds.
    {"meta policy frames", "/meta_policy_frames.html", {"page works"},
     {"srcdoc ran", "script after inserted meta ran"}},
    // No policy from an empty or unknown content, a report-only meta or one in the body.
    {"meta without policy", "/meta_policy_ignored.html", {"head script ran | body script ran"}, {}},
};

TEST(PageAttacks, ServedAttacksFailAndThePageWorks)
{
  AttackServer site;
  std::string bounce = "http://localhost:" + std::to_string(site.port) + "/bounce";
  for (const ServedAttack &attack : kServed) {
    SCOPED_TRACE(attack.what);
    std::string path = attack.path;
    if (size_t at = path.find("{bounce}"); at != std::string::npos)
      path.replace(at, 8, bounce);
    TempDir pictures;
    ProgramResult run = attack.pictures
                            ? run_page(site.url(path), {"--dump=png:" + pictures.path() + "/page.png",
                                                         "--eval=document.getElementById('out').textContent"})
                            : run_page(site.url(path));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    for (const char *text : attack.shown)
      expect_has(run, text);
    for (const char *text : attack.never)
      expect_lacks(run, text);
  }
}

} // namespace
