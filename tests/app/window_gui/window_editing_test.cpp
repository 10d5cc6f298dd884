// Editing the focused control of a real tab in this process: text from the input
// method takes the place of the selection, maxlength and number steps, nothing leaves
// a password field, the page writes the clipboard only right after a press, and an
// editable host keeps its markup when it takes the focus. Keys, moves of the focus and
// ticks redraw only the lines they change when nothing else can.
#include "window_fixture.h"
#include "window/input/window_input.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class Editing : public InProcessWindow {
protected:
  void SetUp() override
  {
    open_window("org.quillembrook.EditingTest");
    tab_ = qb_window_new(window_);
    ASSERT_NE(tab_, nullptr);
  }
  void TearDown() override { close_window(); }
  // The tab shows `html` in place of what it showed, and `id` takes the focus (caret
  // at the end of its value).
  qb_node *focus(const std::string &html, const char *id)
  {
    qb_window_set_focus(tab_, nullptr);
    qb_window_reset_document(tab_);
    tab_->dom = qb_html_parse(html.c_str(), static_cast<gssize>(html.size()));
    qb_node *element = qb_node_find_by_id(tab_->dom, id);
    qb_window_set_focus(tab_, element);
    return element;
  }
  // The tab lays out `html` (as loaded) with `id` focused.
  qb_node *lay_out_focused(const std::string &html, const char *id)
  {
    qb_window_set_focus(tab_, nullptr);
    qb_window_reset_document(tab_);
    tab_->doc_bytes = g_strdup(html.c_str());
    tab_->doc_len = html.size();
    tab_->content_type = g_strdup("text/html");
    qb_window_ensure_layout(tab_, 800);
    qb_node *element = tab_->dom ? qb_node_find_by_id(tab_->dom, id) : nullptr;
    qb_window_set_focus(tab_, element);
    qb_window_ensure_layout(tab_, 800);
    return element;
  }
  std::string box_dump()
  {
    GString *dump = qb_box_dump(tab_->box_root);
    std::string text = dump ? dump->str : "";
    if (dump)
      g_string_free(dump, TRUE);
    return text;
  }
  // After an action that should (`kept`) or should not have laid the page out again:
  // whether the tree stayed, and that it is what a whole layout makes.
  void expect_laid_out_in_place(const char *name, const qb_box *root, bool kept)
  {
    EXPECT_EQ(tab_->box_root == root && !tab_->needs_relayout, kept) << name;
    qb_window_ensure_layout(tab_, 800);
    std::string after = box_dump();
    tab_->needs_relayout = 1;
    qb_window_ensure_layout(tab_, 800);
    EXPECT_EQ(after, box_dump()) << name;
  }
  std::string value(qb_node *element) { return qb_editable_text(element); }
  std::string clipboard_text()
  {
    GdkContentProvider *content = gdk_clipboard_get_content(gtk_widget_get_clipboard(tab_->drawing_area));
    GValue text = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);
    std::string result = content && gdk_content_provider_get_value(content, &text, nullptr) && g_value_get_string(&text)
                             ? g_value_get_string(&text)
                             : "";
    g_value_unset(&text);
    return result;
  }
  qb_window *tab_ = nullptr;
};

TEST_F(Editing, CommittedTextTakesThePlaceOfTheSelection)
{
  qb_node *field = focus("<input id=f value='hello world'>", "f");
  ASSERT_EQ(tab_->focused, field);
  EXPECT_EQ(tab_->caret_start, 11u);
  tab_->caret_end = 6; // "world" selected, the caret at its end
  qb_window_commit_text(tab_, "th\xC3\xA9re");
  EXPECT_EQ(value(field), "hello th\xC3\xA9re");
  EXPECT_EQ(tab_->caret_start, 12u); // after the inserted bytes
  EXPECT_EQ(tab_->caret_end, 12u);
}

TEST_F(Editing, MaxLengthKeepsWhatFits)
{
  qb_node *field = focus("<input id=f value=ab maxlength=3>", "f");
  qb_window_commit_text(tab_, "xyz");
  EXPECT_EQ(value(field), "abx");
  qb_window_commit_text(tab_, "q");
  EXPECT_EQ(value(field), "abx");
  qb_node *loose = focus("<input id=g value=ab maxlength=-1>", "g");
  qb_window_commit_text(tab_, "cdef");
  EXPECT_EQ(value(loose), "abcdef");
}

TEST_F(Editing, NumberFieldsStepAndTakeOnlyNumbers)
{
  qb_node *field = focus("<input id=n type=number value=7 step=2.5 max=8>", "n");
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_Up, GdkModifierType(0)), 1);
  EXPECT_EQ(value(field), "8");
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_Down, GdkModifierType(0)), 1);
  EXPECT_EQ(value(field), "5.5");
  qb_window_commit_text(tab_, "x1");
  EXPECT_EQ(value(field), "5.51");
  qb_node *text = focus("<input id=t value=7>", "t");
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_Up, GdkModifierType(0)), 0); // the page's key
  EXPECT_EQ(value(text), "7");
}

