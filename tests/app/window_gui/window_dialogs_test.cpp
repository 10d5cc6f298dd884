// The feature windows and actions inside this process, on the test program's X
// server: Settings, the bookmark popover and file monitor, and print pagination.
#include "browser_session.h"
#include "media_fixtures.h"
#include "qb_pdf.h"
#include "qb_app.h"
#include "qb_bookmarks.h"
#include "qb_config.h"
#include "temp_home.h"
#include "window/features/window_features.h"
#include "window_fixture.h"
#include "window/window_internal.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <poppler.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

class WindowDialogs : public InProcessWindow {
protected:
  void SetUp() override
  {
    g_remove(temp_home().config_file().c_str());
    qb_config_init();
    open_window("org.quillembrook.DialogTest");
    tab_ = qb_window_new(window_);
    qb_window_activate(window_, tab_);
  }
  void TearDown() override
  {
    while (g_main_context_iteration(nullptr, FALSE))
      ;
    close_window();
    qb_app_state_free();
    qb_config_shutdown();
    g_remove(temp_home().config_file().c_str());
  }
  // A page laid out in the tab without the network.
  void show_page(const std::string &html)
  {
    qb_window_reset_document(tab_);
    tab_->doc_bytes = g_strdup(html.c_str());
    tab_->doc_len = html.size();
    tab_->content_type = g_strdup("text/html");
    qb_window_ensure_layout(tab_, qb_layout_viewport());
    ASSERT_NE(tab_->box_root, nullptr);
  }
  qb_window *tab_ = nullptr;
};

const char *text_of(GtkWidget *entry)
{
  return gtk_editable_get_text(GTK_EDITABLE(entry));
}

bool iterate_until(const std::function<bool()> &done)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE) || (std::this_thread::sleep_for(std::chrono::milliseconds(5)), true);
  return done();
}

