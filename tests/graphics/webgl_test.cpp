// WebGL as page scripts see it, on Mesa's software renderer: permission outcomes,
// the context object, drawing with shaders, textures and framebuffers read back by
// readPixels and by the painter's surface, the checks that keep page values away from
// the GL (foreign, deleted and wrong-kind objects, draws past buffers, rejected
// shaders), and WebGL 2 queries, samplers, transform feedback and uniform buffers.
#include "script_test_env.h"
#include "x_server.h"

#include "host/host.h"

#include "qb_canvas.h"
#include "qb_config.h"
#include "qb_image.h"
#include "qb_texture.h"
#include "qb_webgl.h"

#include <gtk/gtk.h>

#include <deque>

namespace qb::test {

namespace {

// Answers of the scripted user, in order; the questions asked are kept.
std::deque<int> answers;
std::vector<std::string> questions;

int scripted_confirm(const char *title, const char *, const char *const *)
{
  questions.emplace_back(title);
  if (answers.empty())
    return 0;
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

// Shader helpers of the test pages.
constexpr const char *kHelpers = R"(
function shader(gl, type, source) {
  var s = gl.createShader(type); gl.shaderSource(s, source); gl.compileShader(s); return s;
}
function program(gl, vs, fs) {
  var p = gl.createProgram();
  gl.attachShader(p, shader(gl, gl.VERTEX_SHADER, vs));
  gl.attachShader(p, shader(gl, gl.FRAGMENT_SHADER, fs));
  gl.linkProgram(p); return p;
}
function px(gl, x, y) { var b = new Uint8Array(4); gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, b); return b.join(); }
var VS = 'attribute vec2 p; varying vec2 uv; void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }';
var FS_TEX = 'precision mediump float; uniform sampler2D t; varying vec2 uv; void main() { gl_FragColor = texture2D(t, uv); }';
var FS_GREEN = 'precision mediump float; void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }';
// One triangle over the whole canvas.
function cover(gl) {
  var b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0); return b;
}
)";

class WebglTest : public ScriptTest {
protected:
  static constexpr const char *kUrl = "http://gl.test/page.html";

  void SetUp() override
  {
    g_setenv("DISPLAY", test_display().c_str(), TRUE);
    g_setenv("GDK_BACKEND", "x11", TRUE);
    ASSERT_TRUE(gtk_init_check());
    ScriptTest::SetUp();
    answers.clear();
    questions.clear();
    qb_webgl_set_confirm(scripted_confirm);
    qb_webgl_seed_decision("http://gl.test", QB_WEBGL_ALLOWED);
    load("<canvas id=a width=8 height=8></canvas><canvas id=b width=8 height=8></canvas>"
         "<canvas id=c width=8 height=8></canvas>",
         kUrl);
    ASSERT_EQ(eval(kHelpers), "undefined");
  }
  void TearDown() override
  {
    ScriptTest::TearDown();
    qb_webgl_set_confirm(nullptr);
  }

  struct Case {
    const char *expression;
    const char *result;
  };
  void expect_all(const std::vector<Case> &cases)
  {
    for (const Case &c : cases)
      EXPECT_EQ(eval(c.expression), c.result) << c.expression;
  }
  // The painter's picture of a canvas, as straight RGBA at (x, y) from the top.
  std::string painted(const char *id, int x, int y)
  {
    qb_node *canvas = qb_node_find_by_id(js->document, id);
    cairo_surface_t *surface = qb_webgl_canvas_surface(js, canvas);
    if (!surface)
      return "none";
    const uint8_t *data = cairo_image_surface_get_data(surface);
    const uint32_t word =
        *reinterpret_cast<const uint32_t *>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
    return std::to_string(word >> 16 & 0xff) + "," + std::to_string(word >> 8 & 0xff) + "," +
           std::to_string(word & 0xff) + "," + std::to_string(word >> 24);
  }
};

} // namespace

// Without a display (headless) nobody can be asked: null, and nothing is recorded.
class WebglHeadless : public ScriptTest {};

