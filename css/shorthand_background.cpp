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

bool is_valid_size(const std::string &text)
{
  qb_css_value *size = qb_css_parse_value(QB_CSS_PROP_BACKGROUND_SIZE, text.c_str());
  qb_css_value_release(size);
  return size != nullptr;
}

// "none", url(), image-set() or a gradient (vendor prefixes allowed).
bool is_image_piece(const char *piece)
{
  if (ascii_equal(piece, "none"))
    return true;
  const char *open = strchr(piece, '(');
  if (!open)
    return false;
  const std::string name(piece, static_cast<size_t>(open - piece));
  const size_t gradient = sizeof "gradient" - 1;
  return is_one_of(name.c_str(), {"url", "image-set", "-webkit-image-set"}) ||
         (name.size() >= gradient && ascii_equal(name.c_str() + name.size() - gradient, "gradient"));
}

// The image text without a vendor prefix, which the image grammar does not read.
const char *unprefixed_image(const char *piece)
{
  for (const char *prefix : {"-webkit-", "-moz-", "-o-", "-ms-"})
    if (starts_with_ascii_ci(piece, prefix) && !starts_with_ascii_ci(piece, "-webkit-image-set"))
      return piece + strlen(prefix);
  return piece;
}

bool is_repeat_word(const char *piece)
{
  return is_one_of(piece, {"no-repeat", "repeat", "repeat-x", "repeat-y", "space", "round"});
}

// Two repeat words, one per axis, as the one word this engine reads.
std::string combined_repeat(const std::string &x, const std::string &y)
{
  if (y.empty() || ascii_equal(x.c_str(), y.c_str()))
    return x;
  if (ascii_equal(x.c_str(), "repeat") && ascii_equal(y.c_str(), "no-repeat"))
    return "repeat-x";
  if (ascii_equal(x.c_str(), "no-repeat") && ascii_equal(y.c_str(), "repeat"))
    return "repeat-y";
  return x;
}

// One layer of the background shorthand (CSS Backgrounds 3 § 3.10): its pieces
// sorted into image, position, size, repetition, box and colour. Any other piece, or
// a part given twice, makes the layer invalid; a colour may only stand in the last.
class layer_walk {
public:
  layer_walk(const decl_sink &out, const word_list &pieces, bool last) : out_(out), pieces_(pieces), last_(last) {}

  // False when the layer is not valid.
  bool read()
  {
    for (int i = 0; i < pieces_.size(); i++)
      if (!taken_[i] && !read_piece(i))
        return false;
    return true;
  }

  // Appends the longhands the layer sets (the colour is the caller's).
  void append() const
  {
    if (!image_.empty())
      out_.parse(QB_CSS_PROP_BACKGROUND_IMAGE, unprefixed_image(image_.c_str()));
    if (!repeat_[0].empty())
      out_.parse(QB_CSS_PROP_BACKGROUND_REPEAT, combined_repeat(repeat_[0], repeat_[1]).c_str());
    if (!size_.empty())
      out_.parse(QB_CSS_PROP_BACKGROUND_SIZE, size_.c_str());
    if (components_ > 0)
      append_position(out_, QB_CSS_PROP_BACKGROUND_POSITION_X, QB_CSS_PROP_BACKGROUND_POSITION_Y, position_[0].c_str(),
                      components_ > 1 ? position_[1].c_str() : nullptr, true);
    if (boxes_ > 0)
      out_.parse(QB_CSS_PROP_BACKGROUND_CLIP, box_[boxes_ - 1].c_str());
  }

  const std::string &color() const { return color_; }

private:
  static bool once(std::string &slot, const char *piece)
  {
    if (!slot.empty())
      return false;
    slot = piece;
    return true;
  }

