// Paint test fixtures: a page (HTML and one author sheet) styled and laid out
// through the relayout driver, painted onto a cairo image surface, and compared
// with a stored PNG expectation.
#pragma once

#include <cairo.h>
#include <glib.h>

#include <string>

#include "qb_box.h"
#include "qb_dom.h"
#include "qb_paint.h"

struct PaintPage {
  qb_node *doc = nullptr;
  GHashTable *styles = nullptr;
  qb_box *root = nullptr;
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;

  // Lays the page out at `width` x `height` and makes a surface of that size.
  PaintPage(const std::string &html, const std::string &css, int width = 200, int height = 120);
  ~PaintPage();
  PaintPage(const PaintPage &) = delete;
  PaintPage &operator=(const PaintPage &) = delete;

  // qb_paint onto a fresh surface (transparent first); returns the surface.
  cairo_surface_t *paint(const char *find_text = nullptr, const qb_selection *selection = nullptr);
  qb_box *box(const char *id) const;
  // One pixel of the painted surface, un-premultiplied bytes.
  struct Pixel {
    int r, g, b, a;
  };
  Pixel pixel(int x, int y) const;
};

// Empty when the surface matches the PNG `name` under paint_expected/ within
// a small tolerance; otherwise why not. UPDATE_EXPECTATIONS=1 rewrites the PNG.
std::string compare_with_expectation(cairo_surface_t *surface, const std::string &name);
