// Web fonts through the page engine and a loopback server: a declared font draws the
// page's text, belongs to that page alone, and a font that is broken, not allowed or
// not a font leaves the text in the fallback font.
#include "engine_test_env.h"
#include "test_server.h"

#include "qb_engine.h"
#include "qb_font.h"
#include "qb_paint.h"
#include "qb_style.h"
#include "temp_home.h"

#include <cairo.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <atomic>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

std::string fixture(const std::string &name)
{
  return read_file(std::string(QB_TEST_SOURCE_DIR) + "/fonts/" + name);
}

void put32(std::string &bytes, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    bytes[at + i] = char(v >> (24 - 8 * i));
}

// The fixture fonts, and broken ones made from them.
Response font_response(const Request &request)
{
  Response r;
  const std::string &path = request.target;
  if (path == "/blocky.woff2" || path == "/blocky.woff" || path == "/blocky.ttf") {
    r.body = fixture(path.substr(1));
  } else if (path == "/length.woff2") { // the header's length is not the file's
    r.body = fixture("blocky.woff2");
    put32(r.body, 8, uint32_t(r.body.size() + 100));
  } else if (path == "/cut.woff2") {
    r.body = fixture("blocky.woff2").substr(0, 300);
    put32(r.body, 8, 300);
  } else if (path == "/offset.ttf") { // the first table lies beyond the end
    r.body = fixture("blocky.ttf");
    put32(r.body, 12 + 8, 0x7FFFFF00);
  } else if (path == "/packed.woff") { // a table packed larger than it unpacks
    r.body = fixture("blocky.woff");
    put32(r.body, 44 + 8, 0x00100000);
  } else if (path == "/page.ttf") {
    r.body = "<!DOCTYPE html><html><body>Not found</body></html>";
  } else if (path == "/gone.woff2") {
    r.status = 404;
    r.body = fixture("blocky.woff2");
  } else {
    r.status = 404;
  }
  return r;
}

// The fraction of dark pixels where the first line of text is drawn.
double dark_fraction(qb_box *root)
{
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 60);
  cairo_t *cr = cairo_create(surface);
  qb_paint(cr, root, nullptr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  int dark = 0, total = 0;
  for (int y = 0; y < 40; y++) {
    auto *row = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(surface) +
                                             y * cairo_image_surface_get_stride(surface));
    for (int x = 0; x < 150; x++, total++)
      dark += ((row[x] >> 16) & 0xFF) < 128;
  }
  cairo_surface_destroy(surface);
  return double(dark) / total;
}

constexpr double kBlocky = 0.3; // above: the fixture's solid boxes; below: a real font

// A page with its own web fonts, laid out with the page engine.
class FontPage {
public:
  FontPage(const std::string &html, const std::string &url) : page_(html, url, 400, 100)
  {
    fonts_ = qb_font_doc_new(url.c_str(), on_loaded, this);
    layout();
  }
  ~FontPage() { qb_font_doc_free(fonts_); }
  void layout() { page_.layout(nullptr, fonts_); }
  // Waits until the page's downloads are over, then lays the page out again.
  void settle()
  {
    gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    guint wake = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (qb_font_doc_pending(fonts_) > 0 && g_get_monotonic_time() < end)
      g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    layout();
  }
  double dark() { return dark_fraction(page_.box_root()); }
  int loaded() const { return loaded_; }
  // The font-family the paragraph's style ends with.
  std::string family()
  {
    auto *style = static_cast<qb_style *>(g_hash_table_lookup(page_.styles(), page_.node("p")));
    const char *text = style ? qb_style_keyword(style, QB_CSS_PROP_FONT_FAMILY) : nullptr;
    return text ? text : "";
  }

private:
  static void on_loaded(const char *, gpointer self) { static_cast<FontPage *>(self)->loaded_++; }
  RelaidPage page_;
  qb_font_doc *fonts_ = nullptr;
  int loaded_ = 0;
};

// Two sibling paragraphs: they share one style record, which must still name the font.
std::string page_with(const std::string &face)
{
  return "<style>" + face +
         " body { margin: 0; background: #fff } p { font: 40px Blocky, serif; margin: 0; color: #000 }</style>"
         "<p id=p>IIIII</p><p>IIIII</p>";
}

std::string face(const std::string &src)
{
  return "@font-face { font-family: \"Blocky\"; src: url(" + src + ") }";
}

std::string webfonts_dir()
{
  return temp_home().root() + "/XDG_CACHE_HOME/quillembrook/webfonts";
}

int file_count(const std::string &dir)
{
  int n = 0;
  if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
    while (g_dir_read_name(d))
      n++;
    g_dir_close(d);
  }
  return n;
}

