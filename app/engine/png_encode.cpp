// PNG encoding in parallel strips. Every strip of rows is deflated on its own and
// ended with a sync flush, so that the strips joined in order form one zlib stream
// (the way parallel gzip tools do it); the Adler-32 checksums of the strips combine
// into the stream's. Workers take the strips of the bands handed over in turn; the
// strip that completes the run of finished strips writes them to the file.
#include "png_encode.h"
#include "png_file.h"

#include <glib.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace qb::engine {
namespace {

// Fast deflate: zlib's levels 1 to 3 share its quick matcher; 2 compresses rendered
// pages best among them at the same speed.
constexpr int kLevel = 2;
// Painting is slower than compressing: a few workers keep up with it, and each holds
// a strip's buffers and a zlib state.
constexpr int kMaxThreads = 4;
// Bands held besides the one being painted.
constexpr size_t kMaxBands = 2;

struct Band {
  cairo_surface_t *surface = nullptr;
  int first_row = 0; // in the picture
  int skip = 0;      // rows above it on the surface
  int pending = 0;   // strips not compressed yet
};

struct Strip {
  Band *band = nullptr;
  int first_row = 0; // in the picture
  int rows = 0;
  bool last = false; // ends the stream
  std::string deflated;
  uLong adler = 1;
  bool ok = true;
  bool opaque = true; // every pixel, for an RGB picture
  bool done = false;
};

uint8_t unpremultiply(uint32_t channel, uint32_t alpha)
{
  return static_cast<uint8_t>((channel * 255 + alpha / 2) / alpha);
}

// One PNG row: the filter byte (none) and the pixels in PNG's byte order. False when
// an RGB row meets a pixel that is not opaque.
bool convert_row(const uint32_t *row, int width, int channels, uint8_t *out)
{
  *out++ = 0;
  if (channels == 3) {
    uint32_t alphas = 0xFF000000u;
    for (int x = 0; x < width; x++, out += 3) {
      uint32_t pixel = row[x];
      alphas &= pixel;
      out[0] = static_cast<uint8_t>(pixel >> 16);
      out[1] = static_cast<uint8_t>(pixel >> 8);
      out[2] = static_cast<uint8_t>(pixel);
    }
    return alphas == 0xFF000000u;
  }
  for (int x = 0; x < width; x++, out += 4) {
    uint32_t pixel = row[x];
    uint32_t alpha = pixel >> 24;
    if (alpha == 0xFF) {
      out[0] = static_cast<uint8_t>(pixel >> 16);
      out[1] = static_cast<uint8_t>(pixel >> 8);
      out[2] = static_cast<uint8_t>(pixel);
    } else if (alpha == 0) {
      out[0] = out[1] = out[2] = 0;
    } else {
      out[0] = unpremultiply((pixel >> 16) & 0xFF, alpha);
      out[1] = unpremultiply((pixel >> 8) & 0xFF, alpha);
      out[2] = unpremultiply(pixel & 0xFF, alpha);
    }
    out[3] = static_cast<uint8_t>(alpha);
  }
  return true;
}

const uint32_t *row_words(cairo_surface_t *surface, int y)
{
  const unsigned char *data = cairo_image_surface_get_data(surface);
  return reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface));
}

// Output of deflate is taken in pieces of this size.
constexpr size_t kOutPiece = 64 * 1024;

