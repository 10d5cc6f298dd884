// Transitions through the page engine: a style change seen by a relayout starts them,
// paint draws the runtime's values at a given time, and the second style pass of a
// container-query page starts nothing.
#include "engine_test_env.h"

#include "qb_anim.h"
#include "qb_engine.h"
#include "qb_paint.h"

#include <cairo.h>

namespace {

// A page laid out again and again with one animation runtime.
class AnimatedPage {
public:
  explicit AnimatedPage(const std::string &html) : page_(html, "", 200, 200) { layout(); }
  ~AnimatedPage()
  {
    qb_paint_set_anim(nullptr);
    qb_anim_free(anim_);
  }
  void layout() { page_.layout(anim_, nullptr); }
  qb_node *node(const char *id) { return page_.node(id); }
  qb_anim *anim() { return anim_; }

  // The colour of pixels of the page painted with the animated values at `ms` after
  // every transition's start: 0xRRGGBB each.
  std::vector<uint32_t> pixels_at(int ms, const std::vector<std::pair<int, int>> &points)
  {
    qb_anim_rebase(anim_, 0);
    qb_anim_tick(anim_, gint64(ms) * 1000);
    qb_paint_set_anim(anim_);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 200);
    cairo_t *cr = cairo_create(surface);
    qb_paint(cr, page_.box_root(), nullptr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<uint32_t> out;
    for (auto [x, y] : points)
      out.push_back(reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(surface) +
                                                 y * cairo_image_surface_get_stride(surface))[x] &
                    0xFFFFFF);
    cairo_surface_destroy(surface);
    return out;
  }

private:
  RelaidPage page_;
  qb_anim *anim_ = qb_anim_new();
};

const char *kTransitions = R"(<style>
body { margin: 0; background: #fff }
div { position: absolute; left: 0; width: 20px; height: 20px; background: #000 }
#fade { top: 0; transition: opacity 1s linear }
#fade.off { opacity: 0 }
#move { top: 40px; transition: transform 1s linear; transform: translate(0, 0) }
#move.on { transform: translate(100px, 0) }
</style><div id=fade></div><div id=move></div>)";

TEST(EngineAnim, OpacityAndTransformTransitionsArePaintedAtTheirTime)
{
  AnimatedPage page(kTransitions);
  qb_element_set_attr(page.node("fade"), "class", "off");
  qb_element_set_attr(page.node("move"), "class", "on");
  page.layout();
  ASSERT_TRUE(qb_anim_running(page.anim()));
  struct {
    int ms;
    uint32_t fade, move_start, move_at_quarter, move_end;
  } cases[] = {
      {0, 0x000000, 0x000000, 0xFFFFFF, 0xFFFFFF},
      {250, 0x404040, 0xFFFFFF, 0x000000, 0xFFFFFF},
      {1000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000},
  };
  for (const auto &c : cases) {
    std::vector<uint32_t> got = page.pixels_at(c.ms, {{10, 10}, {5, 50}, {30, 50}, {110, 50}});
    auto near = [](uint32_t a, uint32_t b) {
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3)
          return false;
      return true;
    };
    EXPECT_TRUE(near(got[0], c.fade)) << c.ms << " ms: fade " << std::hex << got[0];
    EXPECT_TRUE(near(got[1], c.move_start)) << c.ms << " ms: move at its start " << std::hex << got[1];
    EXPECT_TRUE(near(got[2], c.move_at_quarter)) << c.ms << " ms: move a quarter along " << std::hex << got[2];
    EXPECT_TRUE(near(got[3], c.move_end)) << c.ms << " ms: move at its end " << std::hex << got[3];
  }
}

// The first pass of a container-query page styles without container sizes; only the
// second pass is seen, so relayouts of an unchanged page start no transition.
TEST(EngineAnim, ContainerPassStartsNoTransition)
{
  AnimatedPage page(R"(<style>
#box { container-type: inline-size; width: 150px }
#in { transition: opacity 1s, transform 1s; transform: translate(0, 0) }
@container (min-width: 100px) { #in { opacity: 0.5; transform: translate(10px, 0) } }
</style><div id=box><p id=in>x</p></div>)");
  page.layout();
  page.layout();
  EXPECT_FALSE(qb_anim_running(page.anim()));
  double opacity;
  EXPECT_FALSE(qb_anim_get_opacity(page.anim(), page.node("in"), &opacity));
}

// What the headless driver does with the styles of a page as loaded.
TEST(EngineAnim, KeyframesAndObservationOfACascade)
{
  Document doc("<style>@keyframes k { from { opacity: 0.2 } to { opacity: 0.2 } } p { animation: k 1s }</style>"
               "<p id=p>x</p>");
  GHashTable *cache = qb_engine_sheet_cache_new();
  qb_anim *anim = qb_anim_new();
  qb_engine_load_keyframes(anim, doc.root, nullptr, cache);
  GHashTable *styles = qb_engine_compute_cascade(doc.root, nullptr, cache, nullptr);
  qb_engine_anim_observe(anim, styles, 0);
  qb_anim_tick(anim, 500000);
  double opacity = 0;
  EXPECT_TRUE(qb_anim_get_opacity(anim, qb_node_find_by_id(doc.root, "p"), &opacity));
  EXPECT_NEAR(opacity, 0.2, 1e-9);
  g_hash_table_destroy(styles);
  g_hash_table_destroy(cache);
  qb_anim_free(anim);
}

} // namespace
