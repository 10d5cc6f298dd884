// The page input's rules over real documents: the Tab order, labels, containment,
// editing an editable host in place, the cursor over laid-out pages and the context
// menu's model.
#include "engine_test_env.h"
#include "window/input/window_input.h"

#include "qb_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A null node and a node without an id both give "(none)", so a missing tab stop shows as a
// readable mismatch in the list of ids.
std::string id_of(const qb_node *node)
{
  const char *id = node ? qb_element_get_attr(node, "id") : nullptr;
  return id ? id : "(none)";
}

// The ids Tab visits from the start, `count` times.
std::vector<std::string> tab_walk(qb_node *document, int count, bool backwards)
{
  std::vector<std::string> ids;
  qb_node *at = nullptr;
  for (int i = 0; i < count; i++) {
    // Each stop is found from the one before; the initial null asks for the first stop in the
    // chosen direction.
    at = qb_next_tab_stop(document, at, backwards);
    ids.push_back(id_of(at));
  }
  return ids;
}

// Positive indexes come first in rising order, so two (1) precedes one (2) although it stands
// later in the document. The rest follow in document order. The link without href, the disabled
// button, the index of -1, the hidden input, and the inputs under a hidden div or a disabled
// fieldset are passed over.
TEST(TabOrder, PositiveIndexesFirstThenDocumentOrder)
{
  Document page("<a id=plain>no href</a><input id=z><a id=link href=/x>x</a><input id=one tabindex=2>"
                "<button id=off disabled>b</button><input id=skip tabindex=-1><input type=hidden id=h>"
                "<div hidden><input id=invisible></div><div id=host contenteditable></div>"
                "<span id=tabbable tabindex=0>s</span><textarea id=two tabindex=1></textarea>"
                "<fieldset disabled><input id=fenced></fieldset><select id=pick></select>");
  // There are seven stops, so the eighth step shows the walk wrapping round to the first.
  std::vector<std::string> forward = {"two", "one", "z", "link", "host", "tabbable", "pick", "two"};
  EXPECT_EQ(tab_walk(page.root, 8, false), forward);
  // Going backwards from null starts at the last stop, and after two it wraps round to pick again.
  std::vector<std::string> backward = {"pick", "tabbable", "host", "link", "z", "one", "two", "pick"};
  EXPECT_EQ(tab_walk(page.root, 8, true), backward);
  // With no stop at all the search must end with null and not keep wrapping.
  Document empty("<p>nothing to focus</p>");
  EXPECT_EQ(qb_next_tab_stop(empty.root, nullptr, false), nullptr);
}

TEST(Labels, LabelableElementsAndTheFirstOneInside)
{
  // The hidden input comes first inside the label but does not count, so the nested meter is the
  // answer, ahead of the later input.
  Document page("<label id=l>text <span><input type=hidden id=h><meter id=m></meter></span><input id=i></label>"
                "<output id=o></output><div id=d></div><input type=HIDDEN id=h2>");
  auto find = [&](const char *id) { return qb_node_find_by_id(page.root, id); };
  EXPECT_TRUE(qb_element_is_labelable(find("m")));
  EXPECT_TRUE(qb_element_is_labelable(find("o")));
  EXPECT_TRUE(qb_element_is_labelable(find("i")));
  // The type is matched without regard to case: HIDDEN rules the input out just as hidden does.
  EXPECT_FALSE(qb_element_is_labelable(find("h2")));
  EXPECT_FALSE(qb_element_is_labelable(find("d")));
  EXPECT_FALSE(qb_element_is_labelable(nullptr));
  // The search is handed the label's first child, a text node, so it must go on through the
  // following siblings and down into the span.
  EXPECT_EQ(qb_first_labelable_descendant(find("l")->first_child), find("m"));
}