class WebFonts : public EngineTest {
protected:
  void TearDown() override
  {
    qb_font_shutdown();
    qb_css_set_font_available_cb(nullptr);
    EngineTest::TearDown();
  }
};

TEST_F(WebFonts, EachFormatDrawsThePageText)
{
  Server server(font_response);
  for (const char *file : {"/blocky.woff2", "/blocky.woff", "/blocky.ttf"}) {
    FontPage page(page_with(face(file)), server.url("/page.html"));
    EXPECT_LT(page.dark(), kBlocky) << file << ": the fallback draws until the font is in";
    page.settle();
    EXPECT_EQ(page.loaded(), 1) << file;
    EXPECT_GT(page.dark(), kBlocky) << file;
  }
  GDir *dir = g_dir_open(webfonts_dir().c_str(), 0, nullptr);
  ASSERT_TRUE(dir);
  while (const char *name = g_dir_read_name(dir)) {
    EXPECT_TRUE(g_str_has_prefix(name, "Blocky-")) << name;
    GStatBuf info;
    ASSERT_EQ(g_stat((webfonts_dir() + "/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  g_dir_close(dir);
}

// A family belongs to the page that declared it: another page naming it, or naming
// the internal family it was loaded under, gets the fallback.
TEST_F(WebFonts, FontsBelongToTheirPage)
{
  Server server(font_response);
  FontPage owner(page_with(face("/blocky.woff2")), server.url("/a.html"));
  owner.settle();
  ASSERT_GT(owner.dark(), kBlocky);
  std::string internal = owner.family();
  EXPECT_EQ(internal.find("Blocky"), std::string::npos) << internal;

  FontPage other(page_with(""), server.url("/b.html"));
  other.settle();
  EXPECT_LT(other.dark(), kBlocky);
  std::string probing = "<style>body { margin: 0 } p { font: 40px " + internal + "; margin: 0 }</style>"
                        "<p id=p>IIIII</p>";
  FontPage prober(probing, server.url("/c.html"));
  EXPECT_LT(prober.dark(), kBlocky);
  EXPECT_EQ(prober.family().find("qbwf"), std::string::npos) << prober.family();
}

TEST_F(WebFonts, BrokenOrForbiddenFontsAreRefused)
{
  Server server(font_response);
  Server elsewhere(font_response);
  Server shared([](const Request &request) {
    return font_response(request).header("Access-Control-Allow-Origin", "*");
  });
  int files_before = file_count(webfonts_dir());
  struct {
    std::string src;
    bool used;
  } cases[] = {
      {"/length.woff2", false},
      {"/cut.woff2", false},
      {"/offset.ttf", false},
      {"/packed.woff", false},
      {"/page.ttf", false},
      {"/gone.woff2", false},
      {elsewhere.url("/blocky.woff2"), false}, // cross-origin without the server's leave
      {"file://" + std::string(QB_TEST_SOURCE_DIR) + "/fonts/blocky.ttf", false},
      {shared.url("/blocky.woff2"), true},
  };
  for (const auto &c : cases) {
    FontPage page(page_with(face(c.src)), server.url("/page.html"));
    page.settle();
    EXPECT_EQ(page.loaded(), c.used ? 1 : 0) << c.src;
    EXPECT_EQ(page.dark() > kBlocky, c.used) << c.src;
  }
  EXPECT_EQ(file_count(webfonts_dir()), files_before + 1);
}

TEST_F(WebFonts, DataUrlFontsLoad)
{
  gchar *base64 = g_base64_encode(reinterpret_cast<const guchar *>(fixture("blocky.woff").data()),
                                  fixture("blocky.woff").size());
  FontPage page(page_with(face(std::string("data:font/woff;base64,") + base64)), "http://127.0.0.1:1/page.html");
  g_free(base64);
  page.settle();
  EXPECT_EQ(page.loaded(), 1);
  EXPECT_GT(page.dark(), kBlocky);
}

// One fetch per URL, whatever the number of families and layouts; the first source of
// a family wins.
TEST_F(WebFonts, EachFontIsRequestedOnce)
{
  std::atomic<int> fetches{0};
  Server server([&](const Request &request) {
    fetches++;
    return font_response(request);
  });
  std::string faces = face("/blocky.woff2") + face("/blocky.ttf") +
                      "@font-face { font-family: Other; src: url(/blocky.woff2) }";
  FontPage page(page_with(faces), server.url("/page.html"));
  page.layout();
  page.settle();
  page.layout();
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_EQ(page.loaded(), 2); // Blocky and Other
}

} // namespace
