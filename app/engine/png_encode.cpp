// PNG encoding in parallel strips. Every strip of rows is deflated on its own and
// ended with a sync flush, so that the strips joined in order form one zlib stream
// (the way parallel gzip tools do it); the Adler-32 checksums of the strips combine
// into the stream's. Workers take the strips of the bands handed over in turn; the
// strip that completes the run of finished strips writes them to the file.
#include "png_encode.h"
#include "png_file.h"

#include <glib.h>
#include <isa-l/igzip_lib.h>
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

// ISA-L's quick deflate: on rendered pages its level 2 is five to ten times as fast as
// zlib's quickest levels, for files about a tenth larger; level 3 is much slower.
constexpr int kLevel = 2;
constexpr uint32_t kLevelBufferBytes = ISAL_DEF_LVL2_DEFAULT;
// Rows converted and handed to deflate together: deflate is quickest on larger inputs,
// and a worker holds only this many converted rows.
constexpr int kRowsPerCall = 16;
// Painting is slower than compressing: two workers keep up with it. More only contend
// for the lock and the processor with the painting thread, and each holds buffers and
// a deflate state.
constexpr int kMaxThreads = 2;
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

// A worker's deflate state and buffers, reused from strip to strip: a few converted
// rows and one piece of output, so that a worker holds no strip's worth of pixels
// besides the band.
struct Scratch {
  isal_zstream stream{};
  std::vector<uint8_t> level_buffer = std::vector<uint8_t>(kLevelBufferBytes);
  std::vector<uint8_t> rows;
  std::vector<uint8_t> out = std::vector<uint8_t>(kOutPiece);
};

size_t row_bytes(int width, int channels)
{
  return 1 + static_cast<size_t>(width) * channels;
}

// Raw deflate (the zlib header and checksum are written around the joined strips)
// with a fresh history: a strip refers to no earlier strip.
void start_stream(Scratch &scratch)
{
  isal_zstream &stream = scratch.stream;
  isal_deflate_init(&stream);
  stream.level = kLevel;
  stream.level_buf = scratch.level_buffer.data();
  stream.level_buf_size = kLevelBufferBytes;
  stream.gzip_flag = IGZIP_DEFLATE;
  stream.hist_bits = ISAL_DEF_MAX_HIST_BITS;
}

// Deflates the input that the stream points at, appending the output to `deflated`.
// False when deflate fails.
bool deflate_into(isal_zstream &stream, std::vector<uint8_t> &out, std::string &deflated)
{
  do {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uint32_t>(out.size());
    if (isal_deflate(&stream) != COMP_OK)
      return false;
    deflated.append(reinterpret_cast<const char *>(out.data()), out.size() - stream.avail_out);
  } while (stream.avail_in > 0 || stream.avail_out == 0);
  return true;
}

// Converts and deflates one strip, a few rows at a time; the strip ends with a sync
// flush, the last strip ends the deflate stream.
void deflate_strip(Strip &strip, int width, int channels, Scratch &scratch)
{
  isal_zstream &stream = scratch.stream;
  start_stream(scratch);
  size_t bytes = row_bytes(width, channels);
  scratch.rows.resize(bytes * kRowsPerCall);
  int first_row = strip.first_row - strip.band->first_row + strip.band->skip;
  bool ok = true;
  for (int done = 0; done < strip.rows && ok;) {
    int count = std::min(kRowsPerCall, strip.rows - done);
    for (int i = 0; i < count; i++)
      strip.opaque &= convert_row(row_words(strip.band->surface, first_row + done + i), width, channels,
                                  scratch.rows.data() + bytes * i);
    done += count;
    size_t length = bytes * count;
    strip.adler = isal_adler32(static_cast<uint32_t>(strip.adler), scratch.rows.data(), length);
    stream.next_in = scratch.rows.data();
    stream.avail_in = static_cast<uint32_t>(length);
    stream.flush = done == strip.rows ? SYNC_FLUSH : NO_FLUSH;
    stream.end_of_stream = done == strip.rows && strip.last;
    ok = deflate_into(stream, scratch.out, strip.deflated);
  }
  strip.ok = ok && (!strip.last || stream.internal_state.state == ZSTATE_END);
  strip.deflated.shrink_to_fit();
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
  bool writing = false; // a worker is writing finished strips to the file
  std::vector<std::thread> workers;

  // Writes the finished strips that follow the last one written, in order: one worker
  // at a time, outside the lock (a chunk of the file is checksummed and written
  // meanwhile, and painting must not wait for it). Under the lock.
  void write_finished(std::unique_lock<std::mutex> &lock)
  {
    if (writing)
      return; // the writing worker finds this strip done when it gets to it
    writing = true;
    while (next_write < strips.size() && strips[next_write].done) {
      Strip &strip = strips[next_write];
      failed = failed || !strip.ok;
      auto raw_length = static_cast<z_off_t>(row_bytes(width, channels) * strip.rows);
      adler = adler32_combine(adler, strip.adler, raw_length);
      std::string deflated = std::move(strip.deflated);
      lock.unlock();
      file.add(deflated);
      lock.lock();
      next_write++;
    }
    writing = false;
  }

  // A strip compressed: its band goes when it was the band's last. Under the lock.
  void strip_done(Strip &strip, std::unique_lock<std::mutex> &lock)
  {
    strip.done = true;
    translucent = translucent || !strip.opaque;
    Band *band = strip.band;
    if (--band->pending == 0) {
      spare.push_back(band->surface);
      bands.remove_if([band](const Band &b) { return &b == band; });
    }
    write_finished(lock);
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
      strip_done(strip, lock);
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
