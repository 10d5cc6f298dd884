// The PNG and PDF writers of the page engine, on real layouts and real pixels.
#include "engine_test_env.h"
#include "qb_engine.h"

#include <cairo.h>

#include <memory>
#include <string>

namespace {

// Owns the surface cairo reads from a PNG. Cairo hands back a surface in an error state rather
// than null when the read fails, so the destructor can always destroy it, and ok() has to hold
// before sizes or pixels mean anything. Copying is deleted because two owners would release one
// reference twice.
struct PngImage {
  cairo_surface_t *surface;
  explicit PngImage(const std::string &path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
  ~PngImage() { cairo_surface_destroy(surface); }
  PngImage(const PngImage &) = delete;
  PngImage &operator=(const PngImage &) = delete;
  bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  // 0xAARRGGBB (premultiplied, as cairo holds it).
  guint32 pixel(int x, int y) const
  {
    // Cairo asks for a flush before the pixel memory is read directly, so that pending drawing is
    // in it.
    cairo_surface_flush(surface);
    // The stride counts bytes and can exceed four per pixel, so the row is found in bytes before
    // the cast to 32-bit pixels. Nothing checks x and y against the size.
    const unsigned char *row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const guint32 *>(row)[x];
  }
};

// Gives an empty string when the file can't be read, which makes the searches in the callers fail.
std::string file_text(const std::string &path)
{
  char *content = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &content, &length, nullptr))
    return {};
  // The explicit length keeps zero bytes, which binary PDF streams may contain.
  std::string text(content, length);
  g_free(content);
  return text;
}

// A box tree of one bare root box with the given size.
struct BareRoot {
  qb_box *root = qb_box_alloc(QB_BOX_BLOCK);
  BareRoot(double width, double height)
  {
    root->width = width;
    root->height = height;
  }
  ~BareRoot() { qb_box_free(root); }
};

// Lays the page out at that width, writes its PNG and reads the file back.
std::unique_ptr<PngImage> png_of_page(const std::string &html, int width, const TempFolder &folder)
{
  LaidOutPage page(html, width);
  std::string path = folder.path("page.png");
  // Checked with EXPECT because ASSERT needs a function returning void; callers that read pixels
  // assert ok() again themselves.
  EXPECT_EQ(qb_engine_write_png(page.root, path.c_str()), 0);
  auto png = std::make_unique<PngImage>(path);
  EXPECT_TRUE(png->ok());
  return png;
}

TEST(EngineWriters, PngShowsTheBoxesWhereTheyAre)
{
  TempFolder folder;
  auto png = png_of_page("<body style='margin:0'><div style='position:absolute; left:10px; top:20px; width:30px; "
                         "height:40px; background:#ff0000'></div>",
                         200, folder);
  ASSERT_TRUE(png->ok());
  EXPECT_EQ(png->width(), 200);
  // The box covers columns 10 to 39 and rows 20 to 59. The two red probes sit just inside opposite
  // corners, the other three one pixel beyond the left, right and bottom edges.
  EXPECT_EQ(png->pixel(11, 21), 0xFFFF0000u);
  EXPECT_EQ(png->pixel(39, 59), 0xFFFF0000u);
  EXPECT_NE(png->pixel(9, 21), 0xFFFF0000u);
  EXPECT_NE(png->pixel(40, 21), 0xFFFF0000u);
  EXPECT_NE(png->pixel(11, 60), 0xFFFF0000u);
}

// A tall picture is compressed in strips of rows: bands in different strips must all
// come back where they were, on an opaque page (written as RGB) and on a translucent
// one (written as RGBA).
TEST(EngineWriters, PngKeepsEveryStripOpaqueOrTranslucent)
{
  TempFolder folder;
  // The heights add up to 720: red fills rows 10 to 29, green 280 to 299 and blue 700 to 719, so
  // the probes at 15, 285 and 715 each fall inside a band.
  const char *bands = "<body style='margin:0'><div style='height:10px'></div>"
                      "<div style='height:20px; background:#ff0000'></div><div style='height:250px'></div>"
                      "<div style='height:20px; background:#00ff00'></div><div style='height:400px'></div>"
                      "<div style='height:20px; background:#0000ff'></div>";
  for (const char *root : {"", "<html style='background:rgba(0,0,0,0.5)'>"}) {
    SCOPED_TRACE(*root ? "translucent" : "opaque");
    auto png = png_of_page(std::string(root) + bands, 50, folder);
    ASSERT_TRUE(png->ok());
    EXPECT_EQ(png->height(), 720 + 32);
    EXPECT_EQ(png->pixel(25, 15), 0xFFFF0000u);
    EXPECT_EQ(png->pixel(25, 285), 0xFF00FF00u);
    EXPECT_EQ(png->pixel(49, 715), 0xFF0000FFu);
    // Row 500 lies between the green and the blue band, so its alpha is that of the page
    // background alone.
    guint32 alpha = png->pixel(25, 500) >> 24;
    if (*root)
      EXPECT_TRUE(alpha > 0 && alpha < 0xFF) << alpha;
    else
      EXPECT_EQ(alpha, 0xFFu);
  }
}

