// GIF through giflib's record interface, so that every size is checked before pixels
// are allocated: the logical screen becomes the canvas, each frame is drawn onto it
// with the previous frame's disposal applied first (GIF89a § 23, disposal method).
#include "image_decoders.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qb::image {
namespace {

// Cursor over the input, handed to giflib as user data. offset never passes data.size(), because
// read_memory clamps each read to what is left.
struct MemoryReader {
  Bytes data;
  size_t offset = 0;
};

// giflib's read callback. Near the end of the input it returns fewer bytes than asked, and 0 at
// the end itself, which giflib takes as a failed read, so truncated data ends the decoding.
int read_memory(GifFileType *gif, GifByteType *buffer, int length)
{
  auto *reader = static_cast<MemoryReader *>(gif->UserData);
  size_t n = std::min(size_t(std::max(length, 0)), reader->data.size() - reader->offset);
  std::memcpy(buffer, reader->data.data() + reader->offset, n);
  reader->offset += n;
  return int(n);
}

// A frame's area in canvas coordinates. It may reach past the canvas, so whoever uses it clips
// first.
struct Rect {
  uint32_t left = 0, top = 0, width = 0, height = 0;
};

// Settings from a graphics control extension. The delay is in hundredths of a second, and the
// default transparent value equals no palette index.
struct FrameControl {
  int disposal = DISPOSAL_UNSPECIFIED;
  int delay_cs = 0;
  int transparent = NO_TRANSPARENT_COLOR;
};

// Holds the state carried from one frame to the next. open_canvas must succeed before next_frame,
// which uses gif_ without checking it. giflib keeps a pointer to reader_, hence no copying.
class GifReader {
public:
  explicit GifReader(Bytes data) : reader_{data}
  {
    int error = 0;
    gif_ = DGifOpen(&reader_, read_memory, &error);
  }
  ~GifReader()
  {
    if (gif_)
      DGifCloseFile(gif_, nullptr);
  }
  GifReader(const GifReader &) = delete;
  GifReader &operator=(const GifReader &) = delete;

  bool open_canvas() { return gif_ && canvas_.allocate(uint32_t(gif_->SWidth), uint32_t(gif_->SHeight)); }
  const PixelBuffer &canvas() const { return canvas_; }
  PixelBuffer take_canvas() { return std::move(canvas_); }
  // Draws the next frame onto the canvas; false at the end of the data or on an error.
  bool next_frame(int32_t &duration_ms);

private:
  bool read_control();
  bool save_canvas();
  void dispose_previous();
  bool draw_frame(const FrameControl &control);

  MemoryReader reader_;
  GifFileType *gif_ = nullptr;
  PixelBuffer canvas_;
  PixelBuffer saved_;
  FrameControl pending_;
  Rect previous_rect_;
  int previous_disposal_ = DISPOSAL_UNSPECIFIED;
  std::vector<GifByteType> line_;
};

// Reads one extension record. Only a graphics control block changes pending_, which then waits for
// the next image; other extensions are read and dropped.
bool GifReader::read_control()
{
  int code = 0;
  GifByteType *block = nullptr;
  if (DGifGetExtension(gif_, &code, &block) != GIF_OK)
    return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
    GraphicsControlBlock gcb;
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
      pending_.disposal = gcb.DisposalMode;
      pending_.delay_cs = gcb.DelayTime;
      pending_.transparent = gcb.TransparentColor;
    }
  }
  // The remaining sub-blocks have to be consumed, or the next record type would be read from the
  // middle of this extension.
  while (block)
    if (DGifGetExtensionNext(gif_, &block) != GIF_OK)
      return false;
  return true;
}

// The copy buffer for "restore to previous" is made once, at the first need.
bool GifReader::save_canvas()
{
  // The first call allocates. Later calls can copy straight over it, since the canvas never
  // changes size.
  if (!saved_)
    return saved_.copy_from(canvas_);
  std::memcpy(saved_.data(), canvas_.data(), canvas_.size());
  return true;
}

// Undoes the last drawn frame as its disposal method asks; before the first frame there is nothing
// to undo. Background disposal clears to transparent, not to the file's background colour.
void GifReader::dispose_previous()
{
  if (previous_disposal_ == DISPOSE_BACKGROUND) {
    const Rect &r = previous_rect_;
    uint32_t bottom = std::min(r.top + r.height, canvas_.height());
    // Clipped to the canvas: with a canvas 100 wide, a frame at left 90 and 30 wide clears columns
    // 90 to 99.
    uint32_t right = std::min(r.left + r.width, canvas_.width());
    for (uint32_t y = r.top; y < bottom && r.left < right; ++y)
      std::memset(canvas_.row(y) + size_t(r.left) * 4, 0, size_t(right - r.left) * 4);
  } else if (previous_disposal_ == DISPOSE_PREVIOUS && saved_) {
    std::memcpy(canvas_.data(), saved_.data(), canvas_.size());
  }
}

