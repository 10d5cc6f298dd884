#include "match_fixture.h"
#include "qb_anim.h"
#include "qb_css_values.h"
#include "qb_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr gint64 kMs = 1000; // monotonic µs per millisecond

// A document and its sheet, styled and shown to a runtime as a relayout would.
class AnimPage {
public:
  AnimPage(const char *html, const char *css) : doc_(parse_html(html)), sheet_(qb_css_stylesheet_parse(css, -1))
  {
    qb_anim_load_from_stylesheet(anim_, sheet_);
  }
  ~AnimPage()
  {
    if (styles_)
      g_hash_table_destroy(styles_);
    qb_css_stylesheet_free(sheet_);
    qb_anim_free(anim_);
  }

  // Computes the styles again and lets the runtime observe them at `ms`.
  void observe(gint64 ms)
  {
    if (styles_)
      g_hash_table_destroy(styles_);
    styles_ = qb_css_compute(doc_.get(), &sheet_, 1);
    GHashTableIter it;
    gpointer element, style;
    g_hash_table_iter_init(&it, styles_);
    while (g_hash_table_iter_next(&it, &element, &style))
      qb_anim_observe(anim_, static_cast<qb_node *>(element), static_cast<qb_style *>(style), ms * kMs);
    qb_anim_prune(anim_, styles_);
  }
  void set_class(const char *id, const char *cls) { qb_element_set_attr(node(id), "class", cls); }
  int tick(gint64 ms) { return qb_anim_tick(anim_, ms * kMs); }
  qb_node *node(const char *id) { return by_id(doc_, id); }
  // The animated opacity, or -1 when it is not animated.
  double opacity(const char *id)
  {
    double v = -1;
    return qb_anim_get_opacity(anim_, node(id), &v) ? v : -1;
  }
  qb_anim *anim() { return anim_; }

private:
  DocPtr doc_;
  qb_css_stylesheet *sheet_;
  qb_anim *anim_ = qb_anim_new();
  GHashTable *styles_ = nullptr;
};

qb_css_timing timing_of(const char *text)
{
  qb_css_value *v = qb_css_parse_transition_list((std::string("opacity 1s ") + text).c_str(), 0);
  qb_css_timing t = v->transitions.items[0].timing;
  qb_css_value_release(v);
  return t;
}

TEST(AnimEase, Curves)
{
  struct {
    const char *timing;
    double x, expected;
  } cases[] = {
      {"linear", 0.3, 0.3},
      {"ease-in", 0.5, 0.25},
      {"ease-out", 0.5, 0.75},
      {"ease-in-out", 0.25, 0.125},
      {"steps(4, jump-end)", 0.5, 0.5},
      {"steps(4, jump-start)", 0, 0.25},
      {"steps(3, jump-none)", 0.5, 0.5},
      {"steps(2, jump-both)", 0.5, 2.0 / 3},
      {"steps(0)", 0.99, 0},
      {"step-start", 0, 1},
      {"cubic-bezier(0.25, 0.1, 0.25, 1)", 0.5, 0.8024},
      {"ease", 0.5, 0.8024}, // the standard curve: fast start, slow end
      {"ease", 1.5, 1},
      {"linear", -0.5, 0},
  };
  for (const auto &c : cases) {
    qb_css_timing t = timing_of(c.timing);
    EXPECT_NEAR(qb_anim_ease(&t, c.x), c.expected, 0.002) << c.timing << " at " << c.x;
  }
}

TEST(AnimTransition, OpacityRetargetsFromWhereItIs)
{
  AnimPage page("<div id=a></div>", "#a { transition: opacity 200ms linear } .off { opacity: 0 }");
  page.observe(0);
  EXPECT_EQ(page.opacity("a"), -1); // the first observation starts nothing
  page.set_class("a", "off");
  page.observe(1000);
  EXPECT_TRUE(page.tick(1100));
  EXPECT_NEAR(page.opacity("a"), 0.5, 1e-9);
  page.set_class("a", "");
  page.observe(1100); // back toward 1 from 0.5
  page.tick(1200);
  EXPECT_NEAR(page.opacity("a"), 0.75, 1e-9);
  page.tick(1300);
  EXPECT_EQ(page.opacity("a"), -1); // ended: the computed value shows
  EXPECT_FALSE(qb_anim_running(page.anim()));
  EXPECT_FALSE(page.tick(1400));
}

