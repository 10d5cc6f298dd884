// Frame lists of animated images.
#include "image_decoders.h"

#include <algorithm>
#include <cstring>

namespace qb::image {

GArray *new_frame_list()
{
  GArray *frames = g_array_new(FALSE, TRUE, sizeof(qb_image_frame));
  g_array_set_clear_func(frames, qb_texture_unref_slot);
  return frames;
}

bool append_frame(GArray *frames, const guint8 *pixels, uint32_t width, uint32_t height, int32_t duration_ms,
                  const Wanted &wanted)
{
  if (frames->len >= QB_IMAGE_MAX_FRAMES)
    return false;
  Size natural{width, height}, keep = kept_size(natural, wanted);
  PixelBuffer copy;
  if (keep == natural) {
    if (!copy.allocate(width, height))
      return false;
    std::memcpy(copy.data(), pixels, copy.size());
  } else {
    RowReducer reducer;
    if (!reducer.start(natural, keep))
      return false;
    for (uint32_t y = 0; y < height; ++y)
      reducer.push_row(pixels + size_t(width) * 4 * y);
    if (!reducer.finish(copy))
      return false;
    copy.set_natural(natural);
  }
  qb_image_frame frame{copy.to_texture(nullptr, nullptr), duration_ms};
  if (!frame.texture)
    return false;
  g_array_append_val(frames, frame);
  return true;
}

int32_t frame_duration(int64_t ms)
{
  return ms <= 0 ? 100 : int32_t(std::min<int64_t>(ms, G_MAXINT32));
}

} // namespace qb::image