TEST(Containment, TheLimitedFormStops512LevelsDown)
{
  qb_node *root = qb_node_new_document();
  qb_node *deep = root;
  // 600 nested spans put the deepest one well beyond the 512 levels of the limited form.
  for (int i = 0; i < 600; i++) {
    qb_node *child = qb_node_new_element(g_strdup("span"));
    qb_node_append_child(deep, child);
    deep = child;
  }
  EXPECT_TRUE(qb_node_contains(root, deep));
  // Past its limit the limited form answers false even for a true descendant, so its false does
  // not prove that the node lies outside.
  EXPECT_FALSE(qb_node_contains_limited(root, deep));
  EXPECT_TRUE(qb_node_contains_limited(deep->parent, deep));
  EXPECT_FALSE(qb_node_contains(deep, root));
  qb_node_free(root);
}

// Edits of an editable host change its text in place: the markup stays and the
// document's indexes still find its elements.
TEST(EditableHost, EditsKeepTheMarkupAndTheIndexes)
{
  Document page("<div id=host contenteditable>Hello <b id=bold class=em>big</b> world</div>");
  // The indexes are built before any edit, so the lookups at the end show whether the edits kept
  // them usable.
  qb_doc_id_index_build(page.root);
  qb_doc_class_index_build(page.root);
  qb_doc_tag_index_build(page.root);
  qb_node *host = qb_node_find_by_id(page.root, "host");
  // The text is the three text nodes joined: "Hello " covers 0 to 6, "big" 6 to 9 and " world" 9
  // to 15. The offsets below count in this joined text.
  EXPECT_EQ(qb_editable_text(host), "Hello big world");
  // The caret is drawn in the text node that holds it, at a boundary in the one before.
  guint64 caret = 9, anchor = 2;
  // Both offsets go in relative to the host and come back relative to the returned node. Caret 9
  // is where "big" ends and " world" begins; the earlier node takes it, as 9 - 6 = 3. Anchor 2
  // lies before that node and is clamped to 0.
  const qb_node *caret_node = qb_editable_caret_text_node(host, &caret, &anchor);
  ASSERT_NE(caret_node, nullptr);
  EXPECT_STREQ(caret_node->text, "big");
  EXPECT_EQ(caret, 3u);
  EXPECT_EQ(anchor, 0u);
  // One past the boundary belongs to the next node: 10 - 9 = 1.
  caret = anchor = 10;
  EXPECT_STREQ(qb_editable_caret_text_node(host, &caret, &anchor)->text, " world");
  EXPECT_EQ(caret, 1u);
  qb_editable_replace(host, 6, 6, "very ");    // inside the first text node's end: goes into <b>
  qb_editable_replace(host, 0, 1, "J");        // a character replaced
  EXPECT_EQ(qb_editable_text(host), "Jello very big world");
  // The range 3 to 14 covers "lo " in the first text node and "very big" inside the bold element,
  // which stays in the tree with no text.
  qb_editable_replace(host, 3, 14, "");        // across two text nodes, one left empty
  EXPECT_EQ(qb_editable_text(host), "Jel world");
  char *markup = qb_node_inner_html(host);
  EXPECT_STREQ(markup, "Jel<b id=\"bold\" class=\"em\"></b> world");
  g_free(markup);
  // "Jel world" is 9 bytes long, so this is an insertion at the very end.
  qb_editable_replace(host, 9, 9, "!");
  EXPECT_EQ(qb_editable_text(host), "Jel world!");
  qb_node *bold = qb_node_find_by_id(page.root, "bold");
  ASSERT_NE(bold, nullptr);
  // The element must still be a child of the host, and the tag index must hold this same node
  // once, so edits may not rebuild the markup.
  EXPECT_EQ(bold->parent, host);
  GPtrArray *tagged = qb_doc_tag_index_lookup(page.root, "b");
  ASSERT_NE(tagged, nullptr);
  EXPECT_EQ(tagged->len, 1u);
  EXPECT_EQ(tagged->pdata[0], bold);

  Document empty("<div id=host contenteditable></div><textarea id=area>line</textarea>");
  qb_node *blank = qb_node_find_by_id(empty.root, "host");
  // The empty host has no text node to edit, so the replacement has to supply one.
  qb_editable_replace(blank, 0, 0, "new");
  EXPECT_EQ(qb_editable_text(blank), "new");
  qb_node *area = qb_node_find_by_id(empty.root, "area");
  // The same calls serve a textarea; offset 4 is the end of "line", and the newline is kept as
  // typed.
  qb_editable_replace(area, 4, 4, "\nmore");
  EXPECT_EQ(qb_editable_text(area), "line\nmore");
}