// The proxy's password is never shown; saving without touching the entry keeps it,
// and the three keys reach the file, which stays private.
TEST_F(WindowDialogs, SettingsMasksTheProxyPasswordAndSavesItsKeys)
{
  qb_config *config = qb_config_mut();
  qb_config_set_string(&config->http_proxy, "http://ann:s3cret@proxy.example:8080");
  GtkWidget *settings = qb_settings_window_open(tab_);
  auto *dialog = static_cast<qb_settings_dialog *>(g_object_get_data(G_OBJECT(settings), "qb-settings"));
  EXPECT_STREQ(text_of(dialog->proxy_entry), "http://ann:***@proxy.example:8080");
  gtk_editable_set_text(GTK_EDITABLE(dialog->home_entry), "https://home.example/");
  gtk_editable_set_text(GTK_EDITABLE(dialog->search_entry), "https://find.example/?q=%s");
  on_settings_save_clicked(nullptr, dialog);

  std::string saved = read_file(temp_home().config_file());
  EXPECT_NE(saved.find("http_proxy = http://ann:s3cret@proxy.example:8080\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("home_url = https://home.example/\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("search_engine = https://find.example/?q=%s\n"), std::string::npos) << saved;
  EXPECT_STREQ(qb_app_home_url(), "https://home.example/");
  struct stat info{};
  ASSERT_EQ(stat(temp_home().config_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // An edited proxy is stored as typed; an emptied home page is stored empty.
  settings = qb_settings_window_open(tab_);
  dialog = static_cast<qb_settings_dialog *>(g_object_get_data(G_OBJECT(settings), "qb-settings"));
  gtk_editable_set_text(GTK_EDITABLE(dialog->proxy_entry), "http://other.example:3128");
  gtk_editable_set_text(GTK_EDITABLE(dialog->home_entry), "");
  on_settings_save_clicked(nullptr, dialog);
  saved = read_file(temp_home().config_file());
  EXPECT_NE(saved.find("http_proxy = http://other.example:3128\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("home_url = \n"), std::string::npos) << saved;
}

TEST_F(WindowDialogs, ClearingHistoryKeepsOnlyTheCurrentEntry)
{
  for (const char *url : {"https://a/", "https://b/", "https://c/", "https://d/", "https://e/"})
    g_ptr_array_add(tab_->history, g_strdup(url));
  tab_->history_index = 2;
  GtkWidget *settings = qb_settings_window_open(tab_);
  on_settings_clear_clicked(nullptr, g_object_get_data(G_OBJECT(settings), "qb-settings"));
  ASSERT_EQ(tab_->history->len, 1u);
  EXPECT_STREQ(static_cast<const char *>(tab_->history->pdata[0]), "https://c/");
  EXPECT_EQ(tab_->history_index, 0);
  EXPECT_FALSE(gtk_widget_get_sensitive(tab_->back_button));
  EXPECT_FALSE(gtk_widget_get_sensitive(tab_->forward_button));
  gtk_window_destroy(GTK_WINDOW(settings));
}

// Widgets below `root` whose tooltip is `tooltip`.
void find_by_tooltip(GtkWidget *root, const char *tooltip, std::vector<GtkWidget *> &out)
{
  for (GtkWidget *child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
    if (g_strcmp0(gtk_widget_get_tooltip_text(child), tooltip) == 0)
      out.push_back(child);
    find_by_tooltip(child, tooltip, out);
  }
}

TEST_F(WindowDialogs, DeletingFromThePopoverRewritesTheFile)
{
  char *path = qb_bookmarks_path();
  write_file(path, "https://a.example/\tA\nhttps://b.example/\tB\n");
  qb_app_set_bookmarks_owned(qb_bookmarks_load(), reinterpret_cast<GDestroyNotify>(qb_bookmarks_free));
  on_bookmarks_clicked(GTK_BUTTON(tab_->bookmarks_button), tab_);
  std::vector<GtkWidget *> deletes;
  find_by_tooltip(tab_->bookmarks_button, "Delete bookmark", deletes);
  ASSERT_EQ(deletes.size(), 2u);
  g_signal_emit_by_name(deletes[0], "clicked");
  EXPECT_EQ(read_file(path), "https://b.example/\tB\n");
  std::vector<GtkWidget *> left;
  find_by_tooltip(tab_->bookmarks_button, "Delete bookmark", left);
  EXPECT_EQ(left.size(), 1u);
  g_remove(path);
  g_free(path);
}

// Another program writing the file changes the application's list; deleting it does not.
TEST_F(WindowDialogs, TheFileMonitorReloadsTheList)
{
  char *path = qb_bookmarks_path();
  g_remove(path);
  qb_app_set_bookmarks_owned(qb_bookmarks_load(), reinterpret_cast<GDestroyNotify>(qb_bookmarks_free));
  qb_shell_watch_bookmarks();
  write_file(path, "https://a.example/\tA\n");
  EXPECT_TRUE(iterate_until([] { return qb_bookmarks_count(qb_app_bookmarks()) == 1; }));
  g_remove(path);
  for (int i = 0; i < 50; i++)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(qb_bookmarks_count(qb_app_bookmarks()), 1u);
  qb_shell_unwatch_bookmarks();
  g_free(path);
}

std::string blocks(int count, int height)
{
  std::string html = "<body style='margin:0'>";
  for (int i = 0; i < count; i++)
    html += "<div style='height:" + std::to_string(height) + "px'></div>";
  return html;
}

// Pages start at block edges within the last fifth of a page, else a page further.
TEST_F(WindowDialogs, PrintedPagesStartAtBlockEdges)
{
  struct Case {
    std::string html;
    std::vector<double> starts;
  } cases[] = {
      {blocks(10, 300), {0, 900, 1800, 2700}},
      {blocks(1, 3000), {0, 1000, 2000, 3000}},
      {blocks(3, 100), {0}},
      // An edge 10 px below a page start does not make a page of its own.
      {"<body style='margin:0'><div style='height:995px'></div><div style='height:10px'></div>"
       "<div style='height:1000px'></div></body>",
       {0, 995, 1995}},
  };
  for (const Case &c : cases) {
    show_page(c.html);
    EXPECT_EQ(qb_print_page_starts(tab_->box_root, 1000, tab_->box_root->height + 16), c.starts) << c.html;
  }
}

// The print operation draws every page with its header and footer (exported to a
// file in place of a printer).
TEST_F(WindowDialogs, PrintingDrawsEveryPageWithHeaderAndFooter)
{
  show_page("<title>Printed page</title>" + blocks(12, 400));
  g_ptr_array_add(tab_->history, g_strdup("https://print.example/"));
  tab_->history_index = 0;
  TempDir out;
  std::string pdf = out.path() + "/printed.pdf";
  GtkPrintOperation *operation = qb_window_print_operation_new(tab_);
  gtk_print_operation_set_export_filename(operation, pdf.c_str());
  GError *error = nullptr;
  EXPECT_EQ(gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_EXPORT, nullptr, &error),
            GTK_PRINT_OPERATION_RESULT_APPLY);
  g_clear_error(&error);
  g_object_unref(operation);
  char *uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
  PopplerDocument *document = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  ASSERT_NE(document, nullptr);
  int pages = poppler_document_get_n_pages(document);
  EXPECT_GT(pages, 1);
  PopplerPage *last = poppler_document_get_page(document, pages - 1);
  char *text = poppler_page_get_text(last);
  std::string footer = "Page " + std::to_string(pages) + " of " + std::to_string(pages);
  EXPECT_NE(std::string(text).find(footer), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("Printed page"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("https://print.example/"), std::string::npos) << text;
  g_free(text);
  g_object_unref(last);
  g_object_unref(document);
}

// A PDF response shows in the tab's drawing area: the pages in view are drawn and the
// area is asked to be as tall as all of them.
TEST_F(WindowDialogs, PdfTabDrawsItsPages)
{
  const std::string pdf = red_pdf();
  qb_response response{};
  response.content_type = const_cast<char *>("application/pdf");
  response.body = g_byte_array_new();
  g_byte_array_append(response.body, reinterpret_cast<const guint8 *>(pdf.data()), guint(pdf.size()));
  g_ptr_array_add(tab_->history, g_strdup("https://docs.example/a%20report.pdf?x=1"));
  tab_->history_index = 0;
  ASSERT_TRUE(qb_window_show_pdf(tab_, &response));
  g_byte_array_unref(response.body);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_)), "a report.pdf \xE2\x80\x94 Quillembrook");
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
  cairo_t *cr = cairo_create(surface);
  qb_draw_render(GTK_DRAWING_AREA(tab_->drawing_area), cr, 800, 600, tab_);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto pixel = [&](int x, int y) {
    const unsigned char *row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t *>(row)[x] & 0xffffff;
  };
  EXPECT_EQ(pixel(400, 300), 0xff0000u);
  EXPECT_EQ(pixel(6, 300) & 0xfcfcfc, 0xf0f0f0u); // the grey margin (0.94, 0.94, 0.95)
  int width = 0, height = 0;
  gtk_widget_get_size_request(tab_->drawing_area, &width, &height);
  EXPECT_EQ(height, int(16 + 768.0 / 612 * 792 + 16 + 0.5));
  cairo_surface_destroy(surface);
  qb_window_reset_document(tab_);
  EXPECT_EQ(tab_->pdf, nullptr);
}

} // namespace