TEST_F(WebglHeadless, GetContextGivesNullAndRecordsNothing)
{
  if (gdk_display_get_default())
    GTEST_SKIP() << "a display is open in this process";
  load("<canvas id=a></canvas>", "http://nodisplay.test/");
  EXPECT_EQ(eval("document.getElementById('a').getContext('webgl')"), "null");
  EXPECT_EQ(qb_webgl_decision_for("http://nodisplay.test"), QB_WEBGL_UNDECIDED);
  EXPECT_EQ(qb_webgl_context_count(), 0);
}

// Each row is a new origin: its seeded decision or the scripted user's answers, and
// what getContext gives, what is recorded and how many questions were asked.
TEST_F(WebglTest, PermissionOutcomes)
{
  struct Row {
    const char *origin;
    qb_webgl_decision seeded;
    std::vector<int> answers;
    const char *result;
    qb_webgl_decision recorded;
    size_t asked;
  };
  const Row rows[] = {
      {"http://seeded-allow.test", QB_WEBGL_ALLOWED, {}, "object", QB_WEBGL_ALLOWED, 0},
      {"http://seeded-block.test", QB_WEBGL_BLOCKED, {}, "null", QB_WEBGL_BLOCKED, 0},
      {"http://block.test", QB_WEBGL_UNDECIDED, {0}, "null", QB_WEBGL_BLOCKED, 1},
      {"http://cancel.test", QB_WEBGL_UNDECIDED, {1, 0}, "null", QB_WEBGL_BLOCKED, 2},
      {"http://enable.test", QB_WEBGL_UNDECIDED, {1, 1}, "object", QB_WEBGL_ALLOWED, 2},
  };
  qb_config_mut()->webgl_enabled = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.origin);
    qb_webgl_seed_decision(row.origin, row.seeded);
    answers.assign(row.answers.begin(), row.answers.end());
    questions.clear();
    qb_js *page = new_host();
    load_into(page, "<canvas id=a></canvas>", std::string(row.origin) + "/");
    EXPECT_EQ(eval(page, "document.getElementById('a').getContext('webgl') === null ? 'null' : 'object'"), row.result);
    EXPECT_EQ(qb_webgl_decision_for(row.origin), row.recorded);
    EXPECT_EQ(questions.size(), row.asked);
    // A decided origin is not asked again.
    questions.clear();
    eval(page, "document.body.appendChild(document.createElement('canvas')).getContext('webgl')");
    EXPECT_TRUE(questions.empty());
  }
  // "Enable WebGL" turned the setting on: new origins are now asked by name.
  EXPECT_EQ(qb_config_get()->webgl_enabled, 1);
  qb_js *page = new_host();
  load_into(page, "<canvas id=a></canvas>", "http://later.test/");
  eval(page, "document.getElementById('a').getContext('webgl')");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Allow WebGL for http://later.test?");
  qb_config_mut()->webgl_enabled = 0;
}

// A tab closed or navigated while its question is open answers no and records nothing.
TEST_F(WebglTest, PageEndingDuringTheQuestionRecordsNothing)
{
  static qb_js *asking = nullptr;
  asking = new_host();
  load_into(asking, "<canvas id=a></canvas>", "http://closing.test/");
  qb_webgl_set_confirm([](const char *, const char *, const char *const *) {
    qb_js_halt(asking);
    return 1;
  });
  eval(asking, "document.getElementById('a').getContext('webgl')");
  EXPECT_EQ(qb_webgl_decision_for("http://closing.test"), QB_WEBGL_UNDECIDED);
  EXPECT_EQ(qb_webgl_context_count(), 0);
}

