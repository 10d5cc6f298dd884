// A canvas element with its 2D record in a table of its own, and pixel reads of it.
#pragma once

#include "qb_canvas.h"

#include <string>

struct Rgba8 {
  int r, g, b, a;
  bool operator==(const Rgba8 &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Rgba8 &p);

inline constexpr Rgba8 kClear{0, 0, 0, 0};
inline constexpr Rgba8 kBlack{0, 0, 0, 255};
inline constexpr Rgba8 kWhite{255, 255, 255, 255};
inline constexpr Rgba8 kRed{255, 0, 0, 255};
inline constexpr Rgba8 kGreen{0, 255, 0, 255};
inline constexpr Rgba8 kBlue{0, 0, 255, 255};
inline constexpr Rgba8 kMagenta{255, 0, 255, 255};

// Nearly equal: each channel within `tolerance`.
bool near(const Rgba8 &a, const Rgba8 &b, int tolerance = 2);

struct TestCanvas {
  qb_canvas_table *table = nullptr;
  qb_node *element = nullptr;
  qb_js_canvas2d_surface *cv = nullptr;

  // A canvas element with width and height attributes (none when 0) and its record.
  explicit TestCanvas(int width = 100, int height = 100, qb_js *page = nullptr);
  ~TestCanvas();
  TestCanvas(const TestCanvas &) = delete;
  TestCanvas &operator=(const TestCanvas &) = delete;

  // The record again after the size attributes changed.
  qb_canvas_status refresh();
  // Straight-alpha pixel, as getImageData reads it.
  Rgba8 pixel(int x, int y) const;
  qb_canvas_path *path() const { return qb_canvas2d_path(cv); }
  // Writes the pixels to /tmp for a look (debugging).
  void save(const std::string &name) const;
};

// A canvas element node (not in any document) with size attributes when given.
qb_node *canvas_element(int width, int height);
