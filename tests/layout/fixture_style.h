// Test fixtures: parses an HTML page, computes its styles from the built-in
// sheet, its style elements and style attributes, and lays it out.
#pragma once

#include <glib.h>

#include <string>

#include "qb_box.h"
#include "qb_dom.h"

struct Fixture {
  qb_node *doc = nullptr;
  GHashTable *styles = nullptr;
  qb_box *root = nullptr;

  // Parses the page and, unless `defer_styles`, computes its styles.
  explicit Fixture(const std::string &html, bool defer_styles = false);
  ~Fixture();
  Fixture(const Fixture &) = delete;
  Fixture &operator=(const Fixture &) = delete;

  // Computes the style table from the page's style elements and attributes.
  void compute_styles();
  // Lays the page out at `width` (viewport `width` x `height`); returns the dump.
  std::string layout(double width, double height = 600);
  qb_node *element(const char *id) const;
  qb_box *box(const char *id) const;
};

// The width of a box with its paddings and borders.
inline double border_box_width(const qb_box *box)
{
  return box->width + box->padding[1] + box->padding[3] + box->border[1] + box->border[3];
}

// Reads a file of the test folder; empty when it does not exist.
std::string read_test_file(const std::string &relative);
