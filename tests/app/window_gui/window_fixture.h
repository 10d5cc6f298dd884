// A browser window of the test program itself, on the tests' X server, for the tests
// that call a window's or a tab's own functions.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>

class InProcessWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  // Registers an application named `app_id` and opens a browser window of it.
  void open_window(const char *app_id);
  void close_window();
  GtkApplication *app_ = nullptr;
  GtkWidget *window_ = nullptr;
};
