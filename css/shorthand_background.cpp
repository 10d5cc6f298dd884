// background, background-position and object-position.
#include <cstring>
#include <string>

#include "declaration_internal.h"
#include "qb_css_values.h"

namespace css_decl {

namespace {

bool is_vertical_keyword(const char *piece)
{
  return is_one_of(piece, {"top", "bottom"});
}

// Splits a one- or two-component position into x and y and appends both.
// With `vertical_first_swaps`, "top left" is read as y then x.
void append_position(const decl_sink &out, int x_id, int y_id, const char *a, const char *b, bool vertical_first_swaps)
{
  const char *x = a, *y = "center";
  if (!b) {
    if (is_vertical_keyword(a)) {
      x = "center";
      y = a;
    }
  } else if (vertical_first_swaps && is_vertical_keyword(a) && is_one_of(b, {"left", "right"})) {
    x = b;
    y = a;
  } else {
    y = b;
  }
  out.parse(x_id, x);
  out.parse(y_id, y);
}

void expand_position(const decl_sink &out, const char *value, int x_id, int y_id, bool vertical_first_swaps)
{
  word_list pieces(value, 4);
  if (pieces.size() == 0)
    return;
  append_position(out, x_id, y_id, pieces[0], pieces.size() > 1 ? pieces[1] : nullptr, vertical_first_swaps);
}

const char *find_ascii_ci(const char *haystack, const char *needle)
{
  const size_t length = strlen(needle);
  for (const char *p = haystack; *p; p++)
    if (g_ascii_strncasecmp(p, needle, length) == 0)
      return p;
  return nullptr;
}

constexpr const char *kGradientNames[] = {"linear-gradient", "radial-gradient", "conic-gradient"};

// The first gradient function of the value, from its name (with a
// "repeating-" prefix) to its own closing parenthesis; NULL when the value
// names no gradient.
char *first_gradient(const char *value)
{
  const char *first = nullptr;
  for (const char *name : kGradientNames) {
    const char *found = find_ascii_ci(value, name);
    if (found && (!first || found < first))
      first = found;
  }
  if (!first)
    return nullptr;
  const char *end = value + strlen(value);
  const char *open = strchr(first, '(');
  if (!open)
    return trimmed_copy(value, end);
  const char *start = first;
  constexpr size_t kRepeating = sizeof "repeating-" - 1;
  if (static_cast<size_t>(first - value) >= kRepeating &&
      g_ascii_strncasecmp(first - kRepeating, "repeating-", kRepeating) == 0)
    start -= kRepeating;
  char found;
  const char *close = qb_css_scan_until(open + 1, end, ")", &found);
  return g_strndup(start, (found ? close + 1 : end) - start);
}

// The text after the last comma outside parentheses, trimmed; NULL without one.
char *after_last_comma(const char *value)
{
  const char *end = value + strlen(value);
  const char *last = nullptr;
  char found;
  for (const char *p = qb_css_scan_until(value, end, ",", &found); found;
       p = qb_css_scan_until(p + 1, end, ",", &found))
    last = p;
  return last ? trimmed_copy(last + 1, end) : nullptr;
}

void append_image_layer(const decl_sink &out, const char *value)
{
  if (g_autofree char *gradient = first_gradient(value)) {
    out.append(QB_CSS_PROP_BACKGROUND_IMAGE, qb_css_parse_gradient(gradient));
    g_autofree char *tail = after_last_comma(value);
    if (tail && is_color(tail))
      out.parse(QB_CSS_PROP_BACKGROUND_COLOR, tail);
    return;
  }
  if (const char *url = find_ascii_ci(value, "url(")) {
    qb_css_value *image = qb_css_parse_value(QB_CSS_PROP_BACKGROUND_IMAGE, url);
    if (image && image->kind == QB_CSS_VALUE_URL)
      out.append(QB_CSS_PROP_BACKGROUND_IMAGE, image);
    else
      qb_css_value_release(image);
  }
}

bool is_valid_size(const std::string &text)
{
  qb_css_value *size = qb_css_parse_value(QB_CSS_PROP_BACKGROUND_SIZE, text.c_str());
  qb_css_value_release(size);
  return size != nullptr;
}

bool is_image_piece(const char *piece)
{
  return starts_with_ascii_ci(piece, "url(") || starts_with_ascii_ci(piece, "linear-gradient(") ||
         starts_with_ascii_ci(piece, "radial-gradient(") || starts_with_ascii_ci(piece, "conic-gradient(");
}

// Position, size and repetition pieces of the background shorthand.
class layer_walk {
public:
  layer_walk(const decl_sink &out, const word_list &pieces) : out_(out), pieces_(pieces) {}

