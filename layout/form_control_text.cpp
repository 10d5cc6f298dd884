// Text fields and textareas: the shown value (or placeholder), password
// masking, the width filler and, when focused, the caret and selection.
#include <string.h>

#include <algorithm>
#include <string>

#include "form_controls.h"
#include "qb_form.h"

namespace qb::layout {

namespace {

constexpr const char *kBullet = "\xE2\x80\xA2";
constexpr guint64 kBulletBytes = 3;
constexpr int kTextareaFillNbsp = 40;
// NB: a page can ask for any number of rows; the empty-textarea filler stops here
// so a huge rows attribute cannot make the inline text huge.
constexpr long kMaxFillLines = 1000;

// Character counting that never reads past `len` bytes, whatever the bytes are.
guint64 utf8_chars(const char *text, guint64 len)
{
  guint64 n = 0;
  for (guint64 i = 0; i < len; i++)
    if ((guint8(text[i]) & 0xC0) != 0x80)
      n++;
  return n;
}

// Byte length of the first `chars` characters of text[0, len).
guint64 utf8_prefix_bytes(const char *text, guint64 len, guint64 chars)
{
  guint64 i = 0;
  for (guint64 seen = 0; i < len; i++) {
    if ((guint8(text[i]) & 0xC0) != 0x80 && seen++ == chars)
      break;
  }
  return i;
}

void append_repeated(GString *out, const char *piece, guint64 count)
{
  for (guint64 i = 0; i < count; i++)
    g_string_append(out, piece);
}

bool ends_with(const GString *t, size_t n, const char *suffix)
{
  size_t k = strlen(suffix);
  return n >= k && memcmp(t->str + n - k, suffix, k) == 0;
}

// Three no-break spaces keep a field apart from text before it on the line.
void append_separation(GString *t)
{
  size_t n = t->len;
  while (n > 0) {
    if (t->str[n - 1] == ' ')
      n--;
    else if (ends_with(t, n, kNbsp))
      n -= 2;
    else
      break;
  }
  if (n == 0 || t->str[n - 1] == '\n' || ends_with(t, n, kLineSep) || ends_with(t, n, "\xE2\x80\xA9"))
    return;
  append_repeated(t, kNbsp, 3);
}

// Left padding of the field as no-break spaces, one per quarter em beyond the first.
int padding_nbsp(const qb_style *s)
{
  if (!s)
    return 0;
  double fs = qb_css_length_or(s->values[QB_CSS_PROP_FONT_SIZE], 16);
  if (fs <= 0)
    fs = 16;
  double p = qb_layout_value_px(s->values[QB_CSS_PROP_PADDING_LEFT], 20 * fs, 0);
  double q = fs * 0.25;
  if (!(q > 0 && p > q))
    return 0;
  double n = (p - q) / q + 0.5;
  return n >= 12 ? 12 : int(n);
}

// No-break spaces put before the shown text so the field keeps its width.
guint64 filler_before(const qb_style *s, guint64 pad)
{
  const char *align = s && pad >= 1 ? qb_style_keyword(s, QB_CSS_PROP_TEXT_ALIGN) : nullptr;
  if (!align)
    return 0;
  if (!g_ascii_strcasecmp(align, "center") || !g_ascii_strcasecmp(align, "-webkit-center"))
    return pad / 2;
  if (!g_ascii_strcasecmp(align, "right") || !g_ascii_strcasecmp(align, "end"))
    return pad;
  return 0;
}

// What a field shows: bytes [skip, skip + bytes) of the source, or bullets.
struct Shown {
  std::string text;
  guint64 chars = 0;
  guint64 caret = 0, selection_end = 0; // relative to the start of the shown text
};

Shown shown_password(const char *source, const char *value, guint64 cs, guint64 ce, guint64 size, bool focused)
{
  Shown out;
  guint64 k = utf8_chars(source, strlen(source)), skip = 0;
  if (k > size) {
    skip = k - size;
    k = size;
  }
  for (guint64 i = 0; i < k; i++)
    out.text += kBullet;
  out.chars = k;
  if (focused && value) {
    auto place = [&](guint64 byte) {
      guint64 o = utf8_chars(value, byte);
      return kBulletBytes * std::min(o > skip ? o - skip : 0, k);
    };
    out.caret = place(cs);
    out.selection_end = place(ce);
  }
  return out;
}

// A value longer than the field shows its start, or its end while focused.
Shown shown_plain(const char *source, bool is_value, guint64 cs, guint64 ce, guint64 size, bool focused)
{
  Shown out;
  guint64 len = strlen(source), chars = utf8_chars(source, len), skip = 0, bytes = len;
  if (is_value && chars > size) {
    if (focused)
      skip = utf8_prefix_bytes(source, len, chars - size);
    else
      bytes = utf8_prefix_bytes(source, len, size);
    bytes -= skip;
    chars = size;
  }
  out.text.assign(source + skip, bytes);
  out.chars = chars;
  if (focused && is_value) {
    auto place = [&](guint64 byte) { return byte > skip ? std::min(byte - skip, bytes) : 0; };
    out.caret = place(cs);
    out.selection_end = place(ce);
  }
  return out;
}

void add_field_runs(qb_node *element, qb_inline_builder &b, guint64 field_start, guint64 text_start, guint64 text_end,
                    bool placeholder, bool focused)
{
  qb_layout_append_control_run(b.runs, focused ? QB_RUN_FIELD_FOCUSED : QB_RUN_FIELD, field_start, b.text->len, element,
                               b.styles);
  qb_box_add_control_text_runs(b.runs, style_of(b.styles, element), field_start, b.text->len, text_start, text_end,
                               placeholder, qb_element_get_attr(element, "disabled") != nullptr);
}

std::string direct_text(const qb_node *element)
{
  std::string text;
  for (const qb_node *c = element->first_child; c; c = c->next_sibling)
    if (c->kind == QB_NODE_TEXT && c->text)
      text += c->text;
  return text;
}

// An empty textarea keeps its rows (or a line of 40 spaces) so it has a size.
void append_textarea_filler(const qb_node *textarea, GString *t)
{
  bool has_rows = qb_element_get_attr(textarea, "rows") != nullptr;
  if (!has_rows && !qb_element_get_attr(textarea, "cols")) {
    append_repeated(t, kNbsp, kTextareaFillNbsp);
    return;
  }
  long lines = has_rows ? std::clamp(leading_decimal_attr(textarea, "rows"), 1L, kMaxFillLines) : 2;
  g_string_append(t, kNbsp);
  for (long i = 1; i < lines; i++) {
    g_string_append(t, kLineSep);
    g_string_append(t, kNbsp);
  }
}

} // namespace

void append_text_field(qb_node *input, const char *type, qb_inline_builder &b)
{
  const qb_layout_context &ctx = context();
  const qb_style *s = style_of(b.styles, input);
  bool focused = ctx.focused == input;
  append_separation(b.text);
  guint64 field_start = b.text->len;
  g_string_append(b.text, kNbsp);
  append_repeated(b.text, kNbsp, guint64(padding_nbsp(s)));

  const char *value = qb_element_get_attr(input, "value");
  const char *placeholder = qb_element_get_attr(input, "placeholder");
  const char *source = value && *value ? value : placeholder;
  bool is_value = source && source == value;
  bool placeholder_shown = source && !is_value && *source;
  guint64 value_len = value ? strlen(value) : 0;
  guint64 cs = std::min(ctx.caret_start, value_len), ce = std::min(ctx.caret_end, value_len);
  guint64 size = guint64(qb_parse_int(qb_element_get_attr(input, "size"), 20, 4, 80));
  Shown shown;
  if (source && *source)
    shown = type && !g_ascii_strcasecmp(type, "password") ? shown_password(source, value, cs, ce, size, focused)
                                                          : shown_plain(source, is_value, cs, ce, size, focused);

  guint64 pad = size > shown.chars ? size - shown.chars : 0;
  guint64 before = filler_before(s, pad);
  append_repeated(b.text, kNbsp, before);
  guint64 text_start = b.text->len;
  g_string_append_len(b.text, shown.text.data(), gssize(shown.text.size()));
  guint64 text_end = b.text->len;
  append_repeated(b.text, kNbsp, pad - before);
  g_string_append(b.text, kNbsp);

  add_field_runs(input, b, field_start, text_start, text_end, placeholder_shown, focused);
  if (focused)
    add_caret_runs(b.runs, text_start + shown.caret, text_start + shown.selection_end);
}

void append_textarea(qb_node *textarea, qb_inline_builder &b)
{
  const qb_layout_context &ctx = context();
  bool focused = ctx.focused == textarea;
  // The textarea's own box holds its lines, so the first starts at the left
  // edge as the others do; the closing no-break space holds a caret at the end.
  guint64 field_start = b.text->len;
  guint64 text_start = b.text->len, caret = text_start, selection_end = text_start;
  std::string content = direct_text(textarea);
  append_with_line_separators(b.text, content.data(), content.size(), ctx.caret_start, ctx.caret_end, &caret,
                              &selection_end);
  guint64 text_end = b.text->len;
  bool placeholder_shown = false;
  if (content.empty()) {
    const char *placeholder = qb_element_get_attr(textarea, "placeholder");
    if (placeholder && *placeholder && !focused) {
      guint64 unused;
      append_with_line_separators(b.text, placeholder, strlen(placeholder), 0, 0, &unused, &unused);
      placeholder_shown = true;
      text_end = b.text->len;
    } else {
      append_textarea_filler(textarea, b.text);
    }
  }
  g_string_append(b.text, kNbsp);
  add_field_runs(textarea, b, field_start, text_start, text_end, placeholder_shown, focused);
  if (focused)
    add_caret_runs(b.runs, caret, selection_end);
}

} // namespace qb::layout