// Which values a transition list animates when all four change at once.
TEST(AnimTransition, PropertiesOfTheList)
{
  const char *on = "#a.on { opacity: 0.5; transform: translate(10px, 0); color: #00f; background-color: #0f0 }"
                   "#a { transform: translate(0, 0); color: #f00; background-color: #000 }";
  struct {
    const char *transition;
    bool opacity, transform, color, background;
  } cases[] = {
      {"all 1s", true, true, true, true},
      {"color 1s", false, false, true, false},
      {"opacity 1s, background-color 1s", true, false, false, true},
      {"transform 1s, all 0s", false, true, false, false},
      {"opacity 0s", false, false, false, false},
  };
  for (const auto &c : cases) {
    std::string css = std::string(on) + " #a { transition: " + c.transition + " }";
    AnimPage page("<div id=a></div>", css.c_str());
    page.observe(0);
    page.set_class("a", "on");
    page.observe(10);
    page.tick(500);
    guint8 rgba[4];
    EXPECT_EQ(page.opacity("a") >= 0, c.opacity) << c.transition;
    EXPECT_EQ(qb_anim_get_transform(page.anim(), page.node("a")) != nullptr, c.transform) << c.transition;
    EXPECT_EQ(qb_anim_get_color(page.anim(), page.node("a"), QB_ANIM_CHANNEL_COLOR, rgba) != 0, c.color)
        << c.transition;
    EXPECT_EQ(qb_anim_get_color(page.anim(), page.node("a"), QB_ANIM_CHANNEL_BACKGROUND, rgba) != 0, c.background)
        << c.transition;
  }
}

TEST(AnimTransition, TransformAndColourMidway)
{
  AnimPage page("<div id=a></div>", "#a { transition: all 1s linear; transform: rotate(0deg) translate(0, 0);"
                                    " color: rgb(0, 0, 0) }"
                                    "#a.on { transform: rotate(90deg) translate(20px, 40px); color: rgb(200, 100, 0) }");
  page.observe(0);
  page.set_class("a", "on");
  page.observe(0);
  page.tick(250);
  const qb_css_transform_list *t = qb_anim_get_transform(page.anim(), page.node("a"));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->count, 2);
  EXPECT_NEAR(t->ops[0].n[0], 22.5, 1e-9);
  EXPECT_NEAR(t->ops[1].n[0], 5, 1e-9);
  EXPECT_NEAR(t->ops[1].n[1], 10, 1e-9);
  guint8 c[4];
  ASSERT_TRUE(qb_anim_get_color(page.anim(), page.node("a"), QB_ANIM_CHANNEL_COLOR, c));
  EXPECT_EQ(c[0], 50);
  EXPECT_EQ(c[1], 25);
  EXPECT_EQ(c[3], 255);
  // A list of another shape cannot be interpolated: the value jumps.
  page.set_class("a", "");
  page.observe(300);
  qb_element_set_attr(page.node("a"), "style", "transform: scale(2)");
  page.observe(310);
  page.tick(400);
  EXPECT_EQ(qb_anim_get_transform(page.anim(), page.node("a")), nullptr);
}

TEST(AnimTransition, SixtyFourRunAtOnce)
{
  std::string html = "<div id=box>";
  for (int i = 0; i < 70; i++)
    html += "<p id=p" + std::to_string(i) + "></p>";
  AnimPage page((html + "</div>").c_str(), "p { transition: opacity 1s linear } .off p { opacity: 0 }");
  page.observe(0);
  page.set_class("box", "off");
  page.observe(0);
  page.tick(500);
  int animated = 0;
  for (int i = 0; i < 70; i++)
    animated += page.opacity(("p" + std::to_string(i)).c_str()) >= 0;
  EXPECT_EQ(animated, QB_ANIM_MAX_RUNNING);
  page.tick(1000); // the slots come back at the end
  page.observe(1000);
  page.set_class("box", "");
  page.observe(1000);
  page.tick(1500);
  animated = 0;
  for (int i = 0; i < 70; i++)
    animated += page.opacity(("p" + std::to_string(i)).c_str()) >= 0;
  EXPECT_EQ(animated, QB_ANIM_MAX_RUNNING);
}

// Opacity runs 0 -> 1 over each forward iteration of the keyframe set.
TEST(AnimKeyframes, DirectionIterationsDelayAndFill)
{
  const char *keyframes = "@keyframes f { from { opacity: 0 } to { opacity: 1 } }";
  struct {
    const char *animation;
    std::vector<std::pair<gint64, double>> samples; // ms after the start, opacity (-1: not animated)
  } cases[] = {
      {"f 1s linear 3 alternate forwards", {{250, 0.25}, {1250, 0.75}, {2250, 0.25}, {3500, 1}, {9000, 1}}},
      {"f 1s linear 2 alternate forwards", {{1750, 0.25}, {2500, 0}}},
      {"f 1s linear 2 alternate-reverse both", {{250, 0.75}, {1250, 0.25}, {2100, 1}}},
      {"f 1s linear reverse", {{250, 0.75}, {1100, -1}}},
      {"f 1s linear 500ms backwards", {{100, 0}, {750, 0.25}, {1600, -1}}},
      {"f 1s linear 500ms", {{100, -1}, {750, 0.25}}},
      {"f 1s linear 500ms reverse both", {{100, 1}, {2000, 0}}},
      {"f 1s linear infinite", {{10250, 0.25}}},
      {"f 1s steps(2) forwards", {{400, 0}, {600, 0.5}, {1500, 1}}},
      {"missing 1s forwards", {{500, -1}, {1500, -1}}},
  };
  for (const auto &c : cases) {
    std::string css = std::string(keyframes) + " #a { animation: " + c.animation + " }";
    AnimPage page("<div id=a></div>", css.c_str());
    page.observe(0);
    for (const auto &[ms, expected] : c.samples) {
      page.tick(ms);
      EXPECT_NEAR(page.opacity("a"), expected, 1e-9) << c.animation << " at " << ms;
    }
  }
}

