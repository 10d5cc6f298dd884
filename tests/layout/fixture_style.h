// Test fixtures: parses a small HTML page and gives its elements computed
// styles from their style attributes over a few built-in displays, with the
// inherited properties passed down. Enough to drive layout in tests.
#pragma once

#include <glib.h>

#include <string>

#include "qb_box.h"
#include "qb_dom.h"

struct Fixture {
  qb_node *doc = nullptr;
  GHashTable *styles = nullptr;
  qb_box *root = nullptr;

  explicit Fixture(const std::string &html);
  ~Fixture();
  Fixture(const Fixture &) = delete;
  Fixture &operator=(const Fixture &) = delete;

  // Lays the page out at `width` (viewport `width` x `height`); returns the dump.
  std::string layout(double width, double height = 600);
  qb_node *element(const char *id) const;
  qb_box *box(const char *id) const;
};

// Reads a file of the test folder; empty when it does not exist.
std::string read_test_file(const std::string &relative);