  void run()
  {
    for (int i = 0; i < pieces_.size(); i++) {
      if (taken_[i] || is_image_piece(pieces_[i]))
        continue;
      if (!read_piece(i))
        break;
    }
    if (!size_.empty())
      out_.parse(QB_CSS_PROP_BACKGROUND_SIZE, size_.c_str());
    if (components_ > 0)
      append_position(out_, QB_CSS_PROP_BACKGROUND_POSITION_X, QB_CSS_PROP_BACKGROUND_POSITION_Y, position_[0].c_str(),
                      components_ > 1 ? position_[1].c_str() : nullptr, true);
  }

private:
  // False ends the walk.
  bool read_piece(int i)
  {
    const char *piece = pieces_[i];
    if (strcmp(piece, "/") == 0) {
      if (i + 1 >= pieces_.size())
        return false;
      taken_[i + 1] = true;
      take_size(pieces_[i + 1], i + 2);
      return true;
    }
    if (const char *slash = strchr(piece, '/')) {
      if (slash > piece)
        add_component(std::string(piece, slash - piece));
      if (slash[1])
        take_size(slash + 1, i + 1);
      return true;
    }
    if (is_one_of(piece, {"no-repeat", "repeat", "repeat-x", "repeat-y", "space", "round"})) {
      out_.parse(QB_CSS_PROP_BACKGROUND_REPEAT, piece);
    } else if (is_one_of(piece, {"cover", "contain"})) {
      out_.parse(QB_CSS_PROP_BACKGROUND_SIZE, piece);
    } else if (is_one_of(piece, {"center", "left", "right", "top", "bottom"})) {
      add_component(piece);
    } else {
      const int axis = components_ == 0 ? QB_CSS_PROP_BACKGROUND_POSITION_X : QB_CSS_PROP_BACKGROUND_POSITION_Y;
      qb_css_value *length = qb_css_parse_value(axis, piece);
      if (length && length->kind == QB_CSS_VALUE_LENGTH)
        add_component(piece);
      qb_css_value_release(length);
    }
    return true;
  }

  // The size starts with `first` and takes the piece at `next` too when the
  // pair is a valid background-size.
  void take_size(const std::string &first, int next)
  {
    size_ = first;
    if (next < pieces_.size() && !taken_[next]) {
      const std::string pair = first + " " + pieces_[next];
      if (is_valid_size(pair)) {
        size_ = pair;
        taken_[next] = true;
      }
    }
  }

  void add_component(const std::string &text)
  {
    if (components_ < 2)
      position_[components_++] = text;
  }

  const decl_sink &out_;
  const word_list &pieces_;
  bool taken_[word_list::kMaxWords] = {};
  std::string size_;
  std::string position_[2];
  int components_ = 0;
};

} // namespace

void expand_background_position(const decl_sink &out, const char *value, const int *)
{
  expand_position(out, value, QB_CSS_PROP_BACKGROUND_POSITION_X, QB_CSS_PROP_BACKGROUND_POSITION_Y, false);
}

void expand_object_position(const decl_sink &out, const char *value, const int *)
{
  expand_position(out, value, QB_CSS_PROP_OBJECT_POSITION_X, QB_CSS_PROP_OBJECT_POSITION_Y, true);
}

// CSS Backgrounds 3 § 3.10, one layer, read leniently.
void expand_background(const decl_sink &out, const char *value, const int *)
{
  append_image_layer(out, value);
  word_list pieces(value, word_list::kMaxWords);
  for (int i = 0; i < pieces.size(); i++) {
    if (is_color(pieces[i]) || is_one_of(pieces[i], {"currentcolor", "transparent"})) {
      out.parse(QB_CSS_PROP_BACKGROUND_COLOR, pieces[i]);
      break;
    }
  }
  layer_walk(out, pieces).run();
}

} // namespace css_decl
