// PNG through libpng. At its natural size an image goes through the simplified API,
// which reads the header first, so the size is checked before any pixel memory is
// taken. An image kept smaller is read row by row into the reducer, so its full-size
// pixels never exist; interlaced images, whose rows come in several passes, are read
// whole and reduced afterwards.
#include "image_decoders.h"

#include <png.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qb::image {
namespace {

// The header read through the simplified API; false when it cannot be read.
bool begin_read(Bytes data, png_image &image)
{
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  return png_image_begin_read_from_memory(&image, data.data(), data.size());
}

// The whole image, its header already read.
bool finish_whole(png_image &image, PixelBuffer &out)
{
  PixelBuffer pixels;
  if (!pixels.allocate(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // 8-bit sRGB output is straight alpha; premultiply afterwards.
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, pixels.data(), png_int_32(pixels.stride()), nullptr)) {
    png_image_free(&image);
    return false;
  }
  for (uint32_t y = 0; y < pixels.height(); ++y)
    premultiply_row(pixels.row(y), pixels.width());
  out = std::move(pixels);
  return true;
}

// libpng reports errors by longjmp; the frame that calls setjmp keeps only plain data,
// and everything that must survive the jump lives in this record.
struct RowRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Bytes data;
  size_t offset = 0;
  std::vector<guint8> row;
  RowReducer reducer;
  bool interlaced = false;
  Size natural;
};

// Errors end the read without a word (a broken image is reported by its caller).
[[noreturn]] void on_error(png_structp png, png_const_charp)
{
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep target, size_t length)
{
  auto *read = static_cast<RowRead *>(png_get_io_ptr(png));
  if (length > read->data.size() - read->offset)
    png_error(png, "truncated");
  std::memcpy(target, read->data.data() + read->offset, length);
  read->offset += length;
}

// Every format comes out as 8-bit straight BGRA in sRGB, as from the simplified API.
void set_transforms(png_structp png)
{
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
}

bool read_rows(RowRead &read, const Wanted &wanted)
{
  if (setjmp(png_jmpbuf(read.png)))
    return false;
  png_set_read_fn(read.png, &read, read_bytes);
  png_set_user_limits(read.png, QB_IMAGE_MAX_SIDE, QB_IMAGE_MAX_SIDE);
  // The checksum of the compressed stream costs a sixth of the time and guards
  // nothing the chunk checksums do not.
  png_set_option(read.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(read.png, read.info);
  png_uint_32 width = png_get_image_width(read.png, read.info), height = png_get_image_height(read.png, read.info);
  if (!size_within_limits(width, height))
    return false;
  read.natural = {width, height};
  if (png_get_interlace_type(read.png, read.info) != PNG_INTERLACE_NONE) {
    read.interlaced = true;
    return false;
  }
  set_transforms(read.png);
  png_read_update_info(read.png, read.info);
  if (png_get_rowbytes(read.png, read.info) != size_t(width) * 4 ||
      !read.reducer.start(read.natural, kept_size(read.natural, wanted)))
    return false;
  read.row.resize(size_t(width) * 4);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(read.png, read.row.data(), nullptr);
    premultiply_row(read.row.data(), width);
    read.reducer.push_row(read.row.data());
  }
  return true;
}

enum class RowResult { done, failed, interlaced };

RowResult decode_reduced(Bytes data, const Wanted &wanted, PixelBuffer &out)
{
  auto read = std::make_unique<RowRead>();
  read->data = data;
  read->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  read->info = read->png ? png_create_info_struct(read->png) : nullptr;
  bool ok = read->info && read_rows(*read, wanted) && read->reducer.finish(out);
  png_destroy_read_struct(&read->png, &read->info, nullptr);
  if (ok)
    out.set_natural(read->natural);
  return ok ? RowResult::done : read->interlaced ? RowResult::interlaced : RowResult::failed;
}

} // namespace

bool decode_png(Bytes data, PixelBuffer &out, const Wanted &wanted)
{
  png_image image;
  if (!begin_read(data, image))
    return false;
  Size natural{image.width, image.height};
  if (kept_size(natural, wanted) == natural)
    return finish_whole(image, out);
  png_image_free(&image);
  RowResult result = decode_reduced(data, wanted, out);
  if (result != RowResult::interlaced)
    return result == RowResult::done;
  return begin_read(data, image) && finish_whole(image, out) && reduce(out, kept_size(natural, wanted));
}

} // namespace qb::image
