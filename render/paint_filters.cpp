// CSS filter functions over premultiplied ARGB32 pixels: the colour matrix
// functions in the order written, then one separable box blur.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "paint_internal.h"

namespace {

enum class FilterKind { Grayscale, Sepia, Invert, Brightness, Contrast, Saturate };

struct FilterFn {
  FilterKind kind;
  double amount;
};

constexpr int kMaxFunctions = 16;

struct FilterList {
  std::vector<FilterFn> functions;
  double blur = 0;
};

FilterList parse_filters(const char *text)
{
  static const struct {
    const char *name;
    FilterKind kind;
  } names[] = {{"grayscale", FilterKind::Grayscale}, {"sepia", FilterKind::Sepia},
               {"invert", FilterKind::Invert},       {"brightness", FilterKind::Brightness},
               {"contrast", FilterKind::Contrast},   {"saturate", FilterKind::Saturate}};
  FilterList list;
  const char *p = text;
  while (*p && int(list.functions.size()) < kMaxFunctions) {
    while (*p == ' ' || *p == '\t')
      p++;
    const char *open = strchr(p, '(');
    if (!*p || !open)
      break;
    std::string name(p, size_t(open - p));
    const char *q = open + 1;
    while (*q == ' ' || *q == '\t')
      q++;
    char *end = nullptr;
    double amount = g_ascii_strtod(q, &end);
    if (end == q)
      amount = -1;
    else if (*end == '%')
      amount /= 100;
    const char *close = strchr(q, ')');
    p = close ? close + 1 : q + strlen(q);
    if (amount < 0)
      continue;
    if (!g_ascii_strcasecmp(name.c_str(), "blur")) {
      list.blur = std::max(list.blur, amount);
      continue;
    }
    for (const auto &n : names)
      if (!g_ascii_strcasecmp(name.c_str(), n.name))
        list.functions.push_back({n.kind, amount});
  }
  return list;
}

void apply_function(const FilterFn &f, double c[3])
{
  double v = f.amount, L = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  double r = c[0], g = c[1], b = c[2];
  switch (f.kind) {
  case FilterKind::Grayscale:
    for (int i = 0; i < 3; i++)
      c[i] = v * L + (1 - v) * c[i];
    break;
  case FilterKind::Sepia:
    c[0] = v * (0.393 * r + 0.769 * g + 0.189 * b) + (1 - v) * r;
    c[1] = v * (0.349 * r + 0.686 * g + 0.168 * b) + (1 - v) * g;
    c[2] = v * (0.272 * r + 0.534 * g + 0.131 * b) + (1 - v) * b;
    break;
  case FilterKind::Invert:
    for (int i = 0; i < 3; i++)
      c[i] = v * (1 - c[i]) + (1 - v) * c[i];
    break;
  case FilterKind::Brightness:
    for (int i = 0; i < 3; i++)
      c[i] *= v;
    break;
  case FilterKind::Contrast:
    for (int i = 0; i < 3; i++)
      c[i] = (c[i] - 0.5) * v + 0.5;
    break;
  case FilterKind::Saturate:
    for (int i = 0; i < 3; i++)
      c[i] = (c[i] - L) * v + L;
    break;
  }
}

// ARGB32 in native byte order: red, green and blue are these bytes of a pixel word.
void colour_pass(guint8 *pixels, int stride, int width, int height, const std::vector<FilterFn> &fns)
{
  for (int y = 0; y < height; y++) {
    auto *row = reinterpret_cast<guint32 *>(pixels + size_t(y) * size_t(stride));
    for (int x = 0; x < width; x++) {
      guint32 px = row[x];
      double a = (px >> 24) / 255.0;
      double c[3] = {((px >> 16) & 0xff) / 255.0, ((px >> 8) & 0xff) / 255.0, (px & 0xff) / 255.0};
      if (a > 0.0001)
        for (double &ch : c)
          ch /= a;
      for (const FilterFn &f : fns)
        apply_function(f, c);
      guint32 out = px & 0xff000000u;
      for (int i = 0; i < 3; i++)
        out |= guint32(std::clamp(c[i], 0.0, 1.0) * a * 255 + 0.5) << (16 - 8 * i);
      row[x] = out;
    }
  }
}

// One box pass of width 2r + 1 along a line of n pixels, edges repeated; a
// running sum keeps it linear whatever the radius.
void box_line(const guint8 *src, size_t src_step, guint8 *dst, size_t dst_step, int n, int r)
{
  auto at = [&](int i, int ch) { return unsigned(src[size_t(std::clamp(i, 0, n - 1)) * src_step + size_t(ch)]); };
  for (int ch = 0; ch < 4; ch++) {
    unsigned sum = 0;
    for (int k = -r; k <= r; k++)
      sum += at(k, ch);
    for (int i = 0; i < n; i++) {
      dst[size_t(i) * dst_step + size_t(ch)] = guint8(sum / unsigned(2 * r + 1));
      sum += at(i + r + 1, ch);
      sum -= at(i - r, ch);
    }
  }
}

void blur_pass(guint8 *pixels, int stride, int width, int height, int r)
{
  std::vector<guint8> temp(size_t(stride) * size_t(height), 0);
  for (int y = 0; y < height; y++)
    box_line(pixels + size_t(y) * size_t(stride), 4, temp.data() + size_t(y) * size_t(stride), 4, width, r);
  for (int x = 0; x < width; x++)
    box_line(temp.data() + size_t(x) * 4, size_t(stride), pixels + size_t(x) * 4, size_t(stride), height, r);
}

} // namespace

void qb_paint_apply_filters(guint8 *pixels, int stride, int width, int height, const char *filter)
{
  if (!pixels || !filter || width <= 0 || height <= 0)
    return;
  FilterList list = parse_filters(filter);
  if (!list.functions.empty())
    colour_pass(pixels, stride, width, height, list.functions);
  int r = int(list.blur + 0.5);
  if (r > 0)
    blur_pass(pixels, stride, width, height, r);
}