TEST_F(WebglTest, ContextObject)
{
  expect_all({
      {"var gl = document.getElementById('a').getContext('webgl'); gl === "
       "document.getElementById('a').getContext('experimental-webgl')",
       "true"},
      {"document.getElementById('a').getContext('webgl2')", "null"},
      {"document.getElementById('a').getContext('2d')", "null"},
      {"document.getElementById('b').getContext('2d') !== null && document.getElementById('b').getContext('webgl')",
       "null"},
      {"Object.getPrototypeOf(gl) === null && gl.canvas === document.getElementById('a')", "true"},
      {"[gl.drawingBufferWidth, gl.drawingBufferHeight, gl.TEXTURE_2D, typeof gl.copyTexImage2D].join()",
       "8,8,3553,undefined"},
      {"gl.getParameter(gl.VERSION) + '|' + gl.getParameter(gl.VENDOR)", "WebGL 1.0|Quillembrook"},
      {"var a = gl.getContextAttributes(); [a.alpha, a.depth, a.stencil, a.premultipliedAlpha, "
       "a.preserveDrawingBuffer].join()",
       "true,true,false,true,false"},
      {"gl.getSupportedExtensions().length + ' ' + gl.getExtension('OES_texture_float') + ' ' + gl.isContextLost()",
       "0 null false"},
      {"var gl2 = document.getElementById('c').getContext('webgl2'); gl2.getParameter(gl2.VERSION) + ' ' + "
       "gl2.SAMPLES + ' ' + gl2.INVALID_INDEX + ' ' + typeof gl2.copyTexImage2D",
       "WebGL 2.0 32937 4294967295 function"},
      {"gl.viewport(1, 2, 3, 4); Array.from(gl.getParameter(gl.VIEWPORT)).join()", "1,2,3,4"},
      // A new size takes effect at the next call: buffer, property and viewport follow.
      {"gl.canvas.setAttribute('width', '16'); gl.getError(); gl.drawingBufferWidth + ' ' + "
       "Array.from(gl.getParameter(gl.VIEWPORT)).join()",
       "16 0,0,16,8"},
      {"gl.clearColor.call({}, 1, 0, 0, 1)", "undefined"},
  });
}

// Clear, a textured triangle, drawing into a framebuffer's texture and using it: the
// pixels come back through readPixels and through the painter's surface.
TEST_F(WebglTest, DrawsTexturesAndFramebuffers)
{
  expect_all({
      {"var gl = document.getElementById('a').getContext('webgl', {antialias: false});"
       "gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT); px(gl, 4, 4)",
       "0,0,255,255"},
      {"var red = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, red);"
       "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array([255, 0, 0, "
       "255]));"
       "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);"
       "var textured = program(gl, VS, FS_TEX); gl.bindAttribLocation(textured, 0, 'p'); gl.linkProgram(textured);"
       "gl.useProgram(textured); gl.uniform1i(gl.getUniformLocation(textured, 't'), 0); cover(gl);"
       "gl.drawArrays(gl.TRIANGLES, 0, 3); gl.getError() + ' ' + px(gl, 4, 4)",
       "0 255,0,0,255"},
      {"var target = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, target);"
       "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 8, 8, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"
       "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);"
       "var fb = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb);"
       "gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);"
       "var green = program(gl, VS, FS_GREEN); gl.bindAttribLocation(green, 0, 'p'); gl.linkProgram(green);"
       "gl.useProgram(green); gl.drawArrays(gl.TRIANGLES, 0, 3);"
       "gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE && px(gl, 1, 1)",
       "0,255,0,255"},
      // The drawing buffer still shows red until the green texture is drawn into it.
      {"gl.bindFramebuffer(gl.FRAMEBUFFER, null); px(gl, 4, 4)", "255,0,0,255"},
      {"gl.useProgram(textured); gl.bindTexture(gl.TEXTURE_2D, target); gl.drawArrays(gl.TRIANGLES, 0, 3);"
       "px(gl, 0, 7)",
       "0,255,0,255"},
      // Deleting the bound framebuffer returns drawing to the drawing buffer.
      {"var fb2 = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb2); gl.deleteFramebuffer(fb2);"
       "gl.getParameter(gl.FRAMEBUFFER_BINDING) !== 0 && px(gl, 0, 7)",
       "0,255,0,255"},
  });
  EXPECT_EQ(painted("a", 0, 0), "0,255,0,255");
  // Without preserveDrawingBuffer the next frame starts transparent; the picture stays.
  EXPECT_EQ(eval("px(gl, 4, 4)"), "0,0,0,0");
  EXPECT_EQ(painted("a", 0, 0), "0,255,0,255");
  // 2D drawImage takes that picture.
  EXPECT_EQ(eval("var k = document.createElement('canvas').getContext('2d'); k.drawImage(gl.canvas, 0, 0);"
                 "Array.from(k.getImageData(0, 0, 1, 1).data).join()"),
            "0,255,0,255");
  // Already premultiplied bytes are kept (within their alpha); straight ones are
  // premultiplied; alpha false paints opaque.
  expect_all({
      {"var half = document.getElementById('b').getContext('webgl', {premultipliedAlpha: false});"
       "half.clearColor(1, 0, 0, 128 / 255); half.clear(half.COLOR_BUFFER_BIT);"
       "var pre = document.getElementById('c').getContext('webgl');"
       "pre.clearColor(0.5, 0, 0, 0.5); pre.clear(pre.COLOR_BUFFER_BIT); 0",
       "0"},
  });
  EXPECT_EQ(painted("b", 0, 0), "128,0,0,128");
  EXPECT_EQ(painted("c", 0, 0), "128,0,0,128");
  // Alpha false paints opaque; preserveDrawingBuffer keeps the buffer across paints.
  load("<canvas id=opaque width=4 height=4></canvas><canvas id=kept width=4 height=4></canvas>", kUrl);
  eval(kHelpers);
  EXPECT_EQ(eval("var o = document.getElementById('opaque').getContext('webgl', {alpha: false});"
                 "o.clearColor(0, 0, 1, 0.25); o.clear(o.COLOR_BUFFER_BIT);"
                 "var k = document.getElementById('kept').getContext('webgl', {preserveDrawingBuffer: true});"
                 "k.clearColor(1, 1, 0, 1); k.clear(k.COLOR_BUFFER_BIT); 0"),
            "0");
  EXPECT_EQ(painted("opaque", 0, 0), "0,0,255,255");
  EXPECT_EQ(painted("kept", 0, 0), "255,255,0,255");
  EXPECT_EQ(eval("px(k, 1, 1)"), "255,255,0,255");
  EXPECT_EQ(eval("document.createElement('div').getContext('webgl')"), "null");
}

