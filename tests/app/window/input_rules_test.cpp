// The page input's rules that need no display: DOM key names, editing steps over
// UTF-8 values, maxlength, number steps, scrolling keys, the find label, zoom steps,
// GET URLs and accept patterns.
#include "window/input/window_input_rules.h"

#include <gtest/gtest.h>

namespace {

// One GDK keyval with the three values scripts see for it: the key's meaning, its place on the
// keyboard and the legacy number.
struct KeyCase {
  guint keyval;
  const char *key;
  const char *code;
  int key_code;
};

TEST(KeyNames, KeyCodeAndKeyCodeOfKeyvals)
{
  // Case changes the key but not the code or number, as q and Q show. The keypad's 4 and Left
  // share the code Numpad4 yet differ in number, 100 against 37. Left and right modifiers are told
  // apart by the code alone. A character without a known number, such as e acute, gives 0.
  const KeyCase cases[] = {
      {GDK_KEY_q, "q", "KeyQ", 81},
      {GDK_KEY_Q, "Q", "KeyQ", 81},
      {GDK_KEY_7, "7", "Digit7", 55},
      {GDK_KEY_exclam, "!", "exclam", 49},
      {GDK_KEY_parenright, ")", "parenright", 48},
      {GDK_KEY_plus, "+", "Equal", 187},
      {GDK_KEY_question, "?", "Slash", 191},
      {GDK_KEY_space, " ", "Space", 32},
      {GDK_KEY_eacute, "\xC3\xA9", "eacute", 0},
      {GDK_KEY_Return, "Enter", "Enter", 13},
      {GDK_KEY_KP_Enter, "Enter", "NumpadEnter", 13},
      {GDK_KEY_BackSpace, "Backspace", "Backspace", 8},
      {GDK_KEY_Delete, "Delete", "Delete", 46},
      {GDK_KEY_Tab, "Tab", "Tab", 9},
      {GDK_KEY_ISO_Left_Tab, "Tab", "Tab", 9},
      {GDK_KEY_Left, "ArrowLeft", "ArrowLeft", 37},
      {GDK_KEY_Page_Down, "PageDown", "PageDown", 34},
      {GDK_KEY_KP_4, "4", "Numpad4", 100},
      {GDK_KEY_KP_Left, "ArrowLeft", "Numpad4", 37},
      {GDK_KEY_KP_Decimal, ".", "NumpadDecimal", 110},
      {GDK_KEY_F12, "F12", "F12", 123},
      {GDK_KEY_Shift_R, "Shift", "ShiftRight", 16},
      {GDK_KEY_Control_L, "Control", "ControlLeft", 17},
      {GDK_KEY_Alt_L, "Alt", "AltLeft", 18},
      {GDK_KEY_Super_L, "Meta", "MetaLeft", 91},
      {GDK_KEY_Caps_Lock, "CapsLock", "CapsLock", 20},
      {GDK_KEY_Menu, "ContextMenu", "ContextMenu", 93},
      {GDK_KEY_Escape, "Escape", "Escape", 27},
  };
  for (const KeyCase &c : cases) {
    // Starts at -1 so that an expected 0 shows the function really wrote it.
    int key_code = -1;
    EXPECT_EQ(qb_key_dom_key(c.keyval), c.key) << c.code;
    EXPECT_EQ(qb_key_dom_code(c.keyval, &key_code), c.code) << c.key;
    EXPECT_EQ(key_code, c.key_code) << c.code;
  }
}

// Offsets are in bytes. The start and end columns count only in rows that remove text, the
// caret_after and anchor_after columns only in the others.
struct StepCase {
  const char *value;
  size_t caret, anchor;
  EditKey key;
  bool shift;
  size_t caret_after, anchor_after;
  bool remove;
  size_t start, end;
};

TEST(EditSteps, CaretMovesAndDeletionsOverUtf8)
{
  // Three bytes: the letter a at 0 and the accented one from 1 to 3, so offset 2 is never a valid
  // stop.
  const char *two_byte = "a\xC3\xA9"; // a, e acute
  // The boundaries are 0, 3, 4 and 8. The literal is split before b because b is a hex digit and
  // would otherwise be read as part of the escape.
  const char *mixed = "\xE2\x82\xAC" "b\xF0\x9F\x98\x80"; // euro sign, b, an emoji
  // Shift moves the caret and leaves the anchor. Without it, Left and Right on a selection only
  // collapse it: from caret 1 and anchor 3, Left gives 1 and Right gives 3. A deletion with a
  // selection removes exactly that, whichever end the caret is at.
  const StepCase cases[] = {
      {two_byte, 3, 3, EditKey::BackSpace, false, 3, 3, true, 1, 3},
      {two_byte, 0, 0, EditKey::BackSpace, false, 0, 0, false, 0, 0},
      {two_byte, 1, 1, EditKey::Delete, false, 1, 1, true, 1, 3},
      {two_byte, 3, 3, EditKey::Delete, false, 3, 3, false, 0, 0},
      {"abc", 3, 1, EditKey::Delete, false, 3, 1, true, 1, 3},
      {"abc", 3, 3, EditKey::Left, true, 2, 3, false, 0, 0},
      {"abc", 2, 3, EditKey::Left, true, 1, 3, false, 0, 0},
      {"abc", 1, 3, EditKey::Left, false, 1, 1, false, 0, 0},
      {"abc", 1, 3, EditKey::Right, false, 3, 3, false, 0, 0},
      {"abc", 3, 1, EditKey::Right, true, 3, 1, false, 0, 0},
      {mixed, 0, 0, EditKey::Right, false, 3, 3, false, 0, 0},
      {mixed, 4, 4, EditKey::Right, true, 8, 4, false, 0, 0},
      {mixed, 8, 8, EditKey::Left, false, 4, 4, false, 0, 0},
      {mixed, 8, 8, EditKey::BackSpace, false, 8, 8, true, 4, 8},
      {mixed, 4, 4, EditKey::Home, true, 0, 4, false, 0, 0},
      {mixed, 4, 4, EditKey::End, false, 8, 8, false, 0, 0},
      {mixed, 4, 4, EditKey::SelectAll, false, 8, 0, false, 0, 0},
      {mixed, 4, 4, EditKey::ToStart, false, 0, 0, false, 0, 0},
      {"abc", 9, 9, EditKey::Left, false, 2, 2, false, 0, 0}, // offsets past the end are clamped
  };
  for (const StepCase &c : cases) {
    // The step updates both offsets through pointers, so it works on copies and the table keeps
    // its starting values for the trace.
    size_t caret = c.caret, anchor = c.anchor;
    EditStep step = qb_edit_key_step(c.value, &caret, &anchor, c.key, c.shift);
    SCOPED_TRACE(::testing::Message() << c.value << " caret " << c.caret << " anchor " << c.anchor << " key "
                                      << static_cast<int>(c.key));
    EXPECT_EQ(step.remove, c.remove);
    if (c.remove) {
      EXPECT_EQ(step.start, c.start);
      EXPECT_EQ(step.end, c.end);
    } else {
      EXPECT_EQ(caret, c.caret_after);
      EXPECT_EQ(anchor, c.anchor_after);
    }
  }
}

TEST(EditSteps, MaxLengthCutsByCharacters)
{
  // The result is how many bytes of the inserted text fit, though the limit counts characters: two
  // of three are used, so one more fits.
  EXPECT_EQ(qb_edit_fit("ab", 2, 2, "xyz", 3), 1);
  // A full value gives -1, meaning nothing of the text fits.
  EXPECT_EQ(qb_edit_fit("abc", 3, 3, "x", 3), -1);
  // Three characters less the replaced one leave room for one accented letter, which is 2 bytes.
  EXPECT_EQ(qb_edit_fit("abc", 1, 2, "\xC3\xA9\xC3\xA9", 3), 2); // replacing one character makes room for one
  EXPECT_EQ(qb_edit_fit("\xC3\xA9", 1, 1, "\xC3\xA9\xC3\xA9", 3), 4); // offsets inside a character
  EXPECT_EQ(qb_edit_fit("abc", 3, 3, "xyz", -1), 3);
  // Inserting nothing gives 0 and not -1, even when the value is already over its limit.
  EXPECT_EQ(qb_edit_fit("abcd", 4, 4, "", 3), 0);
  // A limit that does not parse, or is negative, is no limit.
  EXPECT_EQ(qb_edit_max_length(nullptr), -1);
  EXPECT_EQ(qb_edit_max_length("abc"), -1);
  EXPECT_EQ(qb_edit_max_length("-2"), -1);
  EXPECT_EQ(qb_edit_max_length(" 4"), 4);
  // Zero is a real limit, unlike -1, which means none.
  EXPECT_EQ(qb_edit_max_length("0"), 0);
}

// A null stands for an attribute that is absent; direction is 1 for up and -1 for down.
struct NumberCase {
  const char *value, *step, *min, *max;
  int direction;
  const char *result;
};

TEST(EditSteps, NumberStepsWriteTheCLocale)
{
  // 7 + 2.5 = 9.5 is held to the maximum of 8. An empty or unreadable value counts as 0, and a
  // negative or unreadable step as 1. The sum of 0.1 and 0.2 is not exactly 0.3 in binary, so the
  // written result has to be rounded.
  const NumberCase cases[] = {
      {"7", "2.5", nullptr, "8", 1, "8"},
      {"", nullptr, nullptr, nullptr, -1, "-1"},
      {"2", "0.5", nullptr, nullptr, 1, "2.5"},
      {"0.1", "0.2", nullptr, nullptr, 1, "0.3"},
      {"abc", nullptr, nullptr, nullptr, 1, "1"},
      {"5", "-1", nullptr, nullptr, 1, "6"},
      {"5", "nope", nullptr, nullptr, -1, "4"},
      {"1", nullptr, "3", nullptr, 1, "3"},
      {"1", nullptr, "4", "2", 1, "2"}, // min first, then max
      {"1e3", "1", nullptr, nullptr, 1, "1001"},
  };
  for (const NumberCase &c : cases)
    EXPECT_EQ(qb_number_step(c.value, c.step, c.min, c.max, c.direction), c.result) << c.value;
}

// The target is compared only in rows that scroll.
struct ScrollCase {
  guint keyval;
  GdkModifierType state;
  double value;
  bool scrolls;
  double target;
};

TEST(ScrollKeys, TargetsWithinThePage)
{
  // A page of 2000 px shown 500 px at a time, stepped by 40.
  const auto shift = GDK_SHIFT_MASK, control = GDK_CONTROL_MASK, none = GdkModifierType(0);
  // The furthest position is 2000 - 500 = 1500. A page step is 450, so space goes from 100 to 550,
  // and Page Down from 1400 stops at 1500. An arrow moves three steps of 40. A key that would not
  // move the page returns false, as Page Down does at 1500.
  const ScrollCase cases[] = {
      {GDK_KEY_space, none, 100, true, 550},   {GDK_KEY_space, shift, 600, true, 150},
      {GDK_KEY_Page_Down, none, 1400, true, 1500}, {GDK_KEY_Page_Down, none, 1500, false, 0},
      {GDK_KEY_Page_Up, none, 0, false, 0},     {GDK_KEY_Down, none, 0, true, 120},
      {GDK_KEY_Down, control, 0, false, 0},     {GDK_KEY_Up, none, 100, true, 0},
      {GDK_KEY_Home, none, 700, true, 0},       {GDK_KEY_End, none, 0, true, 1500},
      {GDK_KEY_Left, none, 100, false, 0},
  };
  for (const ScrollCase &c : cases) {
    double target = -1;
    EXPECT_EQ(qb_scroll_key_target(c.keyval, c.state, c.value, 0, 2000, 500, 40, &target), c.scrolls) << c.keyval;
    if (c.scrolls) {
      EXPECT_DOUBLE_EQ(target, c.target) << c.keyval;
    }
  }
  double target = 0;
  EXPECT_TRUE(qb_scroll_key_target(GDK_KEY_Down, GdkModifierType(0), 0, 0, 2000, 500, 0, &target));
  EXPECT_DOUBLE_EQ(target, 120); // no step increment: 40
}

TEST(ViewRules, FindLabelAndZoomSteps)
{
  // A second argument of 0 means no current match, so the label gives the total instead of a
  // position.
  EXPECT_EQ(qb_find_label(5, 0), "5 matches");
  EXPECT_EQ(qb_find_label(1, 0), "1 match");
  EXPECT_EQ(qb_find_label(5, 2), "2 of 5");
  EXPECT_EQ(qb_find_label(0, 0), "No matches");
  EXPECT_DOUBLE_EQ(qb_zoom_step(4.9, 1), 5.0);
  // The change is not a fixed amount: this step down moves by 0.02 only, the step up from 1.0 by
  // 0.1.
  EXPECT_DOUBLE_EQ(qb_zoom_step(0.42, -1), 0.4);
  EXPECT_DOUBLE_EQ(qb_zoom_step(1.0, 1), 1.1);
}

TEST(FormRules, GetUrlsAndAcceptPatterns)
{
  // The fragment is dropped, and data joins an existing query with "&" or starts one with "?".
  // Empty data adds neither.
  EXPECT_EQ(qb_form_get_url("http://h/p?x=1#frag", "a=b"), "http://h/p?x=1&a=b");
  EXPECT_EQ(qb_form_get_url("http://h/p#frag", "a=b&c=d"), "http://h/p?a=b&c=d");
  EXPECT_EQ(qb_form_get_url("http://h/p#frag", ""), "http://h/p");
  EXPECT_EQ(qb_form_get_url("http://h/p", ""), "http://h/p");
  // Entries are trimmed first. An extension gains a leading "*", a type with a slash is marked as
  // mime, and "foo" and the empty entries are left out, so two remain of five.
  std::vector<FilePattern> patterns = qb_accept_patterns(" .png , image/* ,foo,, ");
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_FALSE(patterns[0].mime);
  EXPECT_EQ(patterns[0].pattern, "*.png");
  EXPECT_TRUE(patterns[1].mime);
  EXPECT_EQ(patterns[1].pattern, "image/*");
  EXPECT_TRUE(qb_accept_patterns(nullptr).empty());
}

} // namespace
