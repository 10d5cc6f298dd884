// grid-template-areas (CSS Grid 1 § 7.3): named areas from rows of strings.
#include "qb_css_values.h"

#include "values_internal.h"

#include <qb_css.h>

#include <glib.h>

#include <string>
#include <vector>

using namespace qb::css;

namespace {

// Reading stops at these limits, and what was read up to there is kept.
constexpr size_t kMaxRows = 24;
constexpr size_t kMaxColumns = 24;
constexpr int kMaxAreas = QB_CSS_MAX_GRID_AREAS;

using Row = std::vector<std::string>;

Row split_cells(std::string_view row)
{
    // Cells are runs of non-blank characters, so "a  a b" gives three. A blank row gives none,
    // which read_rows rejects.
    Row cells;
    size_t pos = 0;
    while (cells.size() < kMaxColumns) {
        size_t start = row.find_first_not_of(" \t\r\n", pos);
        if (start == std::string_view::npos)
            break;
        size_t stop = row.find_first_of(" \t\r\n", start);
        cells.emplace_back(row.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
        pos = stop;
        if (stop == std::string_view::npos)
            break;
    }
    return cells;
}

// The rows of the template, or false when the text is not one.
bool read_rows(std::string_view text, std::vector<Row> &rows)
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (rows.size() < kMaxRows) {
        while (p < end && is_ws(*p))
            p++;
        if (p >= end)
            break;
        if (*p != '"' && *p != '\'')
            return false;
        char *row = qb_css_read_string(&p, end);
        rows.push_back(split_cells(row));
        g_free(row);
        // Comparing with the first row keeps the grid rectangular, so later code can size its
        // tables from the first row alone.
        if (rows.back().empty() || rows.back().size() != rows.front().size())
            return false;
    }
    return !rows.empty();
}

// Turns cells into areas. The used table marks cells already covered, so that no cell starts a
// second area; rows is held by reference and must outlive the builder.
struct AreaBuilder {
    const std::vector<Row> &rows;
    std::vector<std::vector<bool>> used;
    qb_css_value *out;

    // The area that starts at (r, c): grows right, then down.
    void take_area(size_t r, size_t c)
    {
        // For rows "a a b" and "a a c", the call at (0, 0) widens to column 1, then takes in row 1
        // because it matches over columns 0 to 1. The result is rows 0 to 1 and columns 0 to 1;
        // the stored ends are inclusive.
        const std::string &name = rows[r][c];
        size_t last_col = c;
        while (last_col + 1 < rows[r].size() && rows[r][last_col + 1] == name)
            last_col++;
        size_t last_row = r;
        while (last_row + 1 < rows.size() && row_matches(last_row + 1, c, last_col, name))
            last_row++;
        if (out->areas.count < kMaxAreas) {
            qb_css_grid_area *a = &out->areas.items[out->areas.count++];
            // NB: names keep their case; grid-area references compare them as written.
            a->name = g_strdup(name.c_str());
            a->row_start = static_cast<int>(r);
            a->row_end = static_cast<int>(last_row);
            a->col_start = static_cast<int>(c);
            a->col_end = static_cast<int>(last_col);
        }
        // Also done when the area list is full, so the scan does not start again inside an area
        // that was dropped.
        for (size_t i = r; i <= last_row; i++)
            for (size_t j = c; j <= last_col; j++)
                used[i][j] = true;
    }

    bool row_matches(size_t row, size_t first, size_t last, const std::string &name) const
    {
        for (size_t j = first; j <= last; j++) {
            if (rows[row][j] != name)
                return false;
        }
        return true;
    }
};

} // namespace

qb_css_value *qb_css_parse_grid_areas(const char *text)
{
    std::vector<Row> rows;
    if (!text || !*text || !read_rows(text, rows))
        return nullptr;
    qb_css_value *out = qb_css_value_new(QB_CSS_VALUE_GRID_AREAS);
    out->areas.rows = static_cast<int>(rows.size());
    out->areas.columns = static_cast<int>(rows.front().size());
    AreaBuilder builder{rows, std::vector<std::vector<bool>>(rows.size(), std::vector<bool>(rows.front().size())), out};
    // Going row by row and left to right reaches the top left corner of a rectangular area first,
    // which take_area relies on because it grows only right and down.
    for (size_t r = 0; r < rows.size(); r++) {
        for (size_t c = 0; c < rows[r].size(); c++) {
            if (builder.used[r][c])
                continue;
            // A "." cell belongs to no area, so it is marked without adding one.
            if (rows[r][c] == ".")
                builder.used[r][c] = true;
            else
                builder.take_area(r, c);
        }
    }
    return out;
}
