// WebGL in the browser window: an allowed origin (decided ahead through
// QB_WEBGL_DECISIONS, or by the user in the two questions) clears, draws a textured
// triangle, renders into a framebuffer's texture and draws that; the window shows the
// result, and what readPixels read is shown beside it.
#include "browser_session.h"
#include "test_server.h"

#include "temp_home.h"

#include <glib/gstdio.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

constexpr const char *kPage = R"(<title>GL page</title><body style="margin:0">
<canvas id=c width=200 height=200 style="display:block"></canvas><div id=r></div><script>
var gl = document.getElementById('c').getContext('webgl');
function shader(type, source) {
  var s = gl.createShader(type); gl.shaderSource(s, source); gl.compileShader(s); return s;
}
function program(fs) {
  var p = gl.createProgram();
  gl.attachShader(p, shader(gl.VERTEX_SHADER,
    'attribute vec2 p; varying vec2 uv; void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }'));
  gl.attachShader(p, shader(gl.FRAGMENT_SHADER, fs));
  gl.bindAttribLocation(p, 0, 'p'); gl.linkProgram(p); return p;
}
var textured = program('precision mediump float; uniform sampler2D t; varying vec2 uv;' +
                       'void main() { gl_FragColor = texture2D(t, uv); }');
var solid = program('precision mediump float; void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }');
var b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b);
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);
// A green texture drawn through a framebuffer, then over the whole canvas.
var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
var fb = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);
gl.viewport(0, 0, 4, 4); gl.useProgram(solid); gl.drawArrays(gl.TRIANGLES, 0, 3);
gl.bindFramebuffer(gl.FRAMEBUFFER, null); gl.viewport(0, 0, 200, 200);
gl.useProgram(textured); gl.drawArrays(gl.TRIANGLES, 0, 3);
var px = new Uint8Array(4); gl.readPixels(100, 100, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
// What readPixels saw, shown below the canvas: blue when it read the green, red if not.
var read = px.join() === '0,255,0,255' && gl.getError() === 0;
document.getElementById('r').setAttribute('style', 'height:100px;background:' + (read ? '#0000ff' : '#ff0000'));
</script></body>)";

std::unique_ptr<Server> serve_page()
{
  return std::make_unique<Server>([](const Request &) {
    Response response;
    response.header("Content-Type", "text/html; charset=utf-8");
    response.body = kPage;
    return response;
  });
}

bool drawn_and_read(const std::string &png)
{
  return pixel_is(png, 100, 100, 0x00ff00) && pixel_is(png, 100, 250, 0x0000ff);
}

// The open question: a small window of the browser without a title; "" after a
// generous while.
std::string wait_for_dialog(BrowserSession &browser, const std::string &seen_before)
{
  for (int attempt = 0; attempt < 300; attempt++) {
    std::istringstream ids(browser.xdotool({"search", "--onlyvisible", "--pid", std::to_string(browser.pid()), ""}));
    for (std::string id; ids >> id;) {
      std::string name = browser.xdotool({"getwindowname", id});
      if (id == seen_before || name.find_first_not_of(" \n") != std::string::npos)
        continue;
      // A dialog is far smaller than the browser window, and larger than GTK's 1 × 1 helpers.
      const std::string geometry = browser.xdotool({"getwindowgeometry", id});
      const size_t at = geometry.find("Geometry: ");
      const int width = at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + 10);
      if (width > 1 && width < 900)
        return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// Tab moves from "Block" (or "Cancel") to the button that allows; Return presses it.
void answer_allow(BrowserSession &browser, const std::string &dialog)
{
  browser.xdotool({"windowfocus", "--sync", dialog});
  browser.xdotool({"key", "--window", dialog, "Tab"});
  browser.xdotool({"key", "--window", dialog, "Return"});
}

std::string file_text(const std::string &path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WindowWebgl, DrawnPixelsShowInTheWindowAndReadBack)
{
  auto page = serve_page();
  Server &site = *page;
  std::string origin = site.url("/");
  origin.pop_back(); // "http://127.0.0.1:port"
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"},
                         {{"QB_WEBGL_DECISIONS", origin + "=allow"}});
  std::string window = browser.wait_for_title("GL page");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", drawn_and_read)) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Nothing decided: the page waits in the first question ("Enable WebGL?"), then in the
// confirmation; allowing both draws the page and turns the setting on in the file.
TEST(WindowWebgl, TheUserAllowsInTwoSteps)
{
  auto site = serve_page();
  TempDir out;
  BrowserSession browser({site->url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"});
  const std::string first = wait_for_dialog(browser, "");
  ASSERT_FALSE(first.empty()) << browser.output();
  answer_allow(browser, first);
  const std::string second = wait_for_dialog(browser, first);
  ASSERT_FALSE(second.empty()) << browser.output();
  answer_allow(browser, second);
  std::string window = browser.wait_for_title("GL page");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", drawn_and_read)) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
  EXPECT_NE(file_text(temp_home().config_file()).find("webgl_enabled"), std::string::npos);
  g_remove(temp_home().config_file().c_str());
}

} // namespace
