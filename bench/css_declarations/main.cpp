// Times the declaration-block parser over the style attributes and <style>
// elements of the sample pages. The pages are scanned for them byte by byte
// (no HTML parser), once; only the declaration parsing is timed.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qb_css.h"

namespace {

struct page_css {
  std::string name;
  std::vector<std::string> attributes; // style attribute values
  std::vector<std::string> sheets;     // <style> element contents
};

// Finds the first match at or after `from`, ignoring ASCII case, or npos. The loop bound keeps the
// comparison inside the text, so a text shorter than the needle never matches.
size_t find_ci(std::string_view text, std::string_view needle, size_t from)
{
  for (size_t i = from; i + needle.size() <= text.size(); i++)
    if (g_ascii_strncasecmp(text.data() + i, needle.data(), needle.size()) == 0)
      return i;
  return std::string_view::npos;
}

// The raw text of a <style> or <script> element starting at `open` ("<style");
// returns the position after its end tag.
size_t element_text(std::string_view html, size_t open, std::string_view end_tag, std::string *content)
{
  const size_t start = html.find('>', open);
  if (start == std::string_view::npos)
    return html.size();
  const size_t close = find_ci(html, end_tag, start + 1);
  // Without an end tag the content runs to the end of the page. Otherwise stop is the index of the
  // end tag's own '<', and extract goes on from the character after it.
  const size_t stop = close == std::string_view::npos ? html.size() : close;
  if (content)
    *content = std::string(html.substr(start + 1, stop - start - 1));
  return stop;
}

// A style="..." attribute value at `pos` (just after "style").
size_t attribute_value(std::string_view html, size_t pos, std::vector<std::string> &out)
{
  while (pos < html.size() && qb_css_is_ws(html[pos]))
    pos++;
  // Without an equals sign there is no value to take, and the scan resumes from here.
  if (pos >= html.size() || html[pos] != '=')
    return pos;
  pos++;
  while (pos < html.size() && qb_css_is_ws(html[pos]))
    pos++;
  if (pos >= html.size())
    return pos;
  const char quote = html[pos];
  // Only quoted values are collected; an unquoted one is left for the caller to scan over.
  if (quote != '"' && quote != '\'')
    return pos;
  const size_t close = html.find(quote, pos + 1);
  // An unclosed quote yields no value and ends the scan of the page.
  if (close == std::string_view::npos)
    return html.size();
  out.emplace_back(html.substr(pos + 1, close - pos - 1));
  return close + 1;
}

page_css extract(const std::string &name, std::string_view html)
{
  page_css page{name, {}, {}};
  for (size_t i = 0; i < html.size(); i++) {
    if (html[i] == '<') {
      // Cutting the view to the needle's length leaves index 0 as the only possible match, which
      // turns the search into a prefix test. Scripts are skipped so that markup inside their
      // strings isn't collected.
      if (find_ci(html.substr(i, 7), "<script", 0) == 0) {
        i = element_text(html, i, "</script", nullptr);
      } else if (find_ci(html.substr(i, 6), "<style", 0) == 0 && i + 6 < html.size() &&
                 (html[i + 6] == '>' || qb_css_is_ws(html[i + 6]))) {
        std::string sheet;
        i = element_text(html, i, "</style", &sheet);
        page.sheets.push_back(std::move(sheet));
      }
    } else if (qb_css_is_ws(html[i]) && find_ci(html.substr(i + 1, 5), "style", 0) == 0) {
      // The minus one cancels the loop's increment. If the value ends at position 20, i becomes 19
      // and the loop looks at 20 next, which may be the space that introduces another attribute.
      i = attribute_value(html, i + 6, page.attributes) - 1;
    }
  }
  return page;
}

// Compares prefixes, so "@media print" matches "@media". The prelude must start at the at sign,
// which parse_sheet ensures by skipping whitespace first. The block of an unlisted rule such as
// @font-face is read as declarations.
bool is_grouping_at_rule(std::string_view prelude)
{
  static constexpr std::string_view kGrouping[] = {"@media",     "@supports",  "@layer",
                                                   "@container", "@keyframes", "@-webkit-keyframes",
                                                   "@document",  "@scope",     "@starting-style"};
  for (std::string_view rule : kGrouping)
    if (prelude.size() >= rule.size() && g_ascii_strncasecmp(prelude.data(), rule.data(), rule.size()) == 0)
      return true;
  return false;
}

// Walks a style sheet's rules just far enough to hand every declaration block
// to the parser; grouping at-rules are entered, their block read as rules.
size_t parse_sheet(const std::string &sheet, GArray *decls, qb_css_decl_extras *extras)
{
  const char *p = sheet.data();
  const char *end = p + sheet.size();
  size_t blocks = 0;
  while (p < end) {
    p = qb_css_skip_ws(p, end);
    char found;
    const char *stop = qb_css_scan_until(p, end, "{;}", &found);
    if (!found)
      break;
    // For "@media print{a{color:red}}" the first brace is only stepped over, then "a" opens a
    // block that goes to the parser. The closing brace of the group is later passed by the other
    // branch, as is a semicolon after a rule without a block.
    if (found == '{' && !is_grouping_at_rule(std::string_view(p, stop - p))) {
      p = stop + 1;
      // The parser advances p itself, and the loop carries on from where it stopped.
      qb_css_parse_declarations(&p, end, decls, extras);
      blocks++;
    } else {
      p = stop + 1;
    }
  }
  return blocks;
}

struct pass_result {
  size_t blocks = 0;
  size_t declarations = 0;
};

// One array and one extras record gather the results of all blocks of the page, so the array's
// length at the end is the page's declaration total. Both are created and released in each pass,
// which puts that cost in the timing.
pass_result parse_page(const page_css &page)
{
  pass_result result;
  GArray *decls = qb_css_decl_array_new();
  qb_css_decl_extras extras{};
  for (const std::string &attribute : page.attributes) {
    const char *p = attribute.data();
    qb_css_parse_declarations(&p, p + attribute.size(), decls, &extras);
    result.blocks++;
  }
  for (const std::string &sheet : page.sheets)
    result.blocks += parse_sheet(sheet, decls, &extras);
  result.declarations = decls->len;
  g_array_unref(decls);
  qb_css_decl_extras_clear(&extras);
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  const int passes = argc > 1 ? atoi(argv[1]) : 50;
  const std::string dir = std::string(QB_TESTDATA_DIR) + "/pages";
  GDir *folder = g_dir_open(dir.c_str(), 0, nullptr);
  if (!folder) {
    fprintf(stderr, "bench_css_declarations: cannot open %s\n", dir.c_str());
    return 1;
  }
  std::vector<page_css> pages;
  while (const char *entry = g_dir_read_name(folder)) {
    if (!g_str_has_suffix(entry, ".html"))
      continue;
    g_autofree char *path = g_build_filename(dir.c_str(), entry, nullptr);
    g_autofree char *bytes = nullptr;
    gsize length = 0;
    // extract copies what it needs into strings, so the file's bytes can be released at the end of
    // each iteration. A file that can't be read is left out.
    if (g_file_get_contents(path, &bytes, &length, nullptr))
      pages.push_back(extract(entry, {bytes, length}));
  }
  g_dir_close(folder);

  double total_ms = 0;
  size_t total_bytes = 0;
  for (const page_css &page : pages) {
    // Counts just the CSS text handed to the parser, not the whole HTML page, so the throughput
    // refers to CSS.
    size_t bytes = 0;
    for (const std::string &a : page.attributes)
      bytes += a.size();
    for (const std::string &s : page.sheets)
      bytes += s.size();
    pass_result result;
    const auto start = std::chrono::steady_clock::now();
    // Each pass parses the same text, so keeping the last result is enough for the counts.
    for (int i = 0; i < passes; i++)
      result = parse_page(page);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    const double ms = elapsed.count() / passes;
    total_ms += ms;
    total_bytes += bytes;
    printf("%-24s %5zu style attributes %3zu <style> %8zu bytes %6zu blocks %7zu declarations %9.3f ms\n",
           page.name.c_str(), page.attributes.size(), page.sheets.size(), bytes, result.blocks, result.declarations,
           ms);
  }
  // Bytes per millisecond divided by 1000 is MB/s: 3,000,000 bytes in 2 ms gives 1500.
  printf("total: %zu bytes in %.3f ms per pass (%.1f MB/s), %d passes\n", total_bytes, total_ms,
         total_ms > 0 ? total_bytes / total_ms / 1000.0 : 0.0, passes);
  return 0;
}
