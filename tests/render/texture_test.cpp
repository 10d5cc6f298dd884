// Textures: layout, strides and references.
#include "texture_pixels.h"

#include <gtest/gtest.h>

using namespace qb::test;

// Builds textures from GBytes with qb_texture_new and checks that pixels survive a change of row
// stride, that bad sizes or too few bytes give null, and that references are counted. TexturePtr
// holds the textures, except in the last test, which counts references by hand through a bare
// slot.
TEST(Texture, PixelsReadBackThroughAnotherStride)
{
  // 3 × 2 pixels stored with 4 bytes of padding a row, read back without padding.
  const int width = 3, height = 2;
  const size_t stride = width * 4 + 4;
  // The padding value cannot be mistaken for a pixel: the largest pixel byte is 1 * 40 + 2 * 10 +
  // 3 = 63, so a read that ignores the stride shows up as 0xEE.
  std::vector<uint8_t> pixels(stride * height, 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        pixels[y * stride + x * 4 + c] = uint8_t(y * 40 + x * 10 + c);
  GBytes *bytes = g_bytes_new(pixels.data(), pixels.size());
  TexturePtr texture(qb_texture_new(width, height, 1234, bytes, stride));
  // The test's reference goes before the pixels are read, so the texture must keep the data alive
  // by itself.
  g_bytes_unref(bytes);
  ASSERT_TRUE(texture);
  EXPECT_EQ(gdk_memory_texture_get_type(), G_OBJECT_TYPE(texture.get()));
  Downloaded back = download(texture.get());
  ASSERT_EQ(back.width, width);
  ASSERT_EQ(back.height, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      EXPECT_EQ(back.at(x, y), (Bgra{uint8_t(y * 40 + x * 10), uint8_t(y * 40 + x * 10 + 1),
                                     uint8_t(y * 40 + x * 10 + 2), uint8_t(y * 40 + x * 10 + 3)}));
}

TEST(Texture, RefusesBadSizesAndShortBytes)
{
  GBytes *bytes = g_bytes_new_static("12345678", 8);
  EXPECT_EQ(qb_texture_new(0, 1, 0, bytes, 4), nullptr);
  EXPECT_EQ(qb_texture_new(2, 2, 0, bytes, 8), nullptr); // needs 16 bytes
  // Two pixels need 8 bytes a row.
  EXPECT_EQ(qb_texture_new(2, 1, 0, bytes, 4), nullptr); // stride shorter than a row
  TexturePtr fits(qb_texture_new(2, 1, 0, bytes, 8));
  EXPECT_TRUE(fits);
  g_bytes_unref(bytes);
}

TEST(Texture, ReferencesAndClear)
{
  qb_texture *slot = nullptr;
  qb_texture_clear(&slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(qb_texture_ref(nullptr), nullptr);
  qb_texture_unref(nullptr);

  GBytes *bytes = g_bytes_new_static("\1\2\3\4", 4);
  slot = qb_texture_new(1, 1, 0, bytes, 4);
  g_bytes_unref(bytes);
  ASSERT_NE(slot, nullptr);
  qb_texture *extra = qb_texture_ref(slot);
  GWeakRef weak;
  g_weak_ref_init(&weak, slot);
  qb_texture_clear(&slot);
  EXPECT_EQ(slot, nullptr);
  GObject *alive = static_cast<GObject *>(g_weak_ref_get(&weak));
  EXPECT_NE(alive, nullptr); // the extra reference keeps it
  // g_weak_ref_get returned a strong reference; kept, it would make the last check find the object
  // alive.
  g_clear_object(&alive);
  qb_texture_unref(extra);
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  g_weak_ref_clear(&weak);
}
