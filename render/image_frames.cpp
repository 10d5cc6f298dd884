// Frame lists of animated images.
#include "image_decoders.h"

#include <algorithm>

namespace qb::image {

GArray *new_frame_list()
{
  GArray *frames = g_array_new(FALSE, TRUE, sizeof(qb_image_frame));
  // GLib hands the clear function the address of each frame, which is also the address of its
  // texture as long as that stays the first member. Freeing the list thus ends any texture pointer
  // borrowed from a frame.
  g_array_set_clear_func(frames, qb_texture_unref_slot);
  return frames;
}

bool append_frame(GArray *frames, const guint8 *pixels, uint32_t width, uint32_t height, int32_t duration_ms,
                  const Wanted &wanted)
{
  if (frames->len >= QB_IMAGE_MAX_FRAMES)
    return false;
  Size natural{width, height};
  PixelBuffer copy;
  if (!reduce_pixels(pixels, size_t(width) * 4, natural, kept_size(natural, wanted), copy))
    return false;
  qb_image_frame frame{copy.to_texture(nullptr, nullptr), duration_ms};
  if (!frame.texture)
    return false;
  g_array_append_val(frames, frame);
  return true;
}

int32_t frame_duration(int64_t ms)
{
  // The clamp comes before the cast, so 3000000000 ms becomes 2147483647 instead of a negative
  // duration.
  return ms <= 0 ? 100 : int32_t(std::min<int64_t>(ms, G_MAXINT32));
}

} // namespace qb::image
