// Encoders of the test images.
#include "image_fixtures.h"

#include <avif/avif.h>
#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace qb::test {

// The width is widened to size_t before the multiplication, so the pixel count is not computed in
// int.
Picture solid(int width, int height, Rgba colour)
{
  return Picture{width, height, std::vector<Rgba>(size_t(width) * height, colour)};
}

// Writes twice: the first call has no buffer and only reports the size needed, the second fills a
// string of that size. A row stride of 0 means that the rows are packed without gaps.
std::string encode_png(const Picture &picture)
{
  png_image image;
  // libpng expects the structure to be zeroed before use, with only the version and the picture's
  // format filled in.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr))
    throw std::runtime_error("png encode");
  // The second call sets size to the bytes really written, so the string is cut to that.
  out.resize(size);
  return out;
}

namespace {

// libpng calls this many times with pieces of the file. The io pointer is the string given to
// png_set_write_fn.
void append_to_string(png_structp png, png_bytep data, size_t length)
{
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

} // namespace

std::string encode_interlaced_png(const Picture &picture)
{
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where it is turned into an exception.
  if (setjmp(png_jmpbuf(png)))
    throw std::runtime_error("png encode");
  png_set_write_fn(png, &out, append_to_string, nullptr);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Adam7 goes over the picture in seven passes, so libpng needs pointers to all rows at once
  // rather than one row at a time.
  std::vector<png_bytep> rows(size_t(picture.height));
  for (int y = 0; y < picture.height; ++y)
    rows[size_t(y)] = reinterpret_cast<png_bytep>(const_cast<Rgba *>(&picture.pixels[size_t(y) * picture.width]));
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// JPEG has no alpha, so each row is repacked from four bytes per pixel to three and the alpha is
// dropped.
std::string encode_jpeg(const Picture &picture, int quality)
{
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates and enlarges the memory itself. The pointer and the size
  // are final only after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that must be set before. The quality comes
  // after, or it would be overwritten.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(picture.width) * 3);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgba &p = picture.pixels[size_t(info.next_scanline) * picture.width + x];
      row[x * 3] = p.r;
      row[x * 3 + 1] = p.g;
      row[x * 3 + 2] = p.b;
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char *>(buffer), size);
  free(buffer);
  return out;
}

// Every pixel gets the same four bytes. They are stored as given, without inversion here, so the
// caller must pass them already inverted.
std::string encode_cmyk_jpeg(int width, int height, const uint8_t inverted_cmyk[4])
{
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  // One row is built and written again for every line, as the picture has a single colour.
  std::vector<uint8_t> row;
  for (int x = 0; x < width; ++x)
    row.insert(row.end(), inverted_cmyk, inverted_cmyk + 4);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char *>(buffer), size);
  free(buffer);
  return out;
}

// The pixels are handed over as raw bytes, so Rgba must be four bytes in the order r, g, b, a. The
// output belongs to the WebP library and must go back through WebPFree.
std::string encode_webp(const Picture &picture)
{
  uint8_t *output = nullptr;
  size_t size = WebPEncodeLosslessRGBA(reinterpret_cast<const uint8_t *>(picture.pixels.data()), picture.width,
                                       picture.height, picture.width * 4, &output);
  std::string out(reinterpret_cast<char *>(output), size);
  WebPFree(output);
  return out;
}

std::string encode_animated_webp(const std::vector<WebpFrame> &frames)
{
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  // The first frame sets the canvas size, so the list must not be empty.
  const Picture &first = frames.front().picture;
  WebPAnimEncoder *encoder = WebPAnimEncoderNew(first.width, first.height, &options);
  int timestamp = 0;
  for (const WebpFrame &frame : frames) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    WebPPicture pic;
    WebPPictureInit(&pic);
    // Lossless coding works on ARGB, and the flag must be set before the import to choose that
    // form.
    pic.use_argb = 1;
    pic.width = frame.picture.width;
    pic.height = frame.picture.height;
    WebPPictureImportRGBA(&pic, reinterpret_cast<const uint8_t *>(frame.picture.pixels.data()),
                          frame.picture.width * 4);
    WebPAnimEncoderAdd(encoder, &pic, timestamp, &config);
    WebPPictureFree(&pic);
    timestamp += frame.duration_ms;
  }
  // The encoder takes start times, not durations. This closing call without a picture gives the
  // end, so that the last frame has a length: durations 30 and 60 become starts 0 and 30 and the
  // end 90.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  std::string out(reinterpret_cast<const char *>(data.bytes), data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

