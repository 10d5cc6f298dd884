// Editing steps over a control's value: caret moves by UTF-8 characters, deletion
// ranges, what an insertion may put in (number characters, the maxlength cut) and
// number stepping. Offsets are bytes and always fall
// on character boundaries.
#include "input_rules.h"

#include "qb_dom.h"
#include "qb_form.h"

#include <algorithm>
#include <cmath>

namespace {

bool is_continuation(char c)
{
  return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// An attribute's number in the C locale; the fallback when it is empty or not finite.
double attribute_number(const char *text, double fallback)
{
  double number = text && *text ? g_ascii_strtod(text, nullptr) : fallback;
  return std::isfinite(number) ? number : fallback;
}

// Moves the caret; the anchor follows it unless the selection is being extended.
void move_caret(size_t *caret, size_t *anchor, size_t to, bool extend)
{
  *caret = to;
  if (!extend)
    *anchor = to;
}

EditStep removal(size_t start, size_t end)
{
  EditStep step;
  step.remove = start < end;
  step.start = start;
  step.end = end;
  return step;
}

} // namespace

size_t qb_utf8_prev(std::string_view text, size_t offset)
{
  offset = std::min(offset, text.size());
  if (offset == 0)
    return 0;
  offset--;
  while (offset > 0 && is_continuation(text[offset]))
    offset--;
  return offset;
}

size_t qb_utf8_next(std::string_view text, size_t offset)
{
  if (offset >= text.size())
    return text.size();
  offset++;
  while (offset < text.size() && is_continuation(text[offset]))
    offset++;
  return offset;
}

size_t qb_utf8_count(std::string_view text)
{
  size_t count = 0;
  for (char c : text)
    count += !is_continuation(c);
  return count;
}

EditStep qb_edit_key_step(std::string_view value, size_t *caret, size_t *anchor, EditKey key, bool shift)
{
  size_t length = value.size();
  *caret = std::min(*caret, length);
  *anchor = std::min(*anchor, length);
  size_t lo = std::min(*caret, *anchor), hi = std::max(*caret, *anchor);
  bool range = lo < hi;
  switch (key) {
  case EditKey::BackSpace:
    return range ? removal(lo, hi) : removal(qb_utf8_prev(value, *caret), *caret);
  case EditKey::Delete:
    return range ? removal(lo, hi) : removal(*caret, qb_utf8_next(value, *caret));
  case EditKey::SelectAll:
    *anchor = 0;
    *caret = length;
    break;
  case EditKey::Home:
  case EditKey::ToStart:
    move_caret(caret, anchor, 0, shift);
    break;
  case EditKey::End:
  case EditKey::ToEnd:
    move_caret(caret, anchor, length, shift);
    break;
  case EditKey::Left:
    move_caret(caret, anchor, shift || !range ? qb_utf8_prev(value, *caret) : lo, shift);
    break;
  case EditKey::Right:
    move_caret(caret, anchor, shift || !range ? qb_utf8_next(value, *caret) : hi, shift);
    break;
  }
  return {};
}

long qb_edit_max_length(const char *attribute)
{
  long limit = attribute ? qb_parse_int(attribute, -1, G_MININT32, G_MAXINT32) : -1;
  return limit < 0 ? -1 : limit;
}

long qb_edit_fit(std::string_view value, size_t start, size_t end, std::string_view text, long limit)
{
  if (limit < 0 || text.empty())
    return static_cast<long>(text.size());
  end = std::min(end, value.size());
  start = std::min(start, end);
  long kept = static_cast<long>(qb_utf8_count(value.substr(0, start)) + qb_utf8_count(value.substr(end)));
  long room = limit - kept;
  if (static_cast<long>(qb_utf8_count(text)) <= std::max(room, 0L))
    return static_cast<long>(text.size());
  if (room < 1)
    return -1;
  size_t bytes = 0;
  for (long i = 0; i < room; i++)
    bytes = qb_utf8_next(text, bytes);
  return static_cast<long>(bytes);
}

std::string qb_number_step(const char *value, const char *step, const char *min, const char *max, int direction)
{
  double by = attribute_number(step, 1);
  if (!(by > 0))
    by = 1;
  double number = attribute_number(value, 0) + (direction < 0 ? -by : by);
  if (min && *min)
    number = std::max(number, attribute_number(min, number));
  if (max && *max)
    number = std::min(number, attribute_number(max, number));
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(text, sizeof text, "%g", number);
  return text;
}

long qb_edit_accepted_length(const qb_node *element, std::string_view value, size_t start, size_t end,
                             std::string *text)
{
  if (text->empty())
    return 0;
  if (qb_node_is_numeric_input(element)) {
    size_t length = 0;
    char *filtered = qb_numeric_filter_insert(text->data(), text->size(), &length);
    text->assign(filtered ? filtered : "", filtered ? length : 0);
    g_free(filtered);
    if (text->empty())
      return -1;
  }
  if (!qb_form_control_length_limits_apply(element))
    return static_cast<long>(text->size());
  return qb_edit_fit(value, start, end, *text, qb_edit_max_length(qb_element_get_attr(element, "maxlength")));
}

size_t qb_number_field_step(qb_node *field, int direction)
{
  std::string value = qb_number_step(qb_node_editable_value(field), qb_element_get_attr(field, "step"),
                                     qb_element_get_attr(field, "min"), qb_element_get_attr(field, "max"), direction);
  qb_node_set_editable_value(field, value.c_str());
  return value.size();
}

int qb_edit_is_multi_line(const qb_node *element)
{
  return qb_node_is_element_named(element, "textarea") || qb_node_is_contenteditable_host(element);
}