TEST_F(Editing, NothingIsCopiedOrCutFromAPasswordField)
{
  qb_window_copy_text(tab_, "before");
  qb_node *secret = focus("<input id=p type=password value=hunter2>", "p");
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_a, GDK_CONTROL_MASK), 1);
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_c, GDK_CONTROL_MASK), 1);
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_x, GDK_CONTROL_MASK), 1);
  EXPECT_EQ(clipboard_text(), "before");
  EXPECT_EQ(value(secret), "hunter2");
  qb_node *plain = focus("<input id=q value=words>", "q");
  qb_window_edit_key(tab_, GDK_KEY_Left, GdkModifierType(GDK_SHIFT_MASK));
  qb_window_edit_key(tab_, GDK_KEY_Left, GdkModifierType(GDK_SHIFT_MASK));
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_x, GDK_CONTROL_MASK), 1);
  EXPECT_EQ(clipboard_text(), "ds");
  EXPECT_EQ(value(plain), "wor");
}

// A script may shorten the value under the selection: a selection that now lies past
// the end copies nothing.
TEST_F(Editing, CopyAfterTheValueShrankUnderTheSelection)
{
  qb_node *field = focus("<input id=q value=abcdefgh>", "q");
  qb_window_edit_key(tab_, GDK_KEY_Left, GdkModifierType(GDK_SHIFT_MASK));
  qb_window_edit_key(tab_, GDK_KEY_Left, GdkModifierType(GDK_SHIFT_MASK));
  qb_element_set_attr(field, "value", "xy");
  qb_window_copy_text(tab_, "kept");
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_c, GDK_CONTROL_MASK), 1);
  EXPECT_EQ(clipboard_text(), "kept");
}

TEST_F(Editing, ThePageWritesTheClipboardOnlyRightAfterAPress)
{
  qb_window_copy_text(tab_, "mine");
  EXPECT_EQ(qb_window_page_clipboard_write(tab_, "page"), 0);
  EXPECT_EQ(clipboard_text(), "mine");
  qb_window_note_user_gesture(tab_);
  EXPECT_EQ(qb_window_page_clipboard_write(tab_, "page"), 1);
  EXPECT_EQ(clipboard_text(), "page");
}

TEST_F(Editing, AnEditableHostKeepsItsMarkup)
{
  qb_node *host = focus("<div id=h contenteditable>one <i id=i>two</i></div>", "h");
  ASSERT_EQ(tab_->focused, host);
  EXPECT_EQ(tab_->caret_start, 7u);
  qb_window_commit_text(tab_, "!");
  char *markup = qb_node_inner_html(host);
  EXPECT_STREQ(markup, "one <i id=\"i\">two!</i>");
  g_free(markup);
  // Return breaks the line in a host; Backspace takes the break back.
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_Return, GdkModifierType(0)), 1);
  EXPECT_EQ(value(host), "one two!\n");
  EXPECT_EQ(qb_window_edit_key(tab_, GDK_KEY_BackSpace, GdkModifierType(0)), 1);
  EXPECT_EQ(value(host), "one two!");
  qb_window_set_focus(tab_, nullptr);
  EXPECT_EQ(tab_->focused, nullptr);
  EXPECT_NE(qb_node_find_by_id(host, "i"), nullptr);
}

// A key in a text field lays out only the field's text, in its place, when nothing else
// can change: the tree is kept and is what a whole layout makes, boxes in the field's line
// (an image, a button) included. Edits that change what the page's styles select by (an
// empty value, validity) and a textarea's new line lay the page out again.
TEST_F(Editing, AKeyLaysOutOnlyTheFieldWhenNothingElseCanChange)
{
  struct Case {
    const char *name, *html;
    std::function<void(qb_window *)> key;
    bool kept;
  };
  auto type = [](const char *text) { return [text](qb_window *tab) { qb_window_commit_text(tab, text); }; };
  auto press = [](guint key) { return [key](qb_window *tab) { qb_window_edit_key(tab, key, GdkModifierType(0)); }; };
  const Case cases[] = {
      {"in a line of text", "<p>Find <input id=f value=ab> here, <b>now</b>.</p><p>After</p>", type("c"), true},
      {"in a block of its own", "<input id=f value=ab style='display:block;width:300px'><p>After</p>", type("c"), true},
      {"a caret move", "<p>Find <input id=f value=ab> here</p>", press(GDK_KEY_Left), true},
      {"a deletion", "<p>Find <input id=f value=ab> here</p>", press(GDK_KEY_BackSpace), true},
      {"in a textarea", "<p>Note <textarea id=f rows=3>one\ntwo</textarea> end</p>", type("s"), true},
      {"a new line in a textarea", "<textarea id=f rows=3>one</textarea>", press(GDK_KEY_Return), false},
      {"emptied", "<style>input:placeholder-shown{width:300px}</style><p><input id=f value=a placeholder=Name></p>",
       press(GDK_KEY_BackSpace), false},
      {"made invalid", "<style>form:invalid{color:red}</style><form><input id=f value=a pattern='a+'></form>",
       type("b"), false},
      {"made invalid, read in :not()",
       "<style>p:not(:is(:valid)){color:red}</style><p><input id=f value=a pattern='a+'>", type("b"), false},
      {"emptied, no style reads it", "<p><input id=f value=a placeholder=Name></p>", press(GDK_KEY_BackSpace), true},
      {"made invalid, no style reads it", "<form><input id=f value=a pattern='a+'></form>", type("b"), true},
      {"beside an image", "<p><img width=20 height=20> <input id=f value=ab></p>", type("c"), true},
      {"beside a button", "<p><input id=f value=ab> <button>Search</button> <b>x</b></p>", type("c"), true},
  };
  for (const Case &c : cases) {
    qb_node *field = lay_out_focused(c.html, "f");
    ASSERT_NE(field, nullptr) << c.name;
    qb_box *root = tab_->box_root;
    ASSERT_NE(root, nullptr) << c.name;
    c.key(tab_);
    expect_laid_out_in_place(c.name, root, c.kept);
  }
}

