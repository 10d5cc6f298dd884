// Shared pieces of the declaration-block parser and the shorthand expanders.
#pragma once

#include <initializer_list>
#include <string_view>

#include "qb_css.h"

namespace css_decl {

// Appends declarations with one importance to a qb_css_decl array. A shorthand
// expander rejects its value (reject(), or a longhand text that does not parse) when
// it is not valid; the shorthand then leaves no declaration at all.
struct decl_sink {
  GArray *decls;
  guint32 important;
  mutable bool rejected = false;

  // Takes over the caller's reference; NULL appends nothing.
  void append(int prop, qb_css_value *value) const;
  // Parses `text` for `prop` and appends the value; an invalid text rejects.
  void parse(int prop, const char *text) const;
  void reject() const { rejected = true; }
  // Appends a keyword value holding a copy of `text`.
  void keyword(int prop, const char *text) const;
};

// The whitespace-separated pieces of a value (at most 16), owned.
class word_list {
public:
  static constexpr int kMaxWords = 16;
  word_list(const char *text, int max);
  ~word_list();
  word_list(const word_list &) = delete;
  word_list &operator=(const word_list &) = delete;

  int size() const { return count_; }
  const char *operator[](int i) const { return items_[i]; }
  char *const *data() const { return items_; }

private:
  char *items_[kMaxWords] = {};
  int count_ = 0;
};

bool ascii_equal(const char *a, const char *b);
bool is_one_of(const char *piece, std::initializer_list<const char *> words);
bool starts_with_ascii_ci(const char *text, const char *prefix);
// A colour the colour parser accepts.
bool is_color(const char *piece);

// How border-like shorthands (border, outline, column-rule) read a piece.
enum class border_part { width, style, color };
border_part classify_border_piece(const char *piece);

// Trimmed copy of [start, end) as a new GLib string.
char *trimmed_copy(const char *start, const char *end);

// Receives the declarations of a block in order.
class block_visitor {
public:
  virtual ~block_visitor() = default;
  // `name` is ASCII lower case unless it names a custom property; [start, end)
  // is the raw value, !important included.
  virtual void declaration(const char *name, const char *start, const char *end) = 0;
  // Text that is no declaration (a name without ":" or no name at all); the
  // reader skipped it.
  virtual void malformed() {}
  // An at-rule; the reader skipped it.
  virtual void at_rule() {}
};

// Reads a block up to and including its closing "}" (or to `end`).
void read_declaration_block(const char **cursor, const char *end, block_visitor &visitor);

// The box rule of four-sided shorthands: 1 to 4 texts give top, right, bottom, left.
void four_sides(const decl_sink &out, const int ids[4], char *const *texts, int count);
// A border style keyword (none, solid, ...).
bool is_border_style(const char *piece);

// Expands the shorthand `name` (ASCII lower case) into longhands; false when
// the name is no shorthand. Every longhand the shorthand covers is set: those its
// value leaves out to their initial value. An invalid value sets none of them.
bool expand_shorthand(const decl_sink &out, const char *name, const char *value);

// The shorthand families, one file each.
void expand_border_side(const decl_sink &out, const char *value, const int *ids);
void expand_border_all(const decl_sink &out, const char *value, const int *ids);
void expand_border_pair(const decl_sink &out, const char *value, const int *ids);
void expand_logical_pair(const decl_sink &out, const char *value, const int *ids);
void expand_four_sided(const decl_sink &out, const char *value, const int *ids);
void expand_border_radius(const decl_sink &out, const char *value, const int *ids);
void expand_columns(const decl_sink &out, const char *value, const int *ids);
void expand_text_decoration(const decl_sink &out, const char *value, const int *ids);
void expand_font(const decl_sink &out, const char *value, const int *ids);
void expand_flex(const decl_sink &out, const char *value, const int *ids);
void expand_flex_flow(const decl_sink &out, const char *value, const int *ids);
void expand_list_style(const decl_sink &out, const char *value, const int *ids);
void expand_text_wrap(const decl_sink &out, const char *value, const int *ids);
void expand_container(const decl_sink &out, const char *value, const int *ids);
void expand_background_position(const decl_sink &out, const char *value, const int *ids);
void expand_object_position(const decl_sink &out, const char *value, const int *ids);
void expand_grid_template(const decl_sink &out, const char *value, const int *ids);
void expand_background(const decl_sink &out, const char *value, const int *ids);

} // namespace css_decl