// The nine-argument texSubImage2D replaces a rectangle of a texture, in WebGL 1 and 2:
// the texture read back through a framebuffer has the new pixels there and the old
// ones around them.
TEST_F(WebglTest, TexSubImageUpdatesTheTexture)
{
  eval("function updated(gl) {"
       "  var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);"
       "  var red = new Uint8Array(16); for (var i = 0; i < 16; i += 4) { red[i] = 255; red[i + 3] = 255 }"
       "  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, red);"
       "  gl.texSubImage2D(gl.TEXTURE_2D, 0, 1, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array([0, 0, 255, 255]));"
       "  var fb = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb);"
       "  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);"
       "  return gl.getError() + ' ' + px(gl, 1, 1) + ' ' + px(gl, 0, 0) + ' ' + px(gl, 1, 0) }");
  expect_all({
      {"updated(document.getElementById('a').getContext('webgl'))", "0 0,0,255,255 255,0,0,255 255,0,0,255"},
      {"updated(document.getElementById('b').getContext('webgl2'))", "0 0,0,255,255 255,0,0,255 255,0,0,255"},
  });
}

// Uploads from image sources: 2D canvases (un-premultiplied unless asked), images of
// the page's origin, ImageData-shaped objects; an image of another origin without CORS
// approval is refused.
TEST_F(WebglTest, TexturesFromImageSources)
{
  qb_image_cache *images = qb_image_cache_new();
  qb_js_set_image_cache(js, images);
  for (const char *url : {"http://gl.test/same.png", "http://other.test/plain.png"}) {
    auto *pixels = static_cast<guint8 *>(g_malloc(4));
    *reinterpret_cast<uint32_t *>(pixels) = 0xFF00FF00;
    qb_image_cache_insert_loaded(images, url, qb_texture_new_take(1, 1, pixels, 4), 1, 1);
  }
  eval("var gl = document.getElementById('a').getContext('webgl', {antialias: false});"
       "var p = program(gl, VS, FS_TEX); gl.bindAttribLocation(p, 0, 'p'); gl.linkProgram(p); gl.useProgram(p);"
       "cover(gl); var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);"
       "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);"
       "function drawn(source) { gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);"
       "  gl.drawArrays(gl.TRIANGLES, 0, 3); return px(gl, 4, 4); }"
       "function image(src) { var img = document.createElement('img'); img.setAttribute('src', src); return img; }"
       "var k = document.createElement('canvas'); k.width = 1; k.height = 1; var k2d = k.getContext('2d');"
       "k2d.fillStyle = 'rgba(255, 0, 0, 0.502)'; k2d.fillRect(0, 0, 1, 1);");
  expect_all({
      {"drawn(k)", "255,0,0,128"},
      {"gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true); var r = drawn(k);"
       "gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false); r",
       "128,0,0,128"},
      {"drawn(image('same.png'))", "0,255,0,255"},
      {"drawn({width: 1, height: 1, data: new Uint8Array([0, 0, 255, 255])})", "0,0,255,255"},
      {"try { drawn(image('http://other.test/plain.png')) } catch (e) { e.message }",
       "SecurityError: the image holds cross-origin data"},
      // An ImageData-shaped object too short for its size uploads nothing.
      {"drawn({width: 4, height: 4, data: new Uint8Array(16)})", "0,0,255,255"},
  });
  qb_js_set_image_cache(js, nullptr);
  qb_image_cache_free(images);
}