// Returns an empty string when libavif has no encoder built in or when encoding fails, so callers
// must check for that before they decode.
std::string encode_avif(const Picture &picture)
{
  if (!avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE))
    return {};
  // 4:4:4 keeps the colour of every pixel, so a sharp edge is not blurred by shared chroma.
  avifImage *image = avifImageCreate(uint32_t(picture.width), uint32_t(picture.height), 8, AVIF_PIXEL_FORMAT_YUV444);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.pixels = const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(picture.pixels.data()));
  rgb.rowBytes = uint32_t(picture.width) * 4;
  avifImageRGBToYUV(image, &rgb);
  avifEncoder *encoder = avifEncoderCreate();
  encoder->speed = AVIF_SPEED_FASTEST;
  encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
  avifRWData output = AVIF_DATA_EMPTY;
  std::string out;
  if (avifEncoderWrite(encoder, image, &output) == AVIF_RESULT_OK)
    out.assign(reinterpret_cast<const char *>(output.data), output.size);
  avifRWDataFree(&output);
  avifEncoderDestroy(encoder);
  avifImageDestroy(image);
  return out;
}

namespace {

// giflib takes a return value other than the length as a write error.
int write_string(GifFileType *gif, const GifByteType *bytes, int length)
{
  static_cast<std::string *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), size_t(length));
  return length;
}

} // namespace

std::string encode_gif(int width, int height, const std::vector<GifFrame> &frames)
{
  std::string out;
  int error = 0;
  GifFileType *gif = EGifOpen(&out, write_string, &error);
  // The fixed palette that frame indexes refer to: 0 black, 1 red, 2 green, 3 blue.
  const GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject *map = GifMakeMapObject(4, colours);
  // The graphics control block with delay, disposal and transparency exists only in GIF89a, so the
  // version must be set before the header is written.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  for (const GifFrame &frame : frames) {
    GraphicsControlBlock gcb{frame.disposal, false, frame.delay_cs, frame.transparent};
    GifByteType block[4];
    EGifGCBToExtension(&gcb, block);
    // The block applies to the image that follows it, so it must be written before the image
    // descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, nullptr);
    std::vector<GifPixelType> line(size_t(frame.width));
    for (int i = 0; i < frame.height; ++i) {
      // An interlaced frame is written in pass order.
      int y = i;
      if (frame.interlaced) {
        static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        // Finds the row that is the i-th to be written by taking off the rows of earlier passes.
        // With 8 rows the passes hold 1, 1, 2 and 4; for i = 3, k falls to 1 in the third pass and
        // y = 2 + 1 × 4 = 6.
        int k = i;
        for (int pass = 0; pass < 4; ++pass) {
          int rows = start[pass] < frame.height ? (frame.height - start[pass] + step[pass] - 1) / step[pass] : 0;
          if (k < rows) {
            y = start[pass] + k * step[pass];
            break;
          }
          k -= rows;
        }
      }
      // The indexes are in display order, width × height of them. The row is copied because
      // EGifPutLine takes a buffer it may change.
      std::memcpy(line.data(), &frame.indexes[size_t(y) * frame.width], line.size());
      EGifPutLine(gif, line.data(), frame.width);
    }
  }
  // Closing writes the end of the file, so out is complete only after this.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

void put16(std::string &out, uint32_t value)
{
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}

void put32(std::string &out, uint32_t value)
{
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Overwrites four bytes in place, low byte first, so the string must already reach at + 4.
void set32(std::string &out, size_t at, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    out[at + i] = char((value >> (8 * i)) & 0xFF);
}

// Puts a 14 byte file header and a 40 byte info header before the palette and the rows. The rows
// are used as they are, so the caller must pad and order them.
std::string bmp_file(int width, int height, int bit_count, uint32_t compression, const std::string &palette,
                     const std::string &rows, bool top_down)
{
  std::string out = "BM";
  put32(out, uint32_t(14 + 40 + palette.size() + rows.size()));
  put32(out, 0);
  put32(out, uint32_t(14 + 40 + palette.size()));
  put32(out, 40);
  put32(out, uint32_t(width));
  // A negative height marks rows stored from the top down. As an unsigned value −2 is written as
  // 0xFFFFFFFE.
  put32(out, uint32_t(top_down ? -height : height));
  put16(out, 1);
  put16(out, uint32_t(bit_count));
  put32(out, compression);
  put32(out, uint32_t(rows.size()));
  put32(out, 2835);
  put32(out, 2835);
  put32(out, uint32_t(palette.size() / 4));
  put32(out, 0);
  return out + palette + rows;
}

// Changes only the size in the header and leaves the pixel data alone, so a small file can claim
// any size. The string is passed by value, so the caller's copy stays as it was.
std::string png_with_size(std::string png, uint32_t width, uint32_t height)
{
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height big-endian.
  auto be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
  };
  be32(16, width);
  be32(20, height);
  // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored
  // right behind them at 29. Without a new one a decoder would reject the header before looking at
  // the size.
  uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 17);
  be32(29, uint32_t(crc));
  return png;
}

} // namespace qb::test
