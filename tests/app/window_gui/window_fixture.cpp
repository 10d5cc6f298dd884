/*
 * GTK starts once per suite; each test then opens its own application and window and destroys
 * both.
 */
#include "window_fixture.h"

#include "browser_session.h"
#include "qb_window.h"

void InProcessWindow::SetUpTestSuite()
{
  // Must come first: GTK reads DISPLAY when it initialises.
  g_setenv("DISPLAY", test_display().c_str(), TRUE);
  ASSERT_TRUE(gtk_init_check());
}

void InProcessWindow::open_window(const char *app_id)
{
  // Non-unique, so a running instance with this id can't take over.
  app_ = gtk_application_new(app_id, G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
  window_ = qb_browser_window_new(app_);
}

void InProcessWindow::close_window()
{
  // Null checks let this follow a failed open or run twice.
  if (window_)
    gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  g_clear_object(&app_);
}