// Adds nothing to the engine's fixture except a suite name of its own.
class Cursor : public EngineTest {};

// The body is markup placed inside a body without margins; the cursor is the name expected at the
// tested point.
struct CursorCase {
  const char *body;
  const char *cursor;
};

// Each fixture puts what is tested in a 200 px block at the top left; the point
// (20, 10) lies on it.
TEST_F(Cursor, ChosenFromLinksControlsStyleAndElements)
{
  // The rows fix the precedence. A text input and an editable host show "text" and a label shows
  // "pointer", whatever their own style says. Elsewhere a link with href or a button gives
  // "pointer", and a plain element takes its own or inherited cursor, with auto and unknown names
  // falling back to "default".
  const CursorCase cases[] = {
      {"<a href=/x style='display:block;height:200px'>link</a>", "pointer"},
      {"<a style='display:block;height:200px'>no href</a>", "default"},
      {"<input style='display:block;width:200px;height:200px;cursor:grab'>", "text"},
      {"<button style='display:block;width:200px;height:200px'>b</button>", "pointer"},
      {"<div style='height:200px;cursor:grab'>g</div>", "grab"},
      {"<div style='height:200px;cursor:auto'>a</div>", "default"},
      {"<div style='height:200px;cursor:not-a-cursor'>a</div>", "default"},
      {"<div style='cursor:move'><p style='height:200px;margin:0'>inherited</p></div>", "move"},
      {"<label style='display:block;height:200px'>label</label>", "pointer"},
      {"<label style='display:block;height:200px;cursor:default'>label</label>", "pointer"},
      {"<div contenteditable style='height:200px;cursor:pointer'>edit</div>", "text"},
      {"<div style='height:200px'>plain</div>", "default"},
      // Text of an inline element: its own cursor, and the label's.
      {"<p style='margin:0;font-size:40px'><span style='cursor:grab'>grab me</span> plain</p>", "grab"},
      {"<p style='margin:0;font-size:40px'><label>label text</label></p>", "pointer"},
  };
  for (const CursorCase &c : cases) {
    // The zero margin matters: it puts the block at the page's corner, so that (20, 10) falls
    // inside it.
    LaidOutPage page(std::string("<body style='margin:0'>") + c.body, 800, 600);
    ASSERT_NE(page.root, nullptr);
    EXPECT_STREQ(qb_window_cursor_for_point(page.root, 20, 10), c.cursor) << c.body;
  }
}

// The labels and actions of a menu model, section by section ("|" between sections).
std::string menu_text(GMenuModel *model)
{
  // The model is consumed: the reference is dropped at the end, so callers pass a newly made model
  // and must not use it afterwards.
  std::string text;
  for (int s = 0; s < g_menu_model_get_n_items(model); s++) {
    // The link comes back as a new reference, or null if the item is no section; both the inner
    // loop and the release below allow for null.
    GMenuModel *section = g_menu_model_get_item_link(model, s, G_MENU_LINK_SECTION);
    for (int i = 0; section && i < g_menu_model_get_n_items(section); i++) {
      char *label = nullptr, *action = nullptr;
      // The "s" format hands out a copy to be freed here. A missing attribute leaves the pointer
      // null, which is printed as "?".
      g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
      g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
      text += std::string(label ? label : "?") + "=" + (action ? action : "?") + ";";
      g_free(label);
      g_free(action);
    }
    text += "|";
    if (section)
      g_object_unref(section);
  }
  g_object_unref(model);
  return text;
}

