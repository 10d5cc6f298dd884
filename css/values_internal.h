// Small helpers shared by the value grammars of the style engine (colours,
// gradients, math functions, transforms, transitions, per-property values).
#pragma once

#include <qb_css_values.h>

#include <glib.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace qb::css {

inline bool is_ws(char c)
{
    return qb_css_is_ws(static_cast<unsigned char>(c));
}

// A byte that may continue an identifier: ASCII letter or digit, "-", "_" or
// any byte of 128 or more.
inline bool is_name_char(char c)
{
    return qb_css_is_name_char(static_cast<unsigned char>(c));
}

inline char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII case-insensitive comparison of a whole text with a lower-case word.
bool equals_ci(std::string_view text, std::string_view lower_word);
// Whether the text starts with a lower-case word, ASCII case-insensitively.
bool starts_with_ci(std::string_view text, std::string_view lower_word);

std::string_view trim_ws(std::string_view text);

// Locale-independent decimal number at p (leading whitespace skipped):
// [+-] digits [. digits] [e [+-] digits]. Hexadecimal forms, "inf" and "nan" are
// not numbers here. On success stores the value and the position after it.
bool read_number(const char *p, const char *end, double *out, const char **after);

// The position of the ")" that closes the "(" at `open` (parentheses counted,
// nothing else), or npos.
size_t closing_paren(std::string_view text, size_t open);

// The text split at commas outside parentheses, each piece trimmed. An empty
// text gives one empty piece.
std::vector<std::string_view> split_commas_outside_parens(std::string_view text);

// The owned pieces of qb_css_split_words, freed with the record.
template <int N> struct WordPieces {
    char *items[N] = {};
    int count = 0;
    explicit WordPieces(const char *text) : count(qb_css_split_words(text, items, N)) {}
    ~WordPieces()
    {
        for (char *item : items)
            g_free(item);
    }
    WordPieces(const WordPieces &) = delete;
    WordPieces &operator=(const WordPieces &) = delete;
};

// The number converted to int with saturation (NaN gives 0), so that page
// supplied values never overflow.
int saturate_int(double value);

} // namespace qb::css
