// The text and box-tree dumps and the output-name helper of the page engine.
#include "engine_test_env.h"
#include "qb_engine.h"

#include <string>

namespace {

// A hand-made box tree: exact positions and texts for the dumps.
struct BoxTree {
  // The image boxes point at elements of this document. The destructor body frees the box tree
  // before members are destroyed, so those elements outlive every box that refers to them.
  Document nodes{"<img id=with-alt alt=logo><img id=without-alt><img id=bare alt=''>"};
  qb_box *root = qb_box_alloc(QB_BOX_BLOCK);
  ~BoxTree() { qb_box_free(root); }
  // Hangs the new box under its parent, so freeing the root is the only release a test needs.
  // Without a text, g_strdup(nullptr) leaves the field null.
  qb_box *add(qb_box *parent, qb_box_kind kind, const char *text = nullptr)
  {
    qb_box *box = qb_box_alloc(kind);
    box->text = g_strdup(text);
    qb_box_append_child(parent, box);
    return box;
  }
  // With a null url the box gets no media record at all, which is how a test reaches the plain
  // "[image]" line.
  qb_box *add_image(qb_box *parent, const char *id, const char *url)
  {
    qb_box *box = add(parent, QB_BOX_IMAGE);
    box->node = qb_node_find_by_id(nodes.root, id);
    if (url) {
      box->media = g_new0(qb_box_media, 1);
      box->media->image_url = g_strdup(url);
    }
    return box;
  }
};

// The length-based copy is taken before the GString and its buffer are freed. A null root gives an
// empty string.
std::string dump_text(qb_box *root)
{
  GString *out = g_string_new(nullptr);
  qb_engine_dump_text(root, out);
  std::string text(out->str, out->len);
  g_string_free(out, TRUE);
  return text;
}

TEST(EngineDumps, TextHasRunsAndImages)
{
  BoxTree tree;
  qb_box *block = tree.add(tree.root, QB_BOX_BLOCK, "block text is not a run");
  tree.add(block, QB_BOX_INLINE, "first line");
  // An empty run adds no line to the expected text, not even a blank one.
  tree.add(block, QB_BOX_INLINE, "");
  // These three images walk the fallback order: alt text first, then the image URL, then the bare
  // "[image]" for an empty alt without a URL.
  tree.add_image(block, "with-alt", "http://x.test/a.png");
  tree.add_image(block, "without-alt", "http://x.test/b.png");
  tree.add_image(block, "bare", nullptr);
  tree.add(block, QB_BOX_IMAGE); // no node: nothing
  tree.add(tree.root, QB_BOX_INLINE, "after");
  // The buffer starts with content to show that the dump appends to it instead of replacing it.
  GString *out = g_string_new("before\n");
  qb_engine_dump_text(tree.root, out);
  EXPECT_STREQ(out->str, "before\nfirst line\n[image: logo]\n[image: http://x.test/b.png]\n[image]\nafter\n");
  g_string_free(out, TRUE);
}

TEST(EngineDumps, LayoutLines)
{
  BoxTree tree;
  // Fractions show the rounding to whole pixels: 800.4 prints as 800, 99.5 as 100, and 16.2 below
  // as 16.
  tree.root->width = 800.4;
  tree.root->height = 99.5;
  tree.root->node = tree.nodes.root->first_child; // <html>
  qb_box *line = tree.add(tree.root, QB_BOX_INLINE, "0123456789012345678901234567890123456789");
  line->x = 8;
  line->y = 16.2;
  // One byte over the limit: 41 bytes are cut to 40 and gain an ellipsis, while the 40-byte text
  // above prints whole.
  tree.add(line, QB_BOX_INLINE, "0123456789012345678901234567890123456789X");
  // A 40-byte cut inside a line separator ends before it.
  tree.add(line, QB_BOX_INLINE, "012345678901234567890123456789012345678\xE2\x80\xA8x");
  tree.add_image(tree.root, "with-alt", "http://x.test/a.png");
  GString *out = g_string_new(nullptr);
  // The 1 is the root's indent in spaces; each level below adds two, giving 1, 3 and 5 in the
  // expected lines.
  qb_engine_dump_layout(tree.root, 1, out);
  EXPECT_STREQ(out->str, " block @(0,0) 800x100 <html>\n"
                         "   inline @(8,16) 0x0 text=\"0123456789012345678901234567890123456789\"\n"
                         "     inline @(0,0) 0x0 text=\"0123456789012345678901234567890123456789\xE2\x80\xA6\"\n"
                         "     inline @(0,0) 0x0 text=\"012345678901234567890123456789012345678\xE2\x80\xA6\"\n"
                         "   image @(0,0) 0x0 <img> img=http://x.test/a.png\n");
  g_string_free(out, TRUE);
}

TEST(EngineDumps, RealLayoutDumps)
{
  LaidOutPage page("<p>Hello <b>there</b></p><p>and <img alt='a picture'></p>", 400);
  std::string text = dump_text(page.root);
  EXPECT_NE(text.find("Hello"), std::string::npos) << text;
  EXPECT_NE(text.find("[image: a picture]\n"), std::string::npos) << text;
  GString *out = g_string_new(nullptr);
  qb_engine_dump_layout(page.root, 0, out);
  // rfind with position 0 is a prefix test; the height is left open because it depends on the laid
  // out text.
  EXPECT_EQ(std::string(out->str).rfind("block @(0,0) 400x", 0), 0u) << out->str;
  g_string_free(out, TRUE);
}

// Line breaks inside a text (a br, the line feeds a pre keeps) are written as line feeds.
TEST(EngineDumps, TextWritesLineBreaksAsLineFeeds)
{
  LaidOutPage page("<p>one<br>two</p><pre>three\nfour</pre>", 400);
  EXPECT_EQ(dump_text(page.root), "one\ntwo\nthree\nfour\n");
}

// A text cut where a float ends is one paragraph in the dump.
TEST(EngineDumps, TextCutBelowAFloatIsOneParagraph)
{
  // Lines beside the float have 200 of the 300 pixels and those below it the full width.
  LaidOutPage page("<div style='width:300px'><div style='float:left;width:100px;height:20px'></div>"
                   "one two three four five six seven eight nine ten eleven twelve</div><p>after</p>",
                   400);
  EXPECT_EQ(dump_text(page.root), "one two three four five six seven eight nine ten eleven twelve\nafter\n");
}

TEST(EngineDumps, NothingToDump)
{
  EXPECT_EQ(dump_text(nullptr), "");
  GString *out = g_string_new(nullptr);
  qb_engine_dump_layout(nullptr, 0, out);
  EXPECT_EQ(out->len, 0u);
  g_string_free(out, TRUE);
}

TEST(EngineDumps, SuffixBeforeExtension)
{
  // Only a dot in the last path component starts an extension, with either slash as separator:
  // "out.d/shot" gets the suffix at its end, and "a.tar.gz" splits at its last dot.
  struct Case {
    const char *path;
    const char *expected;
  } cases[] = {
      {"shot.png", "shot-initial.png"},
      {"out/shot", "out/shot-initial"},
      {"out.d/shot", "out.d/shot-initial"},
      {"out\\shot", "out\\shot-initial"},
      {"out.d\\shot.pdf", "out.d\\shot-initial.pdf"},
      {"a.tar.gz", "a.tar-initial.gz"},
      {".png", "-initial.png"},
      {"dir/", "dir/-initial"},
      {"", "-initial"},
  };
  for (const Case &c : cases) {
    char *result = qb_engine_suffix_before_ext(c.path, "-initial");
    EXPECT_STREQ(result, c.expected) << c.path;
    g_free(result);
  }
  // A null path gives null, unlike the empty path above, which yields just the suffix.
  EXPECT_EQ(qb_engine_suffix_before_ext(nullptr, "-initial"), nullptr);
}

} // namespace
