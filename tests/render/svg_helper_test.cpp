// SVG documents are drawn in a helper process: one on which librsvg aborts or runs
// without end is a broken image, the browser goes on, and the next document draws.
#include "image_fixtures.h"
#include "qb_image.h"
#include "texture_pixels.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace qb::test;

namespace {

// A gzip stream of text (an .svgz file).
std::string gzipped(const std::string &text)
{
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

qb_texture *decode(const std::string &file)
{
  return qb_image_decode_bytes(bytes_of(file), file.size(), nullptr, nullptr);
}

} // namespace

TEST(SvgHelper, DocumentsTheLibraryCannotSurviveAreBrokenImagesAndTheNextOneDraws)
{
  const std::string aborts = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                             "<text font-size='3000000'>x</text></svg>";
  const std::string endless = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'>"
                              "<filter id='f'><feTurbulence baseFrequency='0.9' numOctaves='100000'/></filter>"
                              "<rect width='1000' height='1000' filter='url(#f)'/></svg>";
  const std::string red = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                          "<rect width='4' height='4' fill='red'/></svg>";
  struct {
    const char *what;
    std::string file;
  } broken[] = {
      {"aborts the library", aborts},
      {"the same, compressed, and after a byte order mark and blanks", gzipped("\xEF\xBB\xBF \n" + aborts)},
      {"never finishes", endless},
  };
  for (const auto &c : broken) {
    qb_svg_helper_set_time_limit(500);
    EXPECT_EQ(decode(c.file), nullptr) << c.what;
    // NB: the next document starts a new helper, which in the sanitizer build on a
    // loaded machine can take longer than the short limit.
    qb_svg_helper_set_time_limit(10000);
    TexturePtr next(decode(red));
    ASSERT_TRUE(next) << "after a document that " << c.what;
    EXPECT_EQ(download(next.get()).at(3, 3), (Bgra{0, 0, 255, 255}));
  }
  qb_svg_helper_set_time_limit(3000);
}
