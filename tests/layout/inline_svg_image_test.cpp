// Inline svg elements as images: decoded with the page's definitions, cached by
// the element's change serial, so a changed subtree is decoded again and no two
// elements ever share an image.
#include <gtest/gtest.h>

#include <string>

#include "fixture_style.h"
#include "qb_css.h"
#include "qb_image.h"
#include "qb_layout.h"

namespace {

const char kPage[] = "<svg width=1 height=1><defs><linearGradient id=red><stop offset=0 stop-color='#f00'></stop>"
                     "<stop offset=1 stop-color='#f00'></stop></linearGradient></defs></svg>"
                     "<svg id=painted width=4 height=4><rect id=rect width=4 height=4 fill='url(#red)'></rect></svg>"
                     "<svg id=sized viewBox='0 0 8 6' width=8 height=6><rect width=8 height=6></rect></svg>";

struct SvgPage {
  qb_image_cache *cache = qb_image_cache_new();
  Fixture f;

  explicit SvgPage(const char *html = kPage) : f(html) {}
  ~SvgPage()
  {
    qb_box_free(f.root);
    f.root = nullptr;
    qb_image_cache_free(cache);
  }

  void layout() { qb_box_free(build()); }
  // Lays the page out again and hands back the tree that was shown, still alive, as a
  // window keeps it until the new tree takes its place.
  qb_box *build()
  {
    qb_box *shown = f.root;
    qb_css_set_viewport(800, 600);
    f.root = qb_layout_build(f.doc, f.styles, nullptr, 0, 0, cache, 800, nullptr);
    return shown;
  }
  qb_box_media *media(const char *id) const
  {
    qb_box *box = qb_layout_find_box(f.root, f.element(id));
    return box ? box->media : nullptr;
  }
  std::string key(const char *id) const
  {
    qb_box_media *m = media(id);
    return m && m->image_url ? m->image_url : "";
  }
};

// Blue, green, red, alpha of one pixel of the entry's image.
std::string pixel(const qb_image_entry *entry, int x, int y)
{
  int w = qb_texture_get_width(entry->texture), h = qb_texture_get_height(entry->texture);
  std::string bytes(size_t(w) * h * 4, '\0');
  qb_texture_download(entry->texture, reinterpret_cast<guint8 *>(bytes.data()), size_t(w) * 4);
  char text[32];
  const guint8 *p = reinterpret_cast<const guint8 *>(bytes.data()) + (size_t(y) * w + x) * 4;
  g_snprintf(text, sizeof text, "%d,%d,%d,%d", p[0], p[1], p[2], p[3]);
  return text;
}

TEST(InlineSvgImage, DecodedWithTheDefinitionsOfOtherSvgElements)
{
  SvgPage page;
  page.layout();
  qb_box_media *m = page.media("painted");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(0u, page.key("painted").find("qb-inline-svg:"));
  ASSERT_NE(nullptr, m->image_entry) << "decoded once the namespaces are declared";
  EXPECT_EQ(4, m->image_entry->width);
  EXPECT_EQ("0,0,255,255", pixel(m->image_entry, 2, 2)) << "the gradient of the first svg fills the rect";
  qb_box *sized = qb_layout_find_box(page.f.root, page.f.element("sized"));
  EXPECT_DOUBLE_EQ(8, sized->width);
  EXPECT_DOUBLE_EQ(6, sized->height);
}

// The svg inherits the page's painting, which the renderer does not see: an icon of
// `currentColor` takes the colour of the link around it, and an svg's own colour wins.
TEST(InlineSvgImage, CurrentColorIsTheColourOfTheElementsAround)
{
  SvgPage page("<a style='color:#00f'><svg id=link width=4 height=4><rect width=4 height=4 fill=currentColor>"
               "</rect></svg></a><p style='color:#f00'><svg id=own width=4 height=4 style='color:#0f0'>"
               "<path d='M0 0h4v4h-4z' fill='currentColor'></path></svg></p>");
  page.layout();
  for (auto [id, bgra] : {std::pair{"link", "255,0,0,255"}, std::pair{"own", "0,255,0,255"}}) {
    qb_box_media *m = page.media(id);
    ASSERT_NE(nullptr, m) << id;
    ASSERT_NE(nullptr, m->image_entry) << id;
    EXPECT_EQ(bgra, pixel(m->image_entry, 2, 2)) << id;
  }
}

TEST(InlineSvgImage, KeyFollowsTheElementsState)
{
  SvgPage page;
  page.layout();
  std::string first = page.key("painted");
  qb_image_entry *entry = page.media("painted")->image_entry;
  EXPECT_NE(first, page.key("sized"));
  page.layout();
  EXPECT_EQ(first, page.key("painted")) << "unchanged: the cached image is taken";
  EXPECT_EQ(entry, page.media("painted")->image_entry);

  qb_element_set_attr(page.f.element("rect"), "fill", "#00f");
  page.layout();
  std::string second = page.key("painted");
  EXPECT_NE(first, second) << "a change below the svg gives a new key";
  ASSERT_NE(nullptr, page.media("painted")->image_entry);
  EXPECT_NE(entry, page.media("painted")->image_entry);
  EXPECT_EQ("255,0,0,255", pixel(page.media("painted")->image_entry, 2, 2));

  // The page's definitions are gathered again once the document changed.
  qb_element_set_attr(page.f.element("rect"), "fill", "url(#red)");
  for (qb_node *stop = qb_node_find_first_element(page.f.doc, "stop"); stop; stop = stop->next_sibling)
    qb_element_set_attr(stop, "stop-color", "#0f0");
  page.layout();
  ASSERT_NE(nullptr, page.media("painted")->image_entry);
  EXPECT_EQ("0,255,0,255", pixel(page.media("painted")->image_entry, 2, 2));

  // Only the other svg's gradient changes: the image that uses it is made again.
  std::string before = page.key("painted");
  for (qb_node *stop = qb_node_find_first_element(page.f.doc, "stop"); stop; stop = stop->next_sibling)
    qb_element_set_attr(stop, "stop-color", "#00f");
  page.layout();
  EXPECT_NE(before, page.key("painted"));
  ASSERT_NE(nullptr, page.media("painted")->image_entry);
  EXPECT_EQ("255,0,0,255", pixel(page.media("painted")->image_entry, 2, 2));

  // A new element, possibly at the freed one's address, never takes its image.
  qb_node *old = page.f.element("painted");
  qb_node *body = old->parent;
  qb_node_remove(old);
  qb_node_free(old);
  qb_node *fresh = qb_node_new_element(g_strdup("svg"));
  qb_element_set_attr(fresh, "id", "painted");
  qb_node_append_child(body, fresh);
  page.f.compute_styles();
  page.layout();
  std::string third = page.key("painted");
  EXPECT_FALSE(third.empty());
  EXPECT_NE(first, third);
  EXPECT_NE(second, third);
}

// A script that changes an svg on every frame: each new state replaces the old one in
// the cache, the records the shown tree points at stay valid, and the last state draws.
TEST(InlineSvgImage, ChangedStatesDoNotPileUp)
{
  SvgPage page;
  page.layout();
  guint entries = qb_image_cache_entry_count(page.cache);
  uint64_t bytes = qb_image_cache_memory_used(page.cache);
  EXPECT_EQ(3u, entries) << "one image per svg element";
  static const char *const fills[][2] = {{"#00f", "255,0,0,255"}, {"#0f0", "0,255,0,255"}};
  for (int state = 0; state < 200; ++state) {
    qb_element_set_attr(page.f.element("rect"), "fill", fills[state % 2][0]);
    qb_box *shown = page.build();
    qb_box *old_box = qb_layout_find_box(shown, page.f.element("painted"));
    ASSERT_NE(nullptr, old_box->media->image_entry);
    EXPECT_EQ(4, old_box->media->image_entry->width) << "the shown tree's record is still valid";
    qb_box_free(shown);
    qb_image_entry *entry = page.media("painted")->image_entry;
    ASSERT_NE(nullptr, entry);
    ASSERT_TRUE(entry->loaded);
    EXPECT_EQ(entry, qb_image_cache_peek(page.cache, page.key("painted").c_str()));
    EXPECT_EQ(fills[state % 2][1], pixel(entry, 2, 2));
    ASSERT_EQ(entries, qb_image_cache_entry_count(page.cache)) << "state " << state;
    ASSERT_EQ(bytes, qb_image_cache_memory_used(page.cache)) << "state " << state;
  }
  qb_image_entry *sized = page.media("sized")->image_entry;
  ASSERT_NE(nullptr, sized);
  EXPECT_TRUE(sized->loaded) << "unchanged elements keep their image";
}

} // namespace
