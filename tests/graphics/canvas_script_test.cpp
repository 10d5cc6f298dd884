// The canvas as page scripts see it: getContext and the context object, the drawing
// state, paths and Path2D, styles, pixels, DOMMatrix, ImageBitmap, OffscreenCanvas,
// exports, the memory budget and the objects' life under compacting collections.
#include "canvas_fixture.h"
#include "script_test_env.h"

#include "host/host.h"

namespace qb::test {

namespace {

// Each test gets a page with a 20 × 10 canvas c, whose context is ctx, and a canvas d without size
// attributes, which counts as 300 × 150. Scripts run through eval, which hands back the result as
// text for comparison.
class CanvasScript : public ScriptTest {
protected:
  // The base set-up runs first, because load and eval work on the environment it prepares. c, ctx
  // and px are declared with var or as a function so they stay global for later evals; px gives
  // one pixel as "r,g,b,a", from ctx unless another context is passed.
  void SetUp() override
  {
    ScriptTest::SetUp();
    load("<html><body><canvas id=c width=20 height=10></canvas><canvas id=d></canvas></body></html>");
    eval("var c = document.getElementById('c'), ctx = c.getContext('2d');"
         "function px(x, y, context) { return Array.from((context || ctx).getImageData(x, y, 1, 1).data).join(); }");
  }
  // Runs the page's pending promise jobs, then evaluates.
  std::string settled(const std::string &source)
  {
    // Draining comes first so that callbacks of promises made in earlier evals have stored their
    // results before the source reads them. Jobs the source itself queues are not waited for here.
    qb_js_drain_jobs(js);
    return eval(source);
  }