// Page values that must not reach the GL: each case leaves the error shown and no
// crash; the GL is never asked about a foreign, deleted or wrong-kind object.
TEST_F(WebglTest, ValidationErrors)
{
  eval("var gl = document.getElementById('a').getContext('webgl');"
       "var other = document.getElementById('b').getContext('webgl');"
       "var p = program(gl, VS, FS_GREEN); gl.bindAttribLocation(p, 0, 'p'); gl.linkProgram(p); gl.useProgram(p);"
       "function err(f) { gl.getError(); f(); return gl.getError(); }");
  expect_all({
      {"err(function () { gl.bindBuffer(gl.ARRAY_BUFFER, other.createBuffer()); })", "1282"},
      {"var dead = gl.createTexture(); gl.deleteTexture(dead);"
       "err(function () { gl.bindTexture(gl.TEXTURE_2D, dead); }) + ' ' + gl.isTexture(dead)",
       "1282 false"},
      {"err(function () { gl.bindBuffer(gl.ARRAY_BUFFER, gl.createTexture()); })", "1282"},
      {"err(function () { gl.bindBuffer(gl.ARRAY_BUFFER, {_n: 1, _t: 'buffer'}); })", "1282"},
      {"err(function () { gl.useProgram(other.createProgram()); })", "1282"},
      // Draws: an enabled array without a buffer, one too short, indices past it.
      {"gl.enableVertexAttribArray(0); err(function () { gl.drawArrays(gl.TRIANGLES, 0, 3); })", "1282"},
      {"err(function () { gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 64); })", "1282"},
      {"var b = cover(gl); err(function () { gl.drawArrays(gl.TRIANGLES, 0, 4); }) + ' ' + "
       "err(function () { gl.drawArrays(gl.TRIANGLES, 0, 3); })",
       "1282 0"},
      {"err(function () { gl.drawArrays(gl.TRIANGLES, 1, 3); }) + ' ' + "
       "err(function () { gl.drawArrays(gl.TRIANGLES, -1, 3); })",
       "1282 1281"},
      {"err(function () { gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_SHORT, 0); })", "1282"},
      {"var ib = gl.createBuffer(); gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, ib);"
       "gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 2, 3]), gl.STATIC_DRAW);"
       "[err(function () { gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_SHORT, 0); }),"
       " err(function () { gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_SHORT, 2); }),"
       " err(function () { gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_SHORT, 1); }),"
       " err(function () { gl.drawElements(gl.TRIANGLES, 5, gl.UNSIGNED_SHORT, 0); }),"
       " err(function () { gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_INT, 0); })].join()",
       "0,1282,1282,1282,1280"},
      // An element buffer serves only as one.
      {"err(function () { gl.bindBuffer(gl.ARRAY_BUFFER, ib); })", "1282"},
      {"err(function () { gl.bufferSubData(gl.ARRAY_BUFFER, 20, new Float32Array(2)); })", "1281"},
      {"err(function () { gl.readPixels(0, 0, 2, 2, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(15)); })", "1282"},
      {"err(function () { gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, "
       "new Uint8Array(15)); })",
       "0"},
      // Uniform locations belong to their program and link.
      {"var q = program(gl, VS, FS_TEX); var loc = gl.getUniformLocation(q, 't');"
       "err(function () { gl.uniform1i(loc, 0); }) + ' ' + err(function () { gl.uniform1i(null, 0); })",
       "1282 0"},
  });
}