// A worker's zlib stream and buffers, reused from strip to strip: one PNG row and one
// piece of output, so that a worker holds no strip's worth of pixels besides the band.
struct Scratch {
  z_stream stream{};
  bool ready = false;
  std::vector<uint8_t> row;
  std::vector<uint8_t> out;
  // Raw deflate: the zlib header and checksum are written around the joined strips.
  Scratch() : out(kOutPiece)
  {
    ready = deflateInit2(&stream, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Scratch()
  {
    if (ready)
      deflateEnd(&stream);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
};

size_t row_bytes(int width, int channels)
{
  return 1 + static_cast<size_t>(width) * channels;
}

// Deflates the input that `stream` points at with `flush`, appending the output to
// `deflated`. The result of the last call of deflate.
int deflate_into(z_stream &stream, int flush, std::vector<uint8_t> &out, std::string &deflated)
{
  int result = Z_OK;
  do {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    result = deflate(&stream, flush);
    deflated.append(reinterpret_cast<const char *>(out.data()), out.size() - stream.avail_out);
  } while (result == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
  return result;
}

// Converts and deflates one strip, a row at a time; the last strip ends the deflate
// stream.
void deflate_strip(Strip &strip, int width, int channels, Scratch &scratch)
{
  if (!scratch.ready) {
    strip.ok = false;
    return;
  }
  z_stream &stream = scratch.stream;
  scratch.row.resize(row_bytes(width, channels));
  int result = Z_OK;
  for (int i = 0; i < strip.rows && result == Z_OK; i++) {
    strip.opaque &= convert_row(
        row_words(strip.band->surface, strip.first_row - strip.band->first_row + strip.band->skip + i), width, channels,
        scratch.row.data());
    strip.adler = adler32_z(strip.adler, scratch.row.data(), scratch.row.size());
    stream.next_in = scratch.row.data();
    stream.avail_in = static_cast<uInt>(scratch.row.size());
    result = deflate_into(stream, Z_NO_FLUSH, scratch.out, strip.deflated);
  }
  if (result == Z_OK)
    result = deflate_into(stream, strip.last ? Z_FINISH : Z_SYNC_FLUSH, scratch.out, strip.deflated);
  strip.ok = strip.last ? result == Z_STREAM_END : result == Z_OK || result == Z_BUF_ERROR;
  strip.deflated.shrink_to_fit();
  deflateReset(&stream);
}

} // namespace

struct PngBandWriter::State {
  int width = 0;
  int height = 0;
  int channels = 3;
  PngFile file;
  std::mutex mutex;
  std::condition_variable work;         // a strip is ready to compress, or the end
  std::condition_variable progress;     // a strip was compressed
  std::list<Band> bands;                // handed over, not fully compressed
  std::vector<cairo_surface_t *> spare; // compressed bands, for the next ones
  std::deque<Strip> strips;             // of the bands handed over, in order
  size_t next_task = 0;                 // the next strip a worker takes
  size_t next_write = 0;                // the next strip to go to the file
  int next_row = 0;                     // the first row of the next band
  uLong adler = 1;
  bool failed = false;
  bool translucent = false; // an RGB picture met a pixel that is not opaque
  bool stopping = false;
  std::vector<std::thread> workers;

  // Writes the finished strips that follow the last one written. Under the lock.
  void write_finished()
  {
    while (next_write < strips.size() && strips[next_write].done) {
      Strip &strip = strips[next_write++];
      failed = failed || !strip.ok;
      auto raw_length = static_cast<z_off_t>(row_bytes(width, channels) * strip.rows);
      adler = adler32_combine(adler, strip.adler, raw_length);
      file.add(strip.deflated);
      std::string().swap(strip.deflated);
    }
  }

  // A strip compressed: its band goes when it was the band's last. Under the lock.
  void strip_done(Strip &strip)
  {
    strip.done = true;
    translucent = translucent || !strip.opaque;
    Band *band = strip.band;
    if (--band->pending == 0) {
      spare.push_back(band->surface);
      bands.remove_if([band](const Band &b) { return &b == band; });
    }
    write_finished();
  }

  void run_worker()
  {
    Scratch scratch;
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [this] { return stopping || next_task < strips.size(); });
      if (stopping)
        return;
      Strip &strip = strips[next_task++];
      lock.unlock();
      deflate_strip(strip, width, channels, scratch);
      lock.lock();
      strip_done(strip);
      progress.notify_all();
    }
  }
};

PngBandWriter::PngBandWriter(int width, int height, bool opaque) : state_(std::make_unique<State>())
{
  state_->width = width;
  state_->height = height;
  state_->channels = opaque ? 3 : 4;
  int strips = (height + kPngStripRows - 1) / kPngStripRows;
  int threads = std::clamp(std::min<int>(g_get_num_processors(), strips), 1, kMaxThreads);
  for (int i = 0; i < threads; i++)
    state_->workers.emplace_back([state = state_.get()] { state->run_worker(); });
}

PngBandWriter::~PngBandWriter()
{
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work.notify_all();
  for (std::thread &worker : state_->workers)
    worker.join();
  // Bands of a picture given up half-way.
  for (Band &band : state_->bands)
    cairo_surface_destroy(band.surface);
  for (cairo_surface_t *surface : state_->spare)
    cairo_surface_destroy(surface);
}

cairo_surface_t *PngBandWriter::new_band(int rows, bool painted_whole)
{
  State &s = *state_;
  cairo_surface_t *surface = nullptr;
  {
    std::lock_guard lock(s.mutex);
    while (!s.spare.empty() && !surface) {
      surface = s.spare.back();
      s.spare.pop_back();
      if (cairo_image_surface_get_height(surface) != rows) {
        cairo_surface_destroy(surface);
        surface = nullptr;
      }
    }
  }
  if (!surface)
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.width, rows);
  if (painted_whole)
    return surface;
  // As transparent as a new surface.
  cairo_surface_flush(surface);
  memset(cairo_image_surface_get_data(surface), 0, size_t(cairo_image_surface_get_stride(surface)) * rows);
  cairo_surface_mark_dirty(surface);
  return surface;
}

