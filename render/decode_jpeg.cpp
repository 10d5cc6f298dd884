// JPEG through libjpeg-turbo, straight into BGRA (CMYK and YCCK converted here). An
// image kept smaller is decoded at the smallest of libjpeg's scales (eighths) that
// still covers the kept size, and its rows are reduced the rest of the way as they come.
// libjpeg reports errors by longjmp; the frame that calls setjmp keeps only plain data,
// and everything that must survive the jump lives in the JpegRead record.
#include "image_decoders.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace qb::image {
namespace {

struct JpegRead {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  std::jmp_buf jump;
  PixelBuffer pixels;
  guint8 *cmyk_row = nullptr;
  // Reduced decoding: one output row at a time into the reducer.
  std::vector<guint8> row;
  RowReducer reducer;
  bool reducing = false;
  Size natural;
};

[[noreturn]] void fail_jump(j_common_ptr info)
{
  auto *read = static_cast<JpegRead *>(info->client_data);
  std::longjmp(read->jump, 1);
}

// Warnings are silent, except that data ending early fails the image: a truncated
// file is refused, not shown half grey.
void on_message(j_common_ptr info, int level)
{
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
    fail_jump(info);
}

void cmyk_to_bgra(const guint8 *cmyk, guint8 *bgra, uint32_t width, bool inverted)
{
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
    // Adobe writes inverted CMYK; the product of ink and key gives each channel.
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgra[0] = guint8(y * k / 255);
    bgra[1] = guint8(m * k / 255);
    bgra[2] = guint8(c * k / 255);
    bgra[3] = 255;
  }
}

bool read_rows(JpegRead &read)
{
  jpeg_decompress_struct &info = read.info;
  bool cmyk = info.out_color_space == JCS_CMYK;
  if (cmyk) {
    read.cmyk_row = static_cast<guint8 *>(g_try_malloc(size_t(info.output_width) * 4));
    if (!read.cmyk_row)
      return false;
  }
  while (info.output_scanline < info.output_height) {
    guint8 *row = read.reducing ? read.row.data() : read.pixels.row(info.output_scanline);
    JSAMPROW target = cmyk ? read.cmyk_row : row;
    if (jpeg_read_scanlines(&info, &target, 1) != 1)
      return false;
    if (cmyk)
      cmyk_to_bgra(read.cmyk_row, row, info.output_width, info.saw_Adobe_marker);
    if (read.reducing)
      read.reducer.push_row(row);
  }
  return true;
}

// The smallest scale in eighths whose output still covers the kept size.
void choose_scale(jpeg_decompress_struct &info, Size keep)
{
  info.scale_denom = 8;
  for (unsigned eighths = 1; eighths <= 8; ++eighths) {
    info.scale_num = eighths;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width >= keep.width && info.output_height >= keep.height)
      return;
  }
}

// Where the decoded rows go: straight into the pixels, or through the reducer.
bool prepare_output(JpegRead &read, Size keep)
{
  jpeg_decompress_struct &info = read.info;
  Size decoded{info.output_width, info.output_height};
  if (decoded == keep)
    return read.pixels.allocate(keep.width, keep.height);
  read.reducing = true;
  read.row.resize(size_t(decoded.width) * 4);
  return read.reducer.start(decoded, keep);
}

bool run_decode(JpegRead &read, Bytes data, const Wanted &wanted)
{
  jpeg_decompress_struct &info = read.info;
  if (setjmp(read.jump))
    return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
    return false;
  if (!size_within_limits(info.image_width, info.image_height))
    return false;
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  read.natural = {info.image_width, info.image_height};
  Size keep = kept_size(read.natural, wanted);
  if (keep != read.natural)
    choose_scale(info, keep);
  jpeg_start_decompress(&info);
  if (!prepare_output(read, keep))
    return false;
  if (!read_rows(read))
    return false;
  jpeg_finish_decompress(&info);
  return !read.reducing || read.reducer.finish(read.pixels);
}

} // namespace

bool decode_jpeg(Bytes data, PixelBuffer &out, const Wanted &wanted)
{
  auto read = std::make_unique<JpegRead>();
  read->info.err = jpeg_std_error(&read->error);
  read->info.client_data = read.get();
  read->error.error_exit = fail_jump;
  read->error.emit_message = on_message;
  bool ok = run_decode(*read, data, wanted);
  jpeg_destroy_decompress(&read->info);
  g_free(read->cmyk_row);
  if (ok) {
    out = std::move(read->pixels);
    out.set_natural(read->natural);
  }
  return ok;
}

} // namespace qb::image