  // False when the piece makes the layer invalid.
  bool read_piece(int i)
  {
    const char *piece = pieces_[i];
    if (strcmp(piece, "/") == 0)
      return take_size_after(i);
    if (is_image_piece(piece))
      return once(image_, piece);
    if (is_color(piece) || is_one_of(piece, {"currentcolor", "transparent"}))
      return last_ && once(color_, piece);
    if (const char *slash = strchr(piece, '/')) {
      if (slash > piece && !add_component(std::string(piece, slash - piece)))
        return false;
      return slash[1] ? take_size(slash + 1, i + 1) : take_size_after(i);
    }
    if (is_repeat_word(piece))
      return push(repeat_, repeats_, piece);
    if (is_one_of(piece, {"cover", "contain"}))
      return once(size_, piece);
    if (is_one_of(piece, {"border-box", "padding-box", "content-box", "text"}))
      return push(box_, boxes_, piece);
    if (is_one_of(piece, {"scroll", "fixed", "local"}))
      return once(attachment_, piece); // valid, with no property here
    if (is_one_of(piece, {"center", "left", "right", "top", "bottom"}))
      return add_component(piece);
    const int axis = components_ == 0 ? QB_CSS_PROP_BACKGROUND_POSITION_X : QB_CSS_PROP_BACKGROUND_POSITION_Y;
    qb_css_value *length = qb_css_parse_value(axis, piece);
    const bool is_length = length && length->kind == QB_CSS_VALUE_LENGTH;
    qb_css_value_release(length);
    return is_length && add_component(piece);
  }

  static bool push(std::string (&slots)[2], int &count, const char *piece)
  {
    if (count >= 2)
      return false;
    slots[count++] = piece;
    return true;
  }

  // The size is the piece after `i` (and the one after that when they pair).
  bool take_size_after(int i)
  {
    if (i + 1 >= pieces_.size())
      return false;
    taken_[i + 1] = true;
    return take_size(pieces_[i + 1], i + 2);
  }

  // The size starts with `first` and takes the piece at `next` too when the
  // pair is a valid background-size.
  bool take_size(const std::string &first, int next)
  {
    if (!size_.empty() || !is_valid_size(first))
      return false;
    size_ = first;
    if (next < pieces_.size() && !taken_[next]) {
      const std::string pair = first + " " + pieces_[next];
      if (is_valid_size(pair)) {
        size_ = pair;
        taken_[next] = true;
      }
    }
    return true;
  }

  // Up to four position words; the first two are read.
  bool add_component(const std::string &text)
  {
    if (components_ >= 4)
      return false;
    if (components_ < 2)
      position_[components_] = text;
    components_++;
    return true;
  }

  const decl_sink &out_;
  const word_list &pieces_;
  const bool last_;
  bool taken_[word_list::kMaxWords] = {};
  std::string image_, color_, size_, attachment_;
  std::string repeat_[2], box_[2], position_[2];
  int repeats_ = 0, boxes_ = 0, components_ = 0;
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

// CSS Backgrounds 3 § 3.10. Every layer (between top-level commas) must be valid;
// the first layer's image, position, size, repetition and box are kept, and the colour
// of the last.
void expand_background(const decl_sink &out, const char *value, const int *)
{
  const char *end = value + strlen(value);
  std::string color;
  bool first = true;
  for (const char *p = value;;) {
    char found;
    const char *comma = qb_css_scan_until(p, end, ",", &found);
    g_autofree char *layer_text = trimmed_copy(p, comma);
    const bool last = !found;
    word_list pieces(layer_text, word_list::kMaxWords);
    const decl_sink discard{qb_css_decl_array_new(), 0};
    layer_walk layer(first ? out : discard, pieces, last);
    bool valid = pieces.size() > 0 && layer.read();
    if (valid)
      layer.append();
    valid = valid && !discard.rejected;
    g_array_unref(discard.decls);
    if (!valid) {
      out.reject();
      return;
    }
    if (last) {
      if (!layer.color().empty())
        out.parse(QB_CSS_PROP_BACKGROUND_COLOR, layer.color().c_str());
      return;
    }
    first = false;
    p = comma + 1;
  }
}

} // namespace css_decl