bool PngBandWriter::open(const char *path, std::string &error)
{
  return state_->file.open(path, state_->width, state_->height, state_->channels, error);
}

bool PngBandWriter::add_band(cairo_surface_t *band, int skip, int rows)
{
  State &s = *state_;
  cairo_surface_flush(band);
  if (cairo_image_surface_get_width(band) != s.width) {
    cairo_surface_destroy(band);
    std::lock_guard lock(s.mutex);
    s.failed = true;
    return true;
  }
  std::unique_lock lock(s.mutex);
  s.progress.wait(lock, [&s] { return s.bands.size() < kMaxBands; });
  if (s.translucent) {
    lock.unlock();
    cairo_surface_destroy(band);
    return false;
  }
  Band &added = s.bands.emplace_back(Band{band, s.next_row, skip, 0});
  int end = std::min({s.height, s.next_row + rows, s.next_row + cairo_image_surface_get_height(band) - skip});
  for (int row = s.next_row; row < end; row += kPngStripRows, added.pending++) {
    Strip &strip = s.strips.emplace_back();
    strip.band = &added;
    strip.first_row = row;
    strip.rows = std::min(kPngStripRows, end - row);
    strip.last = end == s.height && row + strip.rows == end;
  }
  s.next_row = end;
  if (added.pending == 0) {
    s.spare.push_back(band);
    s.bands.pop_back();
  }
  lock.unlock();
  s.work.notify_all();
  return true;
}

bool PngBandWriter::all_opaque()
{
  State &s = *state_;
  if (s.channels != 3)
    return true;
  std::unique_lock lock(s.mutex);
  s.progress.wait(lock, [&s] { return s.next_write == s.strips.size(); });
  return !s.translucent;
}

bool PngBandWriter::finish(std::string &error)
{
  State &s = *state_;
  std::unique_lock lock(s.mutex);
  s.progress.wait(lock, [&s] { return s.next_write == s.strips.size(); });
  if (s.failed || s.next_row != s.height) {
    error = s.failed ? "deflate failed" : "rows missing";
    return false;
  }
  return s.file.close(static_cast<uint32_t>(s.adler), error);
}

} // namespace qb::engine
