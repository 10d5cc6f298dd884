// Which URL img, picture, video and audio boxes show, srcset candidate choice,
// background and mask images, and the reusable definitions of inline svg.
#include <gtest/gtest.h>

#include <string>

#include "../../layout/media_sources.h"
#include "fixture_style.h"
#include "qb_css.h"
#include "qb_layout.h"

namespace {

using namespace qb::layout;

// Checks the choice of media URLs at two levels and the gathering of svg definitions. Tables of
// cases run the srcset functions directly on strings, then lay out small pages and read the URL
// recorded on the resulting box. URLs are compared as text through one helper that gives a null
// pointer a visible spelling, so "no URL" can stand in an expected column. The viewport is part of
// the input, because widths and media conditions decide between candidates. The last test calls
// the definition collector on a parsed document, with one set of seen ids shared by all its calls.
std::string or_null(const char *text)
{
  // Building a std::string from a null pointer is undefined, hence the substitute. An empty string
  // stays empty, so a recorded but empty URL still differs from a missing one.
  return text ? text : "(null)";
}

// Takes ownership of a GLib-allocated string: the text is copied before the original is freed, so
// a case can compare the result without leaking it. Null is fine, since g_free ignores it.
std::string take(char *text)
{
  std::string s = or_null(text);
  g_free(text);
  return s;
}

// A null sizes makes the slot as wide as the viewport; an expected "(null)" means that no
// candidate was found.
struct PickCase {
  const char *srcset, *sizes;
  double viewport;
  const char *expected;
};

TEST(SrcsetPick, WidthsDensitiesAndTies)
{
  // With sizes "(max-width: 800px) 300px, 100vw" at 700 the first condition holds, so the slot is
  // 300 and 480w is enough: a.jpg. Without sizes the slot is 700, 480w falls short and b.jpg is
  // picked.
  const PickCase cases[] = {
      {"a.jpg 480w, b.jpg 960w", nullptr, 700, "b.jpg"},  // smallest width reaching the slot
      {"a.jpg 480w, b.jpg 960w", nullptr, 1200, "b.jpg"}, // none reaches it: the largest
      {"b.jpg 960w, a.jpg 480w", nullptr, 400, "a.jpg"},
      {"a.jpg 480w, b.jpg 960w", "(max-width: 800px) 300px, 100vw", 700, "a.jpg"},
      {"a.jpg 480w, b.jpg 2x", nullptr, 1200, "a.jpg"}, // widths outrank densities
      {"a.jpg 480w,b.jpg 480w", nullptr, 300, "a.jpg"}, // ties keep the earlier
      {"a.jpg 2x, b.jpg 1x", nullptr, 700, "b.jpg"},
      {"a.jpg 0.5x, b.jpg 0.75x", nullptr, 700, "b.jpg"}, // below 1: the highest
      {"a.jpg 3x, b.jpg 1.5X", nullptr, 700, "b.jpg"},
      {"a.jpg 0x, b.jpg 2x", nullptr, 700, "a.jpg"}, // not above 0 counts as 1
      {"a.jpg -2x, b.jpg 1x", nullptr, 700, "a.jpg"},
      {"a.jpg, b.jpg 2x", nullptr, 700, "a.jpg"},      // no descriptor: 1x
      {"a.jpg big, b.jpg 2x", nullptr, 700, "a.jpg"},  // unreadable descriptor: 1x
      {"a.jpg 2q, b.jpg 2x", nullptr, 700, "a.jpg"},   // unknown unit: 1x
      {" \t,,a.jpg\t2x ,, b.jpg 3x", nullptr, 700, "a.jpg"},
      {"a.jpg,b.jpg 0.5x", nullptr, 700, "a.jpg,b.jpg"}, // a comma inside a URL is part of it
      {"data:image/gif;base64,R0lGOD 1x, real.jpg 2x", nullptr, 700, "data:image/gif;base64,R0lGOD"},
      {"data:image/gif;base64,R0lGOD, real.jpg 0.5x", nullptr, 700, "data:image/gif;base64,R0lGOD"},
      {"", nullptr, 700, "(null)"},
      {" , ,\t", nullptr, 700, "(null)"},
  };
  for (const PickCase &c : cases) {
    // Must come before the pick, which takes no width argument and reads the viewport set here.
    // The height stays 600, as no case depends on it.
    qb_css_set_viewport(c.viewport, 600);
    EXPECT_EQ(c.expected, take(qb_layout_srcset_pick(c.srcset, c.sizes))) << c.srcset << " @" << c.viewport;
  }
}

// One candidate with a width is enough for a 1, in either letter case and with blanks or commas
// behind it. The w in "new.jpg" belongs to a URL and doesn't count.
TEST(SrcsetPick, WidthDescriptorsAreTheLastCharacter)
{
  EXPECT_EQ(1, qb_layout_srcset_has_width_descriptors("a.jpg 2x, b.jpg 100w"));
  EXPECT_EQ(1, qb_layout_srcset_has_width_descriptors("a.jpg 100W \t,"));
  EXPECT_EQ(0, qb_layout_srcset_has_width_descriptors("a.jpg 2x, b.jpg"));
  EXPECT_EQ(0, qb_layout_srcset_has_width_descriptors("new.jpg"));
  EXPECT_EQ(0, qb_layout_srcset_has_width_descriptors(""));
}

struct SourceCase {
  const char *name;
  const char *html; // the element laid out is the one with id t
  double viewport;
  const char *expected;
};

// The URL the image or video box of element t records.
std::string box_source(const SourceCase &c)
{
  Fixture f(std::string("<body>") + c.html);
  f.layout(c.viewport);
  qb_box *box = qb_layout_find_box(f.root, f.element("t"));
  // Kept apart from "(null)": an img with an empty src still has a box with media, only without a
  // URL.
  if (!box || !box->media)
    return "(no box)";
  // Audio elements are read through the video kind as well: audio_src counts only when video_src
  // is null. Boxes of other kinds give image_url.
  return or_null(box->kind == QB_BOX_VIDEO ? box->media->video_src ? box->media->video_src : box->media->audio_src
                                           : box->media->image_url);
}

TEST(ImageSources, ImgPictureVideoAndAudio)
{
  // Order the img cases pin down: lazy attributes come before plain ones, and within each group a
  // srcset with widths beats the single URL, which beats a srcset with densities. An empty or
  // data: src yields to a srcset. In a picture the first usable source wins, and a data: source is
  // kept only as a last resort, when neither a later source nor the img has a URL.
  const SourceCase cases[] = {
      {"lazy src beats a data: src", "<img id=t src='data:image/gif;base64,R0lG' data-src=real.jpg>", 700, "real.jpg"},
      {"data-original", "<img id=t src=x.jpg data-original=o.jpg>", 700, "o.jpg"},
      {"empty lazy src skipped", "<img id=t data-src='' data-lazy-src=l.jpg>", 700, "l.jpg"},
      {"srcset widths 700", "<img id=t srcset='a.jpg 480w, b.jpg 960w'>", 700, "b.jpg"},
      {"srcset widths 1200", "<img id=t srcset='a.jpg 480w, b.jpg 960w'>", 1200, "b.jpg"},
      {"sizes attribute", "<img id=t sizes=400px srcset='a.jpg 480w, b.jpg 960w'>", 1200, "a.jpg"},
      {"densities", "<img id=t srcset='a.jpg 2x, b.jpg 1x'>", 700, "b.jpg"},
      {"src beats density srcset", "<img id=t src=x.jpg srcset='y.jpg 2x'>", 700, "x.jpg"},
      {"width srcset beats src", "<img id=t src=x.jpg srcset='y.jpg 500w'>", 700, "y.jpg"},
      {"srcset beats data: src", "<img id=t src='data:,x' srcset='y.jpg 2x'>", 700, "y.jpg"},
      {"srcset beats empty src", "<img id=t src='' srcset='y.jpg 2x'>", 700, "y.jpg"},
      {"empty src alone", "<img id=t src=''>", 700, "(null)"},
      {"no source at all", "<img id=t alt=x>", 700, "(null)"},
      {"lazy width srcset", "<img id=t data-src=l.jpg data-srcset='a.jpg 480w, b.jpg 960w'>", 700, "b.jpg"},
      {"lazy density srcset loses to lazy src", "<img id=t data-src=l.jpg data-srcset='a.jpg 1x'>", 700, "l.jpg"},
      {"lazy srcset alone", "<img id=t data-srcset='' data-lazy-srcset='z.jpg 1x' src=x.jpg>", 700, "z.jpg"},
      {"picture: unsupported type skipped",
       "<picture><source type=image/x-none srcset=a.xyz><source srcset=b.jpg><img id=t src=c.jpg></picture>", 700,
       "b.jpg"},
      {"picture: media not matching skipped",
       "<picture><source media='(min-width: 1000px)' srcset=wide.jpg><source srcset=narrow.jpg><img id=t></picture>",
       700, "narrow.jpg"},
      {"picture: media matching",
       "<picture><source media='(min-width: 1000px)' srcset=wide.jpg><source srcset=narrow.jpg><img id=t></picture>",
       1200, "wide.jpg"},
      {"picture: data: source loses to a later source",
       "<picture><source srcset='data:image/gif;base64,R0lG 1x'><source src=real.jpg><img id=t></picture>", 700,
       "real.jpg"},
      {"picture: data-srcset first", "<picture><source data-srcset=lazy.jpg srcset=eager.jpg><img id=t></picture>",
       700, "lazy.jpg"},
      {"picture: only a data: source, img has its own",
       "<picture><source srcset='data:,x'><img id=t src=own.jpg></picture>", 700, "own.jpg"},
      {"picture: only a data: source, img has none", "<picture><source srcset='data:,x'><img id=t></picture>", 700,
       "data:,x"},
      {"picture: no source, img source", "<picture><source type=image/x-none srcset=a><img id=t data-src=l.jpg>"
                                         "</picture>",
       700, "l.jpg"},
      {"picture without img", "<picture id=t><source srcset=p.jpg></picture>", 700, "p.jpg"},
      {"video source child", "<video id=t><source type=video/webm><source src=v.webm></video>", 700, "v.webm"},
      {"video src attribute first", "<video id=t src=own.mp4><source src=v.webm></video>", 700, "own.mp4"},
      {"audio source child", "<audio id=t controls><source src=a.ogg></audio>", 700, "a.ogg"},
  };
  for (const SourceCase &c : cases)
    EXPECT_EQ(c.expected, box_source(c)) << c.name;
}

TEST(BackgroundImages, BackgroundThenMaskOnBlocksCaptionsAndCells)
{
  Fixture f("<div id=bg style='background-image:url(bg.png)'>x</div>"
            "<div id=mask style='background-image:none; mask-image:url(m.svg)'>x</div>"
            "<div id=both style='background-image:url(b.png); mask-image:url(m.svg)'>x</div>"
            "<div id=gradient style='background-image:linear-gradient(red, blue)'>x</div>"
            "<table><caption id=cap style='background-image:url(c.png)'>c</caption>"
            "<tr id=row style='background-image:url(r.png)'><td id=cell style='background-image:url(d.png)'>d</td>"
            "</tr></table>");
  f.layout(800);
  // Gives "(none)" when the element has no box or its box has no media, and "(null)" when there is
  // media without a background URL.
  auto background = [&](const char *id) {
    qb_box *box = f.box(id);
    return box && box->media ? or_null(box->media->background_url) : "(none)";
  };
  EXPECT_EQ("bg.png", background("bg"));
  // A mask image is recorded in the same field as a background, but only if there is no background
  // image: "both" keeps b.png.
  EXPECT_EQ("m.svg", background("mask"));
  EXPECT_EQ("b.png", background("both"));
  EXPECT_EQ("(none)", background("gradient"));
  EXPECT_EQ("c.png", background("cap"));
  EXPECT_EQ("(none)", background("row"));
  EXPECT_EQ("d.png", background("cell"));
}

TEST(SvgDefs, DefinitionsOfTheWholeDocumentOncePerId)
{
  // The id g appears in two svg elements to test duplicates, and the pattern sits inside a plain g
  // element to show that the search goes below the top level of an svg.
  Fixture f("<svg><defs><linearGradient id=g><stop offset=0 stop-color=red></stop></linearGradient>"
            "<symbol id=s><circle r=1 id=inner-def-not-searched></circle></symbol>"
            "<clipPath><rect></rect></clipPath></defs></svg>"
            "<div><svg><linearGradient id=g></linearGradient><mask id=m></mask>"
            "<g><pattern id=p></pattern></g></svg></div>");
  GString *out = g_string_new(nullptr);
  // The table frees its keys with g_free, so each id put into it must be a heap copy of its own.
  GHashTable *seen = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  qb_layout_svg_collect_defs(f.doc, out, seen, 0);
  // A copy, so the checks below don't depend on the buffer that is emptied later.
  std::string text(out->str);
  EXPECT_NE(std::string::npos, text.find("<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\">"));
  // First and last position agree only if the id occurs once; the check above has already ruled
  // out that both are npos.
  EXPECT_EQ(text.find("id=\"g\""), text.rfind("id=\"g\"")) << "the second g is left out: " << text;
  EXPECT_NE(std::string::npos, text.find("<symbol id=\"s\">"));
  EXPECT_NE(std::string::npos, text.find("<mask id=\"m\">"));
  EXPECT_NE(std::string::npos, text.find("<pattern id=\"p\">"));
  EXPECT_EQ(std::string::npos, text.find("clipPath")) << "a definition without id";
  // The four are g, s, m and p. The circle's id inside the symbol isn't recorded, nor is the
  // clipPath, which has none.
  EXPECT_EQ(4u, g_hash_table_size(seen));
  // Only the text is cleared. The seen ids stay, so a second pass over the same document adds
  // nothing.
  g_string_truncate(out, 0);
  qb_layout_svg_collect_defs(f.doc, out, seen, 0);
  EXPECT_EQ(0u, out->len) << "every id already seen";
  qb_layout_svg_collect_defs(f.doc, out, seen, 512);
  qb_layout_svg_collect_defs(nullptr, out, seen, 0);
  EXPECT_EQ(0u, out->len);
  g_hash_table_destroy(seen);
  g_string_free(out, TRUE);
}

} // namespace