// An argument whose conversion throws ends the call with that exception, which the
// page's catch sees as it was thrown; the GL is left as it was.
TEST_F(WebglTest, ConversionsThatThrowReachThePage)
{
  eval("var gl = document.getElementById('a').getContext('webgl');"
       "var gl2 = document.getElementById('c').getContext('webgl2');"
       "var p = program(gl, VS, FS_GREEN); gl.useProgram(p);"
       "var thrown = { valueOf() { throw 'converted'; }, toString() { throw 'converted'; } };"
       "function unreadable() { return Object.defineProperty([], 0, { get() { throw 'converted'; } }); }"
       "function caught(f) { try { f(); return 'nothing'; } catch (e) { return String(e); } }");
  const char *const calls[] = {
      "gl.uniform1f(null, thrown)",
      "gl.uniform3i(null, 0, 0, thrown)",
      "gl.uniform4fv(null, [0, thrown, 0, 0])",
      "gl.uniform2iv(null, unreadable())",
      "gl.uniformMatrix2fv(null, false, [thrown, 0, 0, 0])",
      "gl.vertexAttrib1f(0, thrown)",
      "gl.vertexAttrib4fv(0, unreadable())",
      "gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, thrown)",
      "gl.clearColor(thrown, 0, 0, 1)",
      "gl.viewport(0, 0, thrown, 1)",
      "gl.enable(thrown)",
      "gl.getParameter(thrown)",
      "gl.shaderSource(gl.createShader(gl.VERTEX_SHADER), thrown)",
      "gl.getUniformLocation(p, thrown)",
      "gl.bindAttribLocation(p, 0, thrown)",
      "gl.bufferData(gl.ARRAY_BUFFER, thrown, gl.STATIC_DRAW)",
      "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, thrown, null)",
      "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, thrown, document.getElementById('b'))",
      "gl.readPixels(0, 0, thrown, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4))",
      "gl.drawArrays(gl.TRIANGLES, 0, thrown)",
      "gl2.framebufferTexture2D(thrown, gl2.COLOR_ATTACHMENT0, gl2.TEXTURE_2D, null, 0)",
      "gl2.clearBufferfv(gl2.COLOR, 0, [thrown, 0, 0, 0])",
      "gl2.transformFeedbackVaryings(gl2.createProgram(), [thrown], gl2.SEPARATE_ATTRIBS)",
  };
  for (const char *call : calls)
    EXPECT_EQ(eval(std::string("caught(() => ") + call + ")"), "converted") << call;
  EXPECT_EQ(eval("gl.getError() + ' ' + gl2.getError()"), "0 0");
}