TEST(ContextMenu, SectionsFollowTheTargets)
{
  const std::string navigation = "Back=win.back;Forward=win.forward;Reload=win.reload;|";
  // With no targets set, only navigation and the page's URL remain; the source item needs
  // has_document.
  MenuTargets bare;
  EXPECT_EQ(menu_text(qb_context_menu_model(bare)), navigation + "Copy Page URL=win.ctx-copy-url;|");

  // Link items come before image items, and both before navigation.
  MenuTargets link_and_image;
  link_and_image.link = "/a";
  link_and_image.image = "/i.png";
  link_and_image.has_document = true;
  EXPECT_EQ(menu_text(qb_context_menu_model(link_and_image)),
            "Open Link=win.ctx-open-link;Open Link in New Tab=win.ctx-open-link-new-tab;"
            "Copy Link Address=win.ctx-copy-link;|Open Image=win.ctx-open-image;"
            "Open Image in New Tab=win.ctx-open-image-new-tab;Copy Image Address=win.ctx-copy-image-address;|" +
                navigation + "Copy Page URL=win.ctx-copy-url;View Page Source=win.ctx-view-source;|");

  MenuTargets selection;
  // The label trims the ends and turns the line break into one space, giving "two lines".
  selection.selection = "  two\nlines ";
  // Source view changes only the item's label; the action stays the same.
  selection.source_view = true;
  selection.has_document = true;
  EXPECT_EQ(menu_text(qb_context_menu_model(selection)),
            "Copy=win.ctx-copy-selection;Search the Web for \"two lines\"=win.ctx-search-selection;|" + navigation +
                "Copy Page URL=win.ctx-copy-url;Exit Source View=win.ctx-view-source;|");

  MenuTargets field;
  field.editable = true;
  EXPECT_EQ(menu_text(qb_context_menu_model(field)),
            "Cut=win.ctx-cut;Copy=win.ctx-copy-field;Paste=win.ctx-paste;Select All=win.ctx-select-all;|" +
                navigation + "Copy Page URL=win.ctx-copy-url;|");
  field.password = true; // nothing may leave a password field
  EXPECT_EQ(menu_text(qb_context_menu_model(field)),
            "Paste=win.ctx-paste;Select All=win.ctx-select-all;|" + navigation + "Copy Page URL=win.ctx-copy-url;|");

  MenuTargets media;
  // The two flags choose the wording: "Video" in the open item and "Page Address" in the copy
  // item.
  media.media = "https://video.example/watch";
  media.media_is_video = true;
  media.media_is_page = true;
  EXPECT_EQ(menu_text(qb_context_menu_model(media)),
            "Open Video in External Player=win.ctx-open-media;Copy Page Address=win.ctx-copy-media-address;|" +
                navigation + "Copy Page URL=win.ctx-copy-url;|");
}

TEST(ContextMenu, SearchLabelKeepsThirtyCharacters)
{
  std::string thirty(30, 'x');
  EXPECT_EQ(qb_search_label(thirty.c_str()), "Search the Web for \"" + thirty + "\"");
  // Thirty-one characters are cut to thirty plus an ellipsis, while exactly thirty stay whole.
  EXPECT_EQ(qb_search_label((thirty + "y").c_str()), "Search the Web for \"" + thirty + "\xE2\x80\xA6\"");
  std::string accents;
  for (int i = 0; i < 31; i++)
    accents += "\xC3\xA9";
  // Each accented letter takes two bytes, so thirty of them are 60 bytes; a limit counted in bytes
  // would cut after fifteen.
  EXPECT_EQ(qb_search_label(accents.c_str()), "Search the Web for \"" + accents.substr(0, 60) + "\xE2\x80\xA6\"");
  // A selection of nothing but white space leaves empty quotes.
  EXPECT_EQ(qb_search_label(" \t\r\n "), "Search the Web for \"\"");
}

} // namespace