// Row order of an interlaced frame: four passes over every 8th, 8th, 4th and 2nd row.
uint32_t interlaced_row(uint32_t index, uint32_t height)
{
  static constexpr uint32_t start[] = {0, 4, 2, 1};
  static constexpr uint32_t step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    // Rows in this pass, rounded up. For height 10 the passes hold 2, 1, 2 and 5 rows, so index 3
    // skips the first two passes and lands on row 2.
    uint32_t rows = start[pass] < height ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
    if (index < rows)
      return start[pass] + index * step[pass];
    index -= rows;
  }
  return height;
}

bool GifReader::draw_frame(const FrameControl &control)
{
  const GifImageDesc &desc = gif_->Image;
  if (desc.Left < 0 || desc.Top < 0 || !size_within_limits(uint32_t(desc.Width), uint32_t(desc.Height)))
    return false;
  const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif_->SColorMap;
  if (!map)
    return false;
  Rect rect{uint32_t(desc.Left), uint32_t(desc.Top), uint32_t(desc.Width), uint32_t(desc.Height)};
  // Each palette entry as an opaque BGRA pixel, or see-through (alpha 0).
  std::array<std::array<guint8, 4>, 256> colours{};
  // Transparent and missing palette entries keep alpha 0. The table has 256 entries, so whatever
  // byte a line contains is a valid index.
  for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
    if (i != control.transparent)
      colours[i] = {map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 255};
  line_.resize(rect.width);
  for (uint32_t i = 0; i < rect.height; ++i) {
    if (DGifGetLine(gif_, line_.data(), int(rect.width)) != GIF_OK)
      return false;
    uint32_t y = rect.top + (desc.Interlace ? interlaced_row(i, rect.height) : i);
    // A row below the canvas is skipped only after it was read, because the compressed lines come
    // strictly in sequence.
    if (y >= canvas_.height())
      continue;
    guint8 *row = canvas_.row(y) + size_t(rect.left) * 4;
    // The comparison comes first so that the unsigned subtraction cannot wrap when the frame
    // starts right of the canvas.
    uint32_t visible = rect.left < canvas_.width() ? std::min(rect.width, canvas_.width() - rect.left) : 0;
    for (uint32_t x = 0; x < visible; ++x) {
      const std::array<guint8, 4> &colour = colours[line_[x]];
      // Skipping see-through pixels lets the earlier frames show through.
      if (colour[3])
        std::memcpy(row + size_t(x) * 4, colour.data(), 4);
    }
  }
  previous_rect_ = rect;
  return true;
}

bool GifReader::next_frame(int32_t &duration_ms)
{
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif_, &type) != GIF_OK)
      return false;
    if (type == TERMINATE_RECORD_TYPE)
      return false;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!read_control())
        return false;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif_) != GIF_OK)
      return false;
    // Control settings apply to one image only, so they are taken and reset before drawing.
    FrameControl control = pending_;
    pending_ = FrameControl();
    // The order matters: the old frame is disposed of first, then the canvas is saved if this
    // frame will need restoring, and only then is the new frame drawn. Saving earlier would bring
    // the old frame back.
    dispose_previous();
    if (control.disposal == DISPOSE_PREVIOUS && !save_canvas())
      return false;
    if (!draw_frame(control))
      return false;
    previous_disposal_ = control.disposal;
    // Hundredths of a second become milliseconds: a delay of 7 is passed on as 70.
    duration_ms = frame_duration(int64_t(control.delay_cs) * 10);
    return true;
  }
}

} // namespace

bool decode_gif(Bytes data, PixelBuffer &out)
{
  GifReader reader(data);
  int32_t duration = 0;
  if (!reader.open_canvas() || !reader.next_frame(duration))
    return false;
  out = reader.take_canvas();
  return true;
}

// Collects frames until the data ends, a frame fails or a limit is reached. Frames gathered by
// then are still returned; NULL means there were none. The reported size is the canvas size.
GArray *decode_gif_frames(Bytes data, uint32_t *width, uint32_t *height, const Wanted &wanted)
{
  GifReader reader(data);
  if (!reader.open_canvas())
    return nullptr;
  GArray *frames = new_frame_list();
  uint64_t total_bytes = 0;
  int32_t duration = 0;
  while (frames->len < QB_IMAGE_MAX_FRAMES && reader.next_frame(duration)) {
    // Counts the full canvas for each frame, whatever size is wanted, and before appending, so the
    // frame that crosses the limit is left out.
    total_bytes += reader.canvas().size();
    if (total_bytes > QB_IMAGE_MAX_ANIM_BYTES ||
        !append_frame(frames, reader.canvas().data(), reader.canvas().width(), reader.canvas().height(), duration,
                      wanted))
      break;
  }
  if (frames->len == 0) {
    g_array_unref(frames);
    return nullptr;
  }
  if (width)
    *width = reader.canvas().width();
  if (height)
    *height = reader.canvas().height();
  return frames;
}

} // namespace qb::image
