// The DOM names of keys: "key" from the keyval's character or name, "code" and
// "keyCode" from the physical key the keyval stands for. A shifted character reports
// its unshifted key's code ("plus" gives "Equal"); the shifted digits of the row
// above the letters keep their own names as code and the digit's keyCode.
#include "window_input_rules.h"

#include <gdk/gdk.h>

#include <cstring>

namespace {

// Turns a GDK keyval into the two strings and the number a DOM keyboard event carries, with two
// constant tables and no changing state, so the lookups may run in either order. For "key", a
// printable character is preferred to the GDK name, and a row of the rename table overrides both.
// For "code" and "keyCode", the computed ranges come first, then the code table, then the bare GDK
// name with 0. The answers are found separately and may differ: KP_Enter has the key "Enter" but
// the code "NumpadEnter".
struct KeyRename {
  // Matched whole and case-sensitively against the GDK name, which has no GDK_KEY_ prefix.
  const char *name;
  const char *key;
};

// Keyval names whose DOM "key" is spelt differently. Pages test these names (a dialog
// keeping the focus within it waits for "Tab" with Shift, a game for "Shift"): the
// modifiers, locks and the keypad's second functions have the names of the keys they
// stand for.
constexpr KeyRename kKeyRenames[] = {
    {"Up", "ArrowUp"},
    {"Down", "ArrowDown"},
    {"Left", "ArrowLeft"},
    {"Right", "ArrowRight"},
    {"Return", "Enter"},
    {"KP_Enter", "Enter"},
    {"Escape", "Escape"},
    {"BackSpace", "Backspace"},
    {"Tab", "Tab"},
    {"ISO_Left_Tab", "Tab"},
    {"Page_Up", "PageUp"},
    {"Page_Down", "PageDown"},
    {"Home", "Home"},
    {"End", "End"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"Shift_L", "Shift"},
    {"Shift_R", "Shift"},
    {"Control_L", "Control"},
    {"Control_R", "Control"},
    {"Alt_L", "Alt"},
    {"Alt_R", "Alt"},
    {"Meta_L", "Meta"},
    {"Meta_R", "Meta"},
    {"Super_L", "Meta"},
    {"Super_R", "Meta"},
    {"ISO_Level3_Shift", "AltGraph"},
    {"Caps_Lock", "CapsLock"},
    {"Num_Lock", "NumLock"},
    {"Scroll_Lock", "ScrollLock"},
    {"Menu", "ContextMenu"},
    {"Print", "PrintScreen"},
    {"KP_Up", "ArrowUp"},
    {"KP_Down", "ArrowDown"},
    {"KP_Left", "ArrowLeft"},
    {"KP_Right", "ArrowRight"},
    {"KP_Home", "Home"},
    {"KP_End", "End"},
    {"KP_Page_Up", "PageUp"},
    {"KP_Page_Down", "PageDown"},
    {"KP_Insert", "Insert"},
    {"KP_Delete", "Delete"},
    {"KP_Begin", "Clear"},
};

// Rows match one exact keyval, so both characters of a key need their own: comma and less each
// give "Comma" and 188.
struct KeyCode {
  guint keyval;
  const char *code; // NULL: the keyval's name
  int key_code;
};

// Searched from the top, the first match winning. A row for a letter, a plain or keypad digit or
// F1 to F12 would have no effect, as patterned_code answers those before the table is read. The
// shifted digits carry the ASCII value of their digit: exclam has 49, which is '1'. Keypad
// navigation keys take "code" from their place and keyCode from their function: KP_Home is
// "Numpad7" but has 36, as Home does.
constexpr KeyCode kCodes[] = {
    {GDK_KEY_space, "Space", 32},
    {GDK_KEY_quotedbl, "Quote", 222},
    {GDK_KEY_apostrophe, "Quote", 222},
    {GDK_KEY_plus, "Equal", 187},
    {GDK_KEY_equal, "Equal", 187},
    {GDK_KEY_comma, "Comma", 188},
    {GDK_KEY_less, "Comma", 188},
    {GDK_KEY_minus, "Minus", 189},
    {GDK_KEY_underscore, "Minus", 189},
    {GDK_KEY_period, "Period", 190},
    {GDK_KEY_greater, "Period", 190},
    {GDK_KEY_slash, "Slash", 191},
    {GDK_KEY_question, "Slash", 191},
    {GDK_KEY_colon, "Semicolon", 186},
    {GDK_KEY_semicolon, "Semicolon", 186},
    {GDK_KEY_bracketleft, "BracketLeft", 219},
    {GDK_KEY_braceleft, "BracketLeft", 219},
    {GDK_KEY_backslash, "Backslash", 220},
    {GDK_KEY_bar, "Backslash", 220},
    {GDK_KEY_bracketright, "BracketRight", 221},
    {GDK_KEY_braceright, "BracketRight", 221},
    {GDK_KEY_grave, "Backquote", 192},
    {GDK_KEY_asciitilde, "Backquote", 192},
    {GDK_KEY_exclam, nullptr, 49},
    {GDK_KEY_at, nullptr, 50},
    {GDK_KEY_numbersign, nullptr, 51},
    {GDK_KEY_dollar, nullptr, 52},
    {GDK_KEY_percent, nullptr, 53},
    {GDK_KEY_asciicircum, nullptr, 54},
    {GDK_KEY_ampersand, nullptr, 55},
    {GDK_KEY_asterisk, nullptr, 56},
    {GDK_KEY_parenleft, nullptr, 57},
    {GDK_KEY_parenright, nullptr, 48},
    {GDK_KEY_BackSpace, "Backspace", 8},
    {GDK_KEY_Tab, "Tab", 9},
    {GDK_KEY_ISO_Left_Tab, "Tab", 9},
    {GDK_KEY_Clear, nullptr, 12},
    {GDK_KEY_Return, "Enter", 13},
    {GDK_KEY_Pause, nullptr, 19},
    {GDK_KEY_Scroll_Lock, "ScrollLock", 145},
    {GDK_KEY_Escape, "Escape", 27},
    {GDK_KEY_Home, "Home", 36},
    {GDK_KEY_Left, "ArrowLeft", 37},
    {GDK_KEY_Up, "ArrowUp", 38},
    {GDK_KEY_Right, "ArrowRight", 39},
    {GDK_KEY_Down, "ArrowDown", 40},
    {GDK_KEY_Page_Up, "PageUp", 33},
    {GDK_KEY_Page_Down, "PageDown", 34},
    {GDK_KEY_End, "End", 35},
    {GDK_KEY_Insert, "Insert", 45},
    {GDK_KEY_Menu, "ContextMenu", 93},
    {GDK_KEY_Num_Lock, "NumLock", 144},
    {GDK_KEY_KP_Space, nullptr, 32},
    {GDK_KEY_KP_Enter, "NumpadEnter", 13},
    {GDK_KEY_KP_Home, "Numpad7", 36},
    {GDK_KEY_KP_Left, "Numpad4", 37},
    {GDK_KEY_KP_Up, "Numpad8", 38},
    {GDK_KEY_KP_Right, "Numpad6", 39},
    {GDK_KEY_KP_Down, "Numpad2", 40},
    {GDK_KEY_KP_Page_Up, "Numpad9", 33},
    {GDK_KEY_KP_Page_Down, "Numpad3", 34},
    {GDK_KEY_KP_End, "Numpad1", 35},
    {GDK_KEY_KP_Begin, "Numpad5", 12},
    {GDK_KEY_KP_Insert, "Numpad0", 45},
    {GDK_KEY_KP_Delete, "NumpadDecimal", 46},
    {GDK_KEY_KP_Decimal, "NumpadDecimal", 110},
    {GDK_KEY_KP_Multiply, "NumpadMultiply", 106},
    {GDK_KEY_KP_Add, "NumpadAdd", 107},
    {GDK_KEY_KP_Subtract, "NumpadSubtract", 109},
    {GDK_KEY_KP_Divide, "NumpadDivide", 111},
    {GDK_KEY_Shift_L, "ShiftLeft", 16},
    {GDK_KEY_Shift_R, "ShiftRight", 16},
    {GDK_KEY_Control_L, "ControlLeft", 17},
    {GDK_KEY_Control_R, "ControlRight", 17},
    {GDK_KEY_Caps_Lock, "CapsLock", 20},
    {GDK_KEY_Meta_L, "MetaLeft", 91},
    {GDK_KEY_Super_L, "MetaLeft", 91},
    {GDK_KEY_Meta_R, "MetaRight", 92},
    {GDK_KEY_Super_R, "MetaRight", 92},
    {GDK_KEY_Alt_L, "AltLeft", 18},
    {GDK_KEY_Alt_R, "AltRight", 18},
    {GDK_KEY_Delete, "Delete", 46},
};

// GDK returns NULL for a keyval it has no name for; that becomes an empty string here, because a
// std::string must not be built from NULL.
std::string keyval_name(guint keyval)
{
  const char *name = gdk_keyval_name(keyval);
  return name ? name : "";
}

// Letters, digits, keypad digits and function keys follow a pattern.
bool patterned_code(guint keyval, std::string *code, int *key_code)
{
  // The longest text written is seven characters, such as "Numpad7", plus the terminator.
  char text[16];
  // GDK's Latin letter keyvals equal their ASCII codes, which is what allows the cast to char
  // below.
  if ((keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) || (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)) {
    // Both cases report the same physical key: a (97) and A (65) give "KeyA" and 65.
    char upper = static_cast<char>(g_ascii_toupper(static_cast<char>(keyval)));
    g_snprintf(text, sizeof text, "Key%c", upper);
    *key_code = upper;
  } else if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) {
    // The keyval is again the ASCII code, so 5 gives "Digit5" and 53.
    g_snprintf(text, sizeof text, "Digit%c", static_cast<char>(keyval));
    *key_code = static_cast<int>(keyval);
  } else if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
    // Keypad digit keyvals are not ASCII, so the digit is the distance from KP_0: KP_7 gives
    // "Numpad7" and 96 + 7 = 103.
    int digit = static_cast<int>(keyval - GDK_KEY_KP_0);
    g_snprintf(text, sizeof text, "Numpad%d", digit);
    *key_code = 96 + digit;
  } else if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
    // F5 lies 4 after F1, so the number is 5 and the keyCode 116. F13 and above match no range
    // here.
    int number = static_cast<int>(keyval - GDK_KEY_F1) + 1;
    g_snprintf(text, sizeof text, "F%d", number);
    *key_code = 111 + number;
  } else {
    // Neither output has been written at this point, so the caller's own defaults stand.
    return false;
  }
  *code = text;
  return true;
}

} // namespace