// A click from one text field to another, or away from one, draws the two fields again
// in place when no style selects them by their focus; a style that does, and a control
// that is no text field, lay the page out again.
TEST_F(Editing, TheFocusMovesBetweenFieldsWithoutALayout)
{
  struct Case {
    const char *name, *html, *from, *to;
    bool kept;
  };
  const char *fields = "<p>Name <input id=a value=x> and <textarea id=b>y</textarea> <button id=c>Go</button></p>";
  const Case cases[] = {
      {"into a field", "", nullptr, "a", true},
      {"to another field", "", "a", "b", true},
      {"away from a field", "", "b", nullptr, true},
      {"styles for links only", "<style>a:focus{outline:2px solid red}</style>", "a", "b", true},
      {"to a button", "", "a", "c", false},
      {"the field's own focus styled", "<style>input:focus{width:400px}</style>", nullptr, "a", false},
      {"styled through :not()", "<style>input:not(:focus){width:50px}</style>", "b", "a", false},
      {"an ancestor's focus-within", "<style>p:focus-within{color:red}</style>", nullptr, "a", false},
      {"a sibling of the focus", "<style>:focus + textarea{color:red}</style>", nullptr, "a", false},
      {"a sibling, deep in :is()", "<style>textarea:is(:is(:focus ~ *)){color:red}</style>", nullptr, "a", false},
  };
  for (const Case &c : cases) {
    lay_out_focused(std::string(c.html) + fields, c.from ? c.from : "none");
    qb_box *root = tab_->box_root;
    ASSERT_NE(root, nullptr) << c.name;
    qb_node *to = c.to ? qb_node_find_by_id(tab_->dom, c.to) : nullptr;
    qb_window_set_focus(tab_, to);
    ASSERT_EQ(tab_->focused, to) << c.name;
    expect_laid_out_in_place(c.name, root, c.kept);
  }
}

// A tick redraws the lines of the boxes it changed (the other buttons of a radio group
// too) when no style selects a box by its state; a style that does lays the page out.
TEST_F(Editing, TicksAreDrawnInTheirLinesWithoutALayout)
{
  struct Case {
    const char *name, *html, *tick;
    bool kept;
  };
  const char *boxes = "<p>Pick <input type=checkbox id=c> one <input type=radio name=r id=r1 checked> <b>or</b></p>"
                      "<p><input type=radio name=r id=r2> two <button>Go</button></p>";
  const Case cases[] = {
      {"a checkbox", "", "c", true},
      {"a radio button in another line than the checked one", "", "r2", true},
      {"styled by :checked", "<style>:checked{width:40px;height:40px}</style>", "c", false},
      {"styled by the attribute", "<style>p:has([checked]){color:red}</style>", "r2", false},
  };
  for (const Case &c : cases) {
    lay_out_focused(std::string(c.html) + boxes, "none");
    qb_box *root = tab_->box_root;
    ASSERT_NE(root, nullptr) << c.name;
    qb_window_toggle_check(tab_, qb_node_find_by_id(tab_->dom, c.tick));
    expect_laid_out_in_place(c.name, root, c.kept);
  }
}

TEST_F(Editing, DisabledControlsTakeNoFocus)
{
  focus("<input id=d disabled value=x>", "d");
  EXPECT_EQ(tab_->focused, nullptr);
  qb_node *field = focus("<input id=f value=x>", "f");
  qb_element_set_attr(field, "disabled", "");
  qb_window_commit_text(tab_, "y");
  EXPECT_EQ(tab_->focused, nullptr); // dropped at the next use
  EXPECT_EQ(value(field), "x");
}

} // namespace