// A driver may paint a second picture while the first is still being written: both
// files come out whole, each with its own page.
TEST(EngineWriters, TwoPicturesWrittenAtOnce)
{
  TempFolder folder;
  LaidOutPage red("<body style='margin:0; background:#ff0000'><div style='height:900px'></div>", 100);
  LaidOutPage blue("<body style='margin:0; background:#0000ff'><div style='height:500px'></div>", 60);
  std::string first = folder.path("first.png");
  std::string second = folder.path("second.png");
  // Both jobs start before either is finished, and they are finished in the opposite order, so
  // neither may depend on the other. The files are opened only after both finish calls.
  qb_engine_png_job *a = qb_engine_write_png_start(red.root, first.c_str());
  qb_engine_png_job *b = qb_engine_write_png_start(blue.root, second.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(qb_engine_write_png_finish(b), 0);
  EXPECT_EQ(qb_engine_write_png_finish(a), 0);
  PngImage one(first);
  PngImage two(second);
  ASSERT_TRUE(one.ok() && two.ok());
  EXPECT_EQ(one.height(), 932);
  EXPECT_EQ(two.width(), 60);
  // Row 800 exists only in the first picture, as the second is 500 + 32 rows tall.
  EXPECT_EQ(one.pixel(50, 800), 0xFFFF0000u);
  EXPECT_EQ(two.pixel(30, 400), 0xFF0000FFu);
  EXPECT_EQ(qb_engine_write_png_finish(nullptr), 2);
}

TEST(EngineWriters, PngHeightFollowsTheLowestBox)
{
  TempFolder folder;
  // The positioned box lies below the root box's own height.
  auto png = png_of_page("<body style='margin:0'><div style='height:50px'></div><div style='position:absolute; "
                         "top:300px; width:5px; height:100.7px'></div>",
                         120, folder);
  EXPECT_EQ(png->width(), 120);
  // The positioned box ends at 300 + 100.7 = 400.7; the fraction is dropped and 32 px are added
  // below.
  EXPECT_EQ(png->height(), 400 + 32);
}

TEST(EngineWriters, TallPngIsCappedWithAMessage)
{
  TempFolder folder;
  // Capturing has to start before the page is written, as the message goes to stderr during the
  // write.
  testing::internal::CaptureStderr();
  auto png = png_of_page("<body style='margin:0'><div style='height:50000px'></div>", 40, folder);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "engine: page is 50032 px tall; PNG capped at 30000 (cairo limit)\n");
  // The cap applies to the total with the 32 px included: 50000 + 32 is cut to 30000, not to
  // 30032.
  EXPECT_EQ(png->height(), 30000);
}

TEST(EngineWriters, EmptyPageSizes)
{
  TempFolder folder;
  // Widths of zero or less fall back to 1024, fractions are cut off, and large widths stop at
  // 30000.
  struct Case {
    double width;
    int png_width;
  } cases[] = {{0, 1024}, {-5, 1024}, {640.9, 640}, {90000, 30000}};
  for (const Case &c : cases) {
    BareRoot page(c.width, 0);
    std::string path = folder.path("empty.png");
    ASSERT_EQ(qb_engine_write_png(page.root, path.c_str()), 0) << c.width;
    PngImage png(path);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.width(), c.png_width) << c.width;
    EXPECT_EQ(png.height(), 32) << c.width;
  }
}

TEST(EngineWriters, FailuresGiveTwo)
{
  TempFolder folder;
  BareRoot page(10, 10);
  // The parent folders don't exist, so neither writer can create its file.
  std::string unwritable = folder.path("no/such/folder/out");
  EXPECT_EQ(qb_engine_write_png(nullptr, folder.path("a.png").c_str()), 2);
  EXPECT_EQ(qb_engine_write_png(page.root, nullptr), 2);
  EXPECT_EQ(qb_engine_write_pdf(nullptr, folder.path("a.pdf").c_str()), 2);
  EXPECT_EQ(qb_engine_write_pdf(page.root, nullptr), 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(qb_engine_write_png(page.root, (unwritable + ".png").c_str()), 2);
  EXPECT_EQ(qb_engine_write_pdf(page.root, (unwritable + ".pdf").c_str()), 2);
  std::string messages = testing::internal::GetCapturedStderr();
  // Only the start of the PNG message is compared, since a reason follows it.
  EXPECT_NE(messages.find("engine: PNG write failed: "), std::string::npos) << messages;
  EXPECT_NE(messages.find("engine: failed to create PDF surface\n"), std::string::npos) << messages;
}

TEST(EngineWriters, PdfPageFollowsTheRootBox)
{
  TempFolder folder;
  LaidOutPage page("<body style='margin:0'><div style='height:100px'></div><div style='position:absolute; top:900px; "
                   "height:10px'></div>",
                   300);
  ASSERT_NE(page.root, nullptr);
  std::string path = folder.path("page.pdf");
  ASSERT_EQ(qb_engine_write_pdf(page.root, path.c_str()), 0);
  std::string pdf = file_text(path);
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
  // The page takes its height from the root box plus 32, so the box at 900 px doesn't lengthen it
  // as it would a PNG. A root of 300 by 100 gives "300 132"; %g leaves out trailing zeros.
  char *media_box = g_strdup_printf("/MediaBox [ 0 0 %g %g ]", page.root->width, page.root->height + 32);
  EXPECT_NE(pdf.find(media_box), std::string::npos) << media_box;
  g_free(media_box);

  // A root without size gets a 595 by 842 point page, with no 32 added.
  BareRoot bare(0, 0);
  ASSERT_EQ(qb_engine_write_pdf(bare.root, path.c_str()), 0);
  EXPECT_NE(file_text(path).find("/MediaBox [ 0 0 595 842 ]"), std::string::npos);
}

} // namespace