std::string qb_key_dom_key(guint keyval)
{
  // Gives 0 when the keyval stands for no character.
  gunichar c = gdk_keyval_to_unicode(keyval);
  std::string key;
  // Control codes and 127 are not printable text, so such keys go by their name instead.
  if (c >= 32 && c != 127) {
    // g_unichar_to_utf8 writes at most six bytes and no terminator, so the string is assigned by
    // the returned length.
    char text[8];
    key.assign(text, static_cast<size_t>(g_unichar_to_utf8(c, text)));
  } else {
    key = keyval_name(keyval);
  }
  // The renames are tried even when a character was found, so a listed name wins over it. Up has
  // no character and becomes "ArrowUp"; a key without a row, such as F5, keeps what was chosen
  // above.
  std::string name = keyval_name(keyval);
  for (const KeyRename &rename : kKeyRenames)
    if (name == rename.name)
      return rename.key;
  return key;
}

// The key_code pointer must not be null: it is written on every call, first with 0, so an unknown
// key does not leave an old number behind.
std::string qb_key_dom_code(guint keyval, int *key_code)
{
  std::string code;
  *key_code = 0;
  if (patterned_code(keyval, &code, key_code))
    return code;
  for (const KeyCode &entry : kCodes)
    if (entry.keyval == keyval) {
      *key_code = entry.key_code;
      // A row without a code still supplies the number: exclam returns "exclam" with 49.
      return entry.code ? entry.code : keyval_name(keyval);
    }
  // A key found by neither lookup, such as F13, returns its GDK name and leaves the keyCode at 0.
  return keyval_name(keyval);
}