// A later style computation keeps an animation as it is: a running one goes on, an
// ended one is not started again; a changed name or `none` stop it.
TEST(AnimKeyframes, RelayoutsKeepTheAnimation)
{
  AnimPage page("<div id=a></div>", "@keyframes f { from { opacity: 0 } to { opacity: 1 } }"
                                    "@keyframes g { from { opacity: 0.5 } to { opacity: 0.5 } }"
                                    "#a { animation: f 1s linear forwards } #a.g { animation: g 1s }"
                                    "#a.none { animation: none }");
  page.observe(0);
  page.tick(400);
  page.observe(400);
  page.tick(500);
  EXPECT_NEAR(page.opacity("a"), 0.5, 1e-9);
  page.tick(2000);
  page.observe(2000);
  page.tick(2100);
  EXPECT_NEAR(page.opacity("a"), 1, 1e-9); // still the held end, not a new start
  page.set_class("a", "g");
  page.observe(3000);
  page.tick(3100);
  EXPECT_NEAR(page.opacity("a"), 0.5, 1e-9);
  page.set_class("a", "none");
  page.observe(3200);
  EXPECT_EQ(page.opacity("a"), -1);
  EXPECT_FALSE(qb_anim_running(page.anim()));
}

TEST(AnimKeyframes, Sampling)
{
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(
      "@keyframes k { 0% { opacity: 0 } 50% { transform: translate(10px, 0) } 100% { opacity: 1;"
      " transform: rotate(90deg); color: #ff0000 } }",
      -1);
  const auto &set = g_array_index(sheet->keyframes, qb_css_keyframes, 0);
  qb_anim_sample s;
  qb_anim_sample_keyframes(&set, 25, &s);
  EXPECT_NEAR(s.opacity, 0.25, 1e-9);
  ASSERT_TRUE(s.has_transform); // only the 50% stop is at or below 25%... none: the next one
  EXPECT_EQ(s.transform.ops[0].kind, QB_CSS_TRANSFORM_TRANSLATE);
  EXPECT_TRUE(s.has_color);
  EXPECT_FALSE(s.has_background);
  qb_anim_sample_keyframes(&set, 75, &s);
  EXPECT_EQ(s.transform.ops[0].kind, QB_CSS_TRANSFORM_TRANSLATE); // shapes differ: the earlier stop
  EXPECT_EQ(s.color[0], 255);
  qb_css_stylesheet_free(sheet);
}

TEST(AnimReducedMotion, JumpsToEndStates)
{
  AnimPage page("<div id=a></div><div id=b></div>",
                "@keyframes f { from { opacity: 0 } to { opacity: 0.3 } }"
                "#a { transition: opacity 1s } .off { opacity: 0 } #b.on { animation: f 1s forwards }");
  page.observe(0);
  page.set_class("a", "off");
  page.observe(100);
  page.tick(200);
  EXPECT_GE(page.opacity("a"), 0); // running
  qb_css_set_reduced_motion(1);
  page.observe(250);
  EXPECT_EQ(page.opacity("a"), -1); // stopped: the style's own value shows
  page.set_class("a", "");
  page.set_class("b", "on");
  page.observe(300);
  EXPECT_EQ(page.opacity("a"), -1);         // no new transition
  EXPECT_NEAR(page.opacity("b"), 0.3, 1e-9); // the animation's end, at once
  EXPECT_FALSE(qb_anim_running(page.anim()));
  qb_css_set_reduced_motion(0);
  page.observe(400); // nothing seen under reduced motion starts afterwards
  page.tick(500);
  EXPECT_EQ(page.opacity("a"), -1);
  EXPECT_NEAR(page.opacity("b"), 0.3, 1e-9);
}

// The headless pictures: a rebase plays everything from its start again.
TEST(AnimRebase, PlaysFromTheStart)
{
  AnimPage page("<div id=a></div>", "@keyframes f { from { opacity: 0 } to { opacity: 1 } }"
                                    "#a { animation: f 100ms linear }");
  page.observe(0);
  page.tick(5000); // over long ago
  EXPECT_EQ(page.opacity("a"), -1);
  qb_anim_rebase(page.anim(), 0);
  page.tick(50);
  EXPECT_NEAR(page.opacity("a"), 0.5, 1e-9);
}

TEST(AnimRuntime, PruneGivesSlotsBack)
{
  AnimPage page("<div id=a></div>", "@keyframes f { to { opacity: 1 } } #a { animation: f 1s infinite }");
  page.observe(0);
  EXPECT_TRUE(qb_anim_running(page.anim()));
  GHashTable *none = g_hash_table_new(g_direct_hash, g_direct_equal);
  qb_anim_prune(page.anim(), none);
  g_hash_table_destroy(none);
  EXPECT_FALSE(qb_anim_running(page.anim()));
  EXPECT_EQ(page.opacity("a"), -1);
}

} // namespace