// Shaders the validator rejects never reach the driver: the compile fails with its log.
TEST_F(WebglTest, ShaderValidation)
{
  eval("var gl = document.getElementById('a').getContext('webgl');"
       "var gl2 = document.getElementById('b').getContext('webgl2');"
       "function compiles(c, type, src) { var s = shader(c, type, src);"
       "  return c.getShaderParameter(s, c.COMPILE_STATUS) + ':' + (c.getShaderInfoLog(s).length > 0); }");
  expect_all({
      {"compiles(gl, gl.FRAGMENT_SHADER, FS_GREEN)", "true:false"},
      {"compiles(gl, gl.FRAGMENT_SHADER, 'void main() { gl_FragColor = vec4(1.0) }')", "false:true"},
      {"compiles(gl, gl.FRAGMENT_SHADER, 'precision mediump float; void main() { float ' + 'x'.repeat(257) + ' = 1.0; "
       "gl_FragColor = vec4(1.0); }')",
       "false:true"},
      {"compiles(gl, gl.VERTEX_SHADER, 'attribute vec2 webgl_p; void main() { gl_Position = vec4(webgl_p, 0.0, 1.0); }')",
       "false:true"},
      {"compiles(gl, gl.VERTEX_SHADER, '#version 300 es\\nin vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }')",
       "false:true"},
      {"compiles(gl2, gl2.VERTEX_SHADER, '#version 300 es\\nin vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }')",
       "true:false"},
      {"compiles(gl, gl.VERTEX_SHADER, '#version 330\\nvoid main() {}')", "false:true"},
      // A character outside the language is refused at shaderSource.
      {"gl.getError(); var s = gl.createShader(gl.VERTEX_SHADER); gl.shaderSource(s, 'void main() { $ }');"
       "gl.getError() + ' ' + gl.getShaderSource(s).length",
       "1281 0"},
      // A program with a rejected shader does not link.
      {"var p = program(gl, VS, 'void main() { nonsense }'); gl.getProgramParameter(p, gl.LINK_STATUS)", "false"},
  });
}

TEST_F(WebglTest, Webgl2QueriesSamplersFeedbackAndUniformBuffers)
{
  eval("var gl = document.getElementById('a').getContext('webgl2', {antialias: false});"
       "var VS3 = '#version 300 es\\nin vec2 p; out float twice; void main() { twice = p.x * 2.0; gl_Position = "
       "vec4(p, 0.0, 1.0); }';"
       "var FS3 = '#version 300 es\\nprecision mediump float; layout(std140) uniform Colour { vec4 c; }; out vec4 o; "
       "void main() { o = c; }';");
  expect_all({
      // Transform feedback captures what the vertex shader wrote.
      {"var p = gl.createProgram(); gl.attachShader(p, shader(gl, gl.VERTEX_SHADER, VS3));"
       "gl.attachShader(p, shader(gl, gl.FRAGMENT_SHADER, FS3));"
       "gl.transformFeedbackVaryings(p, ['twice'], gl.SEPARATE_ATTRIBS); gl.bindAttribLocation(p, 0, 'p');"
       "gl.linkProgram(p); gl.useProgram(p); gl.getProgramParameter(p, gl.LINK_STATUS)",
       "true"},
      {"var ubo = gl.createBuffer(); gl.bindBuffer(gl.UNIFORM_BUFFER, ubo);"
       "gl.bufferData(gl.UNIFORM_BUFFER, new Float32Array([1, 0, 1, 1]), gl.STATIC_DRAW);"
       "var block = gl.getUniformBlockIndex(p, 'Colour'); gl.uniformBlockBinding(p, block, 0);"
       "gl.bindBufferBase(gl.UNIFORM_BUFFER, 0, ubo); block + ' ' + gl.getUniformBlockIndex(p, 'nope')",
       "0 4294967295"},
      {"var out = gl.createBuffer(); gl.bindBuffer(gl.TRANSFORM_FEEDBACK_BUFFER, out);"
       "gl.bufferData(gl.TRANSFORM_FEEDBACK_BUFFER, 12, gl.STATIC_READ);"
       "var tf = gl.createTransformFeedback(); gl.bindTransformFeedback(gl.TRANSFORM_FEEDBACK, tf);"
       "gl.bindBufferBase(gl.TRANSFORM_FEEDBACK_BUFFER, 0, out); cover(gl);"
       "var q = gl.createQuery(); gl.beginQuery(gl.ANY_SAMPLES_PASSED, q);"
       "var active = gl.getQuery(gl.ANY_SAMPLES_PASSED, gl.CURRENT_QUERY);"
       "gl.beginTransformFeedback(gl.TRIANGLES); gl.drawArrays(gl.TRIANGLES, 0, 3); gl.endTransformFeedback();"
       "gl.endQuery(gl.ANY_SAMPLES_PASSED); gl.bindTransformFeedback(gl.TRANSFORM_FEEDBACK, null);"
       "var got = new Float32Array(3); gl.getBufferSubData(gl.TRANSFORM_FEEDBACK_BUFFER, 0, got);"
       "gl.getError() + ' ' + Array.from(got).join() + ' ' + (active._n === q._n && active !== q)",
       "0 -2,6,-2 true"},
      {"px(gl, 4, 4)", "255,0,255,255"},
      {"gl.finish(); typeof gl.getQueryParameter(q, gl.QUERY_RESULT_AVAILABLE) + ' ' + "
       "gl.getQueryParameter(q, gl.QUERY_RESULT)",
       "boolean 1"},
      // Samplers override the texture's own filtering.
      {"var s = gl.createSampler(); gl.samplerParameteri(s, gl.TEXTURE_MIN_FILTER, gl.NEAREST); gl.bindSampler(0, s);"
       "gl.isSampler(s) + ' ' + gl.getError()",
       "true 0"},
      // Fence syncs: waits never block; a deleted sync counts as none.
      {"var f = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0); gl.finish();"
       "[gl.clientWaitSync(f, 0, 0) === gl.ALREADY_SIGNALED || gl.clientWaitSync(f, 0, 0) === "
       "gl.CONDITION_SATISFIED,"
       " gl.clientWaitSync(f, 0, 1000) === gl.WAIT_FAILED, gl.getError() === gl.INVALID_OPERATION,"
       " gl.getSyncParameter(f, gl.SYNC_STATUS) === gl.SIGNALED].join()",
       "true,true,true,true"},
      {"gl.deleteSync(f); gl.isSync(f) + ' ' + (gl.clientWaitSync(f, 0, 0) === gl.WAIT_FAILED) + ' ' + "
       "gl.getSyncParameter(null, gl.SYNC_STATUS)",
       "false true null"},
      {"gl.getInternalformatParameter(gl.RENDERBUFFER, gl.RGBA8, gl.SAMPLES) instanceof Int32Array", "true"},
  });
}