  // The result is compared as text, so booleans, null and numbers appear in their string form.
  struct Case {
    const char *expression;
    const char *result;
  };
  // Each expression in turn, in one page, against its result.
  void expect_all(const std::vector<Case> &cases)
  {
    // Order matters: variables, styles and pixels left by one expression are used by later ones. A
    // mismatch does not stop the loop, so one wrong case can make the following ones fail as well.
    for (const Case &c : cases)
      EXPECT_EQ(eval(c.expression), c.result) << c.expression;
  }
};

} // namespace

TEST_F(CanvasScript, GetContextAndTheContextObject)
{
  // Each getContext call makes a new object over the same pixels: what ctx paints, other reads.
  // The new object's fillStyle starts at #000 even after ctx was set to lime, while the font used
  // by ctx carries over. A missing or numeric context type still gives a 2D context. With alpha: 0
  // an undrawn pixel reads as opaque black. Assigning the width the canvas already has keeps its
  // pixels; changing it to 21 clears them.
  expect_all({
      {"typeof c.getContext() + ' ' + typeof c.getContext(7)", "object object"},
      {"c.getContext('bitmaprenderer') === null && c.getContext('webgl') === null", "true"},
      {"var other = c.getContext('2d'); other !== ctx && other.canvas === c", "true"},
      {"ctx.fillStyle = 'lime'; ctx.fillRect(0, 0, 1, 1); px(0, 0, other)", "0,255,0,255"},
      {"ctx.font = 'bold 12px serif'; ctx.fillText('x', 0, 0); c.getContext('2d').fillStyle + '|' + "
       "c.getContext('2d').font",
       "#000|bold 12px serif"},
      {"ctx.lineCap + ' ' + (ctx.reset(), ctx.lineCap)", "undefined butt"},
      {"c.getContext('2d').getContextAttributes().alpha", "true"},
      {"var d = document.getElementById('d'); var opaque = d.getContext('2d', {alpha: 0});"
       "opaque.getContextAttributes().alpha + ' ' + px(5, 5, opaque)",
       "false 0,0,0,255"},
      {"[d.width, d.height, c.width].join()", "300,150,20"},
      {"d.setAttribute('width', 'abc'); d.width", "0"},
      {"ctx.fillStyle = 'lime'; ctx.fillRect(0, 0, 1, 1); c.width = 20; px(0, 0) + ' ' + (c.width = 21, px(0, 0))",
       "0,255,0,255 0,0,0,0"},
      {"ctx.isContextLost() + ' ' + ctx.drawFocusIfNeeded()", "false undefined"},
      {"Object.keys(c.getContext('2d')).length", "65"},
  });
  // A canvas that has a WebGL context gives no 2D context.
  qb_node *gl = qb_node_find_by_id(js->document, "d");
  // A new element is needed because c and d already have 2D contexts by now; d only supplies the
  // parent to append to.
  qb_node *fresh = qb_node_new_element(g_strdup("canvas"));
  qb_node_append_child(gl->parent, fresh);
  qb_element_set_attr(fresh, "id", "gl");
  // The node is built natively, so its id is also entered in the document's index for the script's
  // getElementById below.
  qb_doc_id_index_register(js->document, "gl", fresh);
  // Asserted, because a null from getContext proves the rule only if the WebGL claim really took
  // hold.
  ASSERT_TRUE(qb_canvas_table_claim_context(qb_canvas_table_for_page(js), fresh, QB_CANVAS_CONTEXT_WEBGL));
  EXPECT_EQ(eval("document.getElementById('gl').getContext('2d')"), "null");
}

TEST_F(CanvasScript, DrawingStateFromTheProperties)
{
  // Style properties are plain values that drawing picks up: 'nonsense' stays readable as
  // fillStyle, but the fill keeps the last valid colour, blue. An unknown composite operation does
  // not stop a fill. In a dash list -1 becomes 0 and an odd count is doubled, so three entries
  // read back as six; the returned array is a copy, so pushing 9 to it changes nothing. A restore
  // without a matching save is ignored, and after a resize between save and restore the fill still
  // lands at (0, 0).
  expect_all({
      {"ctx.fillStyle = 'rgb(0, 0, 255)'; ctx.fillRect(0, 0, 1, 1); ctx.fillStyle = 'nonsense';"
       "ctx.fillRect(0, 0, 2, 2); px(1, 1) + ' ' + ctx.fillStyle",
       "0,0,255,255 nonsense"},
      {"ctx.globalAlpha = 0.5; ctx.fillStyle = 'red'; ctx.clearRect(0, 0, 20, 10); ctx.fillRect(0, 0, 2, 2);"
       "ctx.globalAlpha = 1; px(0, 0)",
       "255,0,0,128"},
      {"ctx.globalCompositeOperation = 'no-such'; ctx.fillStyle = 'lime'; ctx.fillRect(0, 0, 2, 2);"
       "ctx.globalCompositeOperation = 'source-over'; px(1, 1)",
       "0,255,0,255"},
      {"ctx.setLineDash([5, -1, 3]); var dash = ctx.getLineDash(); dash.push(9); ctx.getLineDash().join()",
       "5,0,3,5,0,3"},
      {"ctx.setLineDash('nope'); ctx.getLineDash().length", "0"},
      {"ctx.save(); ctx.fillStyle = 'blue'; ctx.restore(); ctx.restore(); ctx.fillStyle", "lime"},
      {"ctx.save(); ctx.translate(5, 0); c.height = 12; ctx.restore(); ctx.fillRect(0, 0, 1, 1); px(0, 0)",
       "0,255,0,255"},
  });
}

// The cases build on each other: p is the 4 × 4 square that q copies, g collects stops over two
// cases, and src is d's context, which is passed as an image source in place of its canvas.
TEST_F(CanvasScript, TextPathsAndStyles)
{
  // The matrix {a: 2} takes its other members from the identity, so q is 8 wide: (6, 2) is
  // painted, (9, 2) is not. isPointInPath with a path and only one coordinate is false. Gradient
  // calls with too few arguments return null, and a stop with an invalid colour is dropped. A
  // pattern made from a canvas follows its source: once src turns blue, the next fill with the
  // unchanged pattern is blue too.
  expect_all({
      {"JSON.stringify(ctx.measureText())", "{\"width\":0,\"actualBoundingBoxLeft\":0,\"actualBoundingBoxRight\":0,"
                                            "\"actualBoundingBoxAscent\":0,\"actualBoundingBoxDescent\":0,"
                                            "\"fontBoundingBoxAscent\":0,\"fontBoundingBoxDescent\":0,"
                                            "\"emHeightAscent\":0,\"emHeightDescent\":0,\"hangingBaseline\":0,"
                                            "\"alphabeticBaseline\":0,\"ideographicBaseline\":0}"},
      {"ctx.measureText('ab').width > 5", "true"},
      {"var p = new Path2D('M0 0 H4 V4 H0 Z'); ctx.fill(p); px(2, 2)", "0,0,0,255"},
      {"ctx.isPointInPath(p, 5) + ' ' + ctx.isPointInPath(p, 2, 2) + ' ' + ctx.isPointInPath(5, 5, 1)",
       "false true false"},
      {"try { p.moveTo.call({}, 1, 1) } catch (e) { e.name + ': ' + e.message }", "TypeError: Path2D expected"},
      {"var q = Path2D(); q.addPath(p, {a: 2}); ctx.fillStyle = 'red'; ctx.clearRect(0, 0, 20, 10); ctx.fill(q);"
       "px(6, 2) + ' ' + px(9, 2)",
       "255,0,0,255 0,0,0,0"},
      {"ctx.createLinearGradient(0, 0, 1) === null && ctx.createRadialGradient(1, 2, 3, 4, 5) === null", "true"},
      {"var g = ctx.createLinearGradient(0, 0, 20, 0); g.addColorStop(0.5, 'nope'); g._stops.length", "0"},
      {"g.addColorStop(0, 'blue'); g.addColorStop(1.5, 'blue'); ctx.fillStyle = g; ctx.fillRect(0, 0, 20, 10);"
       "px(10, 5)",
       "0,0,255,255"},
      {"var src = document.getElementById('d').getContext('2d'); src.fillStyle = 'yellow'; src.fillRect(0, 0, 4, 4);"
       "var pat = ctx.createPattern(src, 'no-repeat'); ctx.clearRect(0, 0, 20, 10); ctx.fillStyle = pat;"
       "ctx.fillRect(0, 0, 20, 10); px(1, 1) + ' ' + px(6, 1)",
       "255,255,0,255 0,0,0,0"},
      {"src.fillStyle = 'blue'; src.fillRect(0, 0, 4, 4); ctx.fillRect(0, 0, 20, 10); px(1, 1)", "0,0,255,255"},
      {"ctx.createPattern({}) === null && ctx.createPattern() === null", "true"},
      {"ctx.clearRect(0, 0, 20, 10); ctx.drawImage(src, 10, 0); px(10, 0) + ' ' + px(14, 0)", "0,0,255,255 0,0,0,0"},
  });
}

// Failures come in three kinds here: null for missing arguments or a zero-sized createImageData, a
// RangeError above the size limits, and silence for putImageData with too little data.
TEST_F(CanvasScript, PixelsAndTheirLimits)
{
  // createImageData takes the magnitude of -3, giving 3 × 2 × 4 = 24 bytes, while a zero-wide
  // getImageData returns an empty object, not null. A 2 × 2 image needs 16 bytes, so 15 write
  // nothing. The dirty rectangle 2, 2, 3, 3 covers pixels 2 to 4, which leaves (5, 5) clear. In
  // the last case, pixel 6 of a four-wide region at (18, 8) is row 1, column 2, so canvas (20, 9),
  // just past the right edge.
  expect_all({
      {"ctx.createImageData(0, 5)", "null"},
      {"var id = ctx.createImageData(-3, 2); id.width + 'x' + id.height + ' ' + id.data.length", "3x2 24"},
      {"try { ctx.createImageData(32768, 1) } catch (e) { e.name + ': ' + e.message }",
       "RangeError: ImageData too large"},
      {"try { ctx.createImageData(20000, 20000) } catch (e) { e.message }", "ImageData too large"},
      {"ctx.createImageData(id).data.length", "24"},
      {"var z = ctx.getImageData(0, 0, 0, 4); z.width + ' ' + z.height + ' ' + z.data.length", "0 4 0"},
      {"try { ctx.getImageData(0, 0, 32768, 1) } catch (e) { e.message }", "getImageData region too large"},
      {"ctx.getImageData(1, 1, 2) === null", "true"},
      {"var one = ctx.createImageData(1, 1); one.data.set([255, 0, 0, 128]); ctx.putImageData(one, 3, 3); px(3, 3)",
       "255,0,0,128"},
      {"one.data.set([255, 255, 255, 0]); ctx.putImageData(one, 3, 3); px(3, 3)", "0,0,0,0"},
      {"ctx.putImageData({width: 2, height: 2, data: new Uint8Array(15)}, 0, 0); px(0, 0)", "0,0,0,0"},
      {"var big = ctx.createImageData(6, 6); big.data.fill(200); ctx.putImageData(big, 0, 0, 2, 2, 3, 3);"
       "[px(1, 1), px(2, 2), px(4, 4), px(5, 5)].join(' ')",
       "0,0,0,0 200,200,200,200 200,200,200,200 0,0,0,0"},
      {"ctx.getImageData(18, 8, 4, 4).data.slice(4 * 6, 4 * 7).join()", "0,0,0,0"},
  });
}

// Expected texts show numbers with up to six significant digits, as 1/3 prints 0.333333. A matrix
// with no inverse is not an error but has nan in every element: 1 × 4 - 2 × 2 = 0.
TEST_F(CanvasScript, DomMatrix)
{
  // Sixteen or five numbers and a string all give the identity, and a null member counts as 0. A
  // full turn is not exactly the identity because of rounding in sine and cosine. Writing k.a
  // reaches multiply() but leaves m11 and isIdentity as they were built. transformPoint scales the
  // translation by w: x = 1 + 10 × 2 = 21, y = 1 + 20 × 2 = 41. setTransform with one number or
  // five is ignored, while an empty object or no argument resets to the identity.
  expect_all({
      {"var m = new DOMMatrix([1, 2, 3, 4, 5, 6]); [m.a, m.f, m.m41, m.m42, m.is2D, m.isIdentity, m].join()",
       "1,6,5,6,true,false,matrix(1, 2, 3, 4, 5, 6)"},
      {"[DOMMatrix(new Array(16).fill(1)), DOMMatrix([1, 2, 3, 4, 5]), DOMMatrix('scale(2)')]"
       ".every(x => x.isIdentity)",
       "true"},
      {"String(new DOMMatrix({a: 2, b: null}))", "matrix(2, 0, 0, 1, 0, 0)"},
      {"var r = DOMMatrixReadOnly(); typeof r.multiplySelf + ' ' + typeof r.translate(1, 2).invertSelf",
       "undefined function"},
      {"String(DOMMatrix().scale(2)) + ' ' + String(DOMMatrix().translate(5))",
       "matrix(2, 0, 0, 2, 0, 0) matrix(1, 0, 0, 1, 5, 0)"},
      {"DOMMatrix().rotate(360).isIdentity", "false"},
      {"String(new DOMMatrix([2, 0, 0, 4, 10, 20]).inverse())", "matrix(0.5, 0, 0, 0.25, -5, -5)"},
      {"String(new DOMMatrix([1, 2, 2, 4, 0, 0]).inverse())", "matrix(nan, nan, nan, nan, nan, nan)"},
      {"var k = DOMMatrix(); k.a = 5; k.m11 + ' ' + k.isIdentity + ' ' + k.multiply().a", "1 true 5"},
      {"JSON.stringify(DOMMatrix([1, 0, 0, 1, 10, 20]).transformPoint({x: 1, y: 1, w: 2}))",
       "{\"x\":21,\"y\":41,\"z\":0,\"w\":2}"},
      {"String(DOMMatrix([1/3, 0, 0, 1, 0, 0]))", "matrix(0.333333, 0, 0, 1, 0, 0)"},
      {"ctx.resetTransform(); ctx.translate(10, 20); ctx.scale(2, 2); String(ctx.getTransform())",
       "matrix(2, 0, 0, 2, 10, 20)"},
      {"ctx.setTransform(1, 0, 0, 1, 5); ctx.setTransform(7); String(ctx.getTransform())",
       "matrix(2, 0, 0, 2, 10, 20)"},
      {"ctx.setTransform({}); String(ctx.getTransform())", "matrix(1, 0, 0, 1, 0, 0)"},
      {"ctx.setTransform(DOMMatrix([1, 0, 0, 1, 3, 0])); ctx.fillStyle = 'red'; ctx.fillRect(0, 0, 1, 1);"
       "ctx.setTransform(); px(3, 0)",
       "255,0,0,255"},
  });
}

TEST_F(CanvasScript, ImageBitmapsAndOffscreenCanvas)
{
  // note() files each outcome under a name once its promise settles, so nothing can be read from
  // out before the jobs run. 'short' has 15 of the 16 bytes that 2 × 2 needs; 'data' has one byte
  // more than its 4 and is accepted. 'big' crops 10 × 10 from (15, 5), of which only 5 × 5 pixels
  // lie on the canvas.
  eval("var out = {}; function note(name, p) { p.then(v => out[name] = v, e => out[name] = 'rejected: ' + e.message); }"
       "note('none', createImageBitmap()); note('number', createImageBitmap(5)); note('plain', createImageBitmap({}));"
       "note('wide', createImageBitmap({width: 32768, height: 1, data: new Uint8Array(4)}));"
       "note('short', createImageBitmap({width: 2, height: 2, data: new Uint8Array(15)}));"
       "note('data', createImageBitmap({width: 1, height: 1, data: new Uint8ClampedArray([255, 0, 0, 128, 9])}));"
       "ctx.fillRect(0, 0, 20, 10);"
       "note('flat', createImageBitmap(c, 0, 0, 0, 10)); note('crop', createImageBitmap(c, 0, 0, -1, 10));"
       "note('big', createImageBitmap(c, 15, 5, 10, 10));");
  // The first settled() call runs the jobs of all nine promises above; the later checks read what
  // it stored.
  EXPECT_EQ(settled("[out.none, out.number, out.plain].join('|')"),
            "rejected: createImageBitmap: source required|rejected: createImageBitmap: source required|"
            "rejected: createImageBitmap: invalid source");
  EXPECT_EQ(settled("out.wide + '|' + out.short"),
            "rejected: createImageBitmap: invalid source|rejected: createImageBitmap: invalid source");
  // A crop of zero width resolves to null, one of negative width rejects. A closed bitmap keeps
  // its width but draws nothing, and closing it twice is harmless. OffscreenCanvas cuts -5 to 0
  // and defaults a missing height to 150. transferToImageBitmap gives null until the canvas has a
  // context; its bitmap is a snapshot, so clearing o2 afterwards leaves it black.
  expect_all({
      {"var b = out.data; ctx.clearRect(0, 0, 20, 10); ctx.drawImage(b, 0, 0); [b.width, b.height, px(0, 0)].join(' ')",
       "1 1 255,0,0,128"},
      {"out.flat + ' ' + out.crop", "null rejected: createImageBitmap: crop failed"},
      {"ctx.clearRect(0, 0, 20, 10); ctx.drawImage(out.big, 0, 0); px(4, 4) + ' ' + px(5, 5)", "0,0,0,255 0,0,0,0"},
      {"b.close(); b.close(); ctx.clearRect(0, 0, 20, 10); ctx.drawImage(b, 0, 0); b.width + ' ' + px(0, 0)",
       "1 0,0,0,0"},
      {"note('closed', createImageBitmap(b)); var o = new OffscreenCanvas(-5, 20);"
       "[o.getAttribute('width'), o.width, o.height, OffscreenCanvas(640).width, OffscreenCanvas(640).height].join()",
       "0,0,20,640,150"},
      {"var o2 = new OffscreenCanvas(4, 4); o2.transferToImageBitmap()", "null"},
      {"var oc = o2.getContext('2d'); oc.fillRect(0, 0, 4, 4); var t = o2.transferToImageBitmap();"
       "oc.clearRect(0, 0, 4, 4); ctx.clearRect(0, 0, 20, 10); ctx.drawImage(t, 0, 0); px(1, 1) + ' ' + t.width",
       "0,0,0,255 4"},
      {"note('blob', o2.convertToBlob()); 1", "1"},
  });
  // Both promises were started inside the cases above, one on a bitmap already closed, and settle
  // only now.
  EXPECT_EQ(settled("out.closed + ' ' + out.blob.type + ' ' + (out.blob.size === out.blob._b.length) + ' ' +"
                    "(out.blob instanceof Blob)"),
            "rejected: createImageBitmap: invalid source image/png true true");
  // A blob of an image file decodes (here the PNG of the offscreen canvas).
  eval(
      "note('decoded', createImageBitmap(out.blob)); note('junk', createImageBitmap({_b: new Uint8Array([1, 2, 3])}))");
  // The decoded width of 4 is that of o2, and three bytes that are no image reject like any other
  // invalid source.
  EXPECT_EQ(settled("out.decoded.width + ' ' + out.junk"), "4 rejected: createImageBitmap: invalid source");
}

TEST_F(CanvasScript, ExportsAsPng)
{
  // The requested JPEG type is ignored and a PNG comes back. toBlob calls its callback before it
  // returns, which is why got is already filled when joined; an error thrown in the callback does
  // not reach the caller. Without a callable argument toBlob does nothing.
  expect_all({
      {"var blank = document.getElementById('d').toDataURL('image/jpeg', 0.5); blank.slice(0, 22)",
       "data:image/png;base64,"},
      {"var got = []; var r = c.toBlob(b => { got.push(b.type, b.size === b._b.length, b instanceof Blob); throw new Error('x') });"
       "got.join() + ' ' + r",
       "image/png,true,true undefined"},
      {"c.toBlob(); c.toBlob('not a function'); 'quiet'", "quiet"},
  });
  // A never-drawn canvas is a transparent PNG of its size.
  std::string url = eval("blank");
  // The first 22 characters are the prefix checked above; the rest is the base64 text.
  gsize length = 0;
  guchar *png = g_base64_decode(url.substr(22).c_str(), &length);
  uint32_t width = 0, height = 0;
  // The decoder reports the size through its out parameters and returns a texture reference that
  // the test must drop.
  qb_texture *texture = qb_image_decode_bytes(png, length, &width, &height);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(width, 300u);
  EXPECT_EQ(height, 150u);
  qb_texture_unref(texture);
  g_free(png);
}

// Pixels drawn from an image of another origin make the canvas unreadable, unless the
// img asked for CORS and the answer allowed this page's origin.
TEST_F(CanvasScript, CrossOriginImagesTaint)
{
  // The cache is filled by hand below, so the images count as loaded without any request. The test
  // owns it and must detach it from the page before freeing it.
  qb_image_cache *images = qb_image_cache_new();
  qb_js_set_image_cache(js, images);
  struct Source {
    const char *url;
    const char *allow_origin;
  } sources[] = {{"http://example.test/same.png", nullptr},
                 {"http://other.test/plain.png", nullptr},
                 {"http://other.test/allowed.png", "http://example.test"},
                 {"http://other.test/star.png", "*"},
                 {"http://other.test/wrong.png", "http://third.test"}};
  for (const Source &source : sources) {
    // One green pixel for each source; the texture takes over the buffer, so it is not freed here.
    guint8 *pixels = static_cast<guint8 *>(g_malloc(4));
    *reinterpret_cast<uint32_t *>(pixels) = 0xFF00FF00;
    qb_image_entry *entry =
        qb_image_cache_insert_loaded(images, source.url, qb_texture_new_take(1, 1, pixels, 4), 1, 1);
    // g_strdup of null gives null, so the first two entries stay without an allowed origin.
    entry->cors_allow_origin = g_strdup(source.allow_origin);
  }
  // Each call draws on a new canvas, because a taint stays once it is set and would spoil the next
  // verdict. 'clean' requires both getImageData and toDataURL to succeed.
  eval("function tainted(src, cors) { var img = document.createElement('img'); img.setAttribute('src', src);"
       " if (cors) img.setAttribute('crossorigin', ''); var k = document.createElement('canvas').getContext('2d');"
       " k.drawImage(img, 0, 0); try { k.getImageData(0, 0, 1, 1); k.canvas.toDataURL(); return 'clean' }"
       " catch (e) { return e.message } }");
  // Reading needs both halves: the crossorigin attribute on the img and an answer naming this
  // origin or "*". allowed.png without the attribute taints, and so does wrong.png with it.
  expect_all({
      {"tainted('same.png')", "clean"},
      {"tainted('http://other.test/plain.png')", "SecurityError: the canvas has been tainted by cross-origin data"},
      {"tainted('http://other.test/plain.png', true)",
       "SecurityError: the canvas has been tainted by cross-origin data"},
      {"tainted('http://other.test/allowed.png', true) + ' ' + tainted('http://other.test/star.png', true)",
       "clean clean"},
      {"tainted('http://other.test/allowed.png') + ' ' + tainted('http://other.test/wrong.png', true)",
       "SecurityError: the canvas has been tainted by cross-origin data "
       "SecurityError: the canvas has been tainted by cross-origin data"},
      {"tainted('data:image/png;base64,AAAA')", "clean"}, // not loaded: draws nothing, taints nothing
  });
  // The taint follows the pixels: into patterns, toBlob, convertToBlob and bitmaps of it.
  expect_all({
      {"var far = document.createElement('img'); far.setAttribute('src', 'http://other.test/plain.png');"
       "var k2 = document.createElement('canvas').getContext('2d'); k2.fillStyle = k2.createPattern(far);"
       "k2.fillRect(0, 0, 5, 5); try { k2.getImageData(0, 0, 1, 1) } catch (e) { e.message.split(':')[0] }",
       "SecurityError"},
      {"try { k2.canvas.toBlob(b => 0) } catch (e) { e.message.split(':')[0] }", "SecurityError"},
      {"var o = new OffscreenCanvas(2, 2); o.getContext('2d').drawImage(far, 0, 0); var verdict;"
       "o.convertToBlob().catch(e => verdict = e.message.split(':')[0]);"
       "createImageBitmap(o).catch(e => verdict += ' ' + e.message.split(':')[0]); 1",
       "1"},
  });
  // The order of the two rejections counts: the first handler assigns verdict and the second
  // appends to it.
  EXPECT_EQ(settled("verdict"), "SecurityError SecurityError");
  // A bitmap of the cross-origin image itself is allowed, and taints what it is drawn on.
  eval("var fromImage; createImageBitmap(far).then(b => fromImage = b)");
  // Draining first lets fromImage be set before it is drawn. Making the bitmap succeeds; only
  // reading the canvas it was drawn on fails.
  EXPECT_EQ(settled("var k3 = document.createElement('canvas').getContext('2d'); k3.drawImage(fromImage, 0, 0);"
                    "try { k3.getImageData(0, 0, 1, 1); 'clean' } catch (e) { 'tainted' }"),
            "tainted");
  // Detached before it is freed, so the page is not left with a dangling pointer.
  qb_js_set_image_cache(js, nullptr);
  qb_image_cache_free(images);
}

// Over the page's canvas memory budget a call fails with a catchable error.
TEST_F(CanvasScript, MemoryBudgetGivesCatchableErrors)
{
  // The limit is 4,194,304 bytes at four per pixel. 2000 × 1000 needs 8,000,000 and fails; 1000 ×
  // 1000 needs 4,000,000 and leaves 194,304. Canvas d takes 180,000 of that, so the shadow's extra
  // surface and the bitmap copy of c no longer fit.
  qb_canvas_budget_set_limit(qb_canvas_table_budget(qb_canvas_table_for_page(js)), 4u << 20);
  expect_all({
      {"c.width = 2000; c.height = 1000; try { ctx.fillRect(0, 0, 1, 1); 'drawn' } catch (e) { e.name + ': ' + "
       "e.message }",
       "RangeError: canvas memory budget exceeded"},
      {"c.width = 1000; ctx.fillRect(0, 0, 1, 1); px(0, 0)", "0,0,0,255"}, // 4,000,000 bytes fit
      {"document.getElementById('d').getContext('2d').fillRect(0, 0, 1, 1);"
       "try { new OffscreenCanvas(2000, 2000).getContext('2d') } catch (e) { e.message }",
       "canvas memory budget exceeded"},
      {"ctx.shadowColor = 'red'; ctx.shadowOffsetX = 3; try { ctx.fillRect(0, 0, 1000, 1000); 'drawn' }"
       " catch (e) { e.message }",
       "canvas memory budget exceeded"},
      {"var result; createImageBitmap(c).then(() => result = 'made', e => result = e.message); 1", "1"},
  });
  // createImageBitmap reports the same error by rejecting its promise instead of throwing, so the
  // jobs must run first.
  EXPECT_EQ(settled("result"), "canvas memory budget exceeded");
}

// Path2D and ImageBitmap objects, their records and the context's canvas survive
// compacting collections every few native calls.
TEST_F(CanvasScript, ObjectsSurviveCompactingCollections)
{
  // Set before any object is made, so that collections also fall between creating a path or bitmap
  // and storing it.
  qb::js::set_gc_stress(3);
  eval("var bitmaps = []; createImageBitmap({width: 1, height: 1, data: new Uint8Array([0, 0, 255, 255])})"
       ".then(b => { for (let i = 0; i < 50; i++) bitmaps.push(b); });");
  // The drain at the start fills bitmaps, which the source then reads at index 49. The 50 paths
  // wrap at column 20, so (19, 0) is painted only if the later paths kept their records too.
  EXPECT_EQ(settled("var paths = []; for (let i = 0; i < 50; i++) { let p = new Path2D(); p.rect(i % 20, 0, 1, 1);"
                    " paths.push(p); } paths.forEach(p => ctx.fill(p)); ctx.drawImage(bitmaps[49], 0, 9);"
                    "px(19, 0) + ' ' + px(0, 9)"),
            "0,0,0,255 0,0,255,255");
  // Stress is switched off again before the one explicit collection, since the setting is not tied
  // to this page's js.
  qb::js::set_gc_stress(0);
  eval("paths = bitmaps = null");
  // Nothing refers to the paths and bitmaps any more, so this collection may finalise them; the
  // canvas must keep the pixels they painted.
  qb::js::collect_garbage(true);
  EXPECT_EQ(eval("px(19, 0)"), "0,0,0,255");
}

} // namespace qb::test