// Drawing buffers count against the page's canvas memory: a context that would pass
// it renders without multisampling, or is not made; a resize past it is not taken.
TEST_F(WebglTest, DrawingBuffersCountAgainstThePageCanvasMemory)
{
  load("<canvas id=a width=100 height=100></canvas><canvas id=b width=100 height=100></canvas>", kUrl);
  eval("document.createElement('canvas').getContext('2d')"); // the page's canvas table
  qb_canvas_budget *budget = qb_canvas_table_budget(qb_canvas_table_for_page(js));
  // 100 × 100 pixels: 8 bytes of colour and picture, 4 of depth; 32 more multisampled.
  qb_canvas_budget_set_limit(budget, qb_canvas_budget_used(budget) + 200000);
  EXPECT_EQ(eval("var gl = document.getElementById('a').getContext('webgl');"
                 "gl.getParameter(gl.SAMPLES) + ' ' + document.getElementById('b').getContext('webgl')"),
            "0 null");
  EXPECT_EQ(eval("gl.canvas.setAttribute('width', '1000'); gl.getError(); gl.drawingBufferWidth"), "100");
  const uint64_t with_context = qb_canvas_budget_used(budget);
  EXPECT_EQ(eval("gl.canvas.setAttribute('width', '50'); gl.getError(); gl.drawingBufferWidth"), "50");
  EXPECT_EQ(qb_canvas_budget_used(budget), with_context - 50 * 100 * 12);
}

// Contexts end with their page; nothing of them is left in the table.
TEST_F(WebglTest, ContextsEndWithTheirPage)
{
  eval("var keep = [document.getElementById('a').getContext('webgl'),"
       " document.getElementById('b').getContext('webgl2')]");
  EXPECT_EQ(qb_webgl_context_count(), 2);
  qb_js_free(js);
  js = nullptr;
  EXPECT_EQ(qb_webgl_context_count(), 0);
}

} // namespace qb::test
