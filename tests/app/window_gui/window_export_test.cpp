// The real browser saving its page through the save dialogs (PDF, HTML as it arrived,
// PNG) and keeping bookmarks across a restart.
#include "browser_session.h"
#include "qb_bookmarks.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <png.h>
#include <poppler.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

using qb::test::Response;
using qb::test::Server;

// Sends the chord that opens a save dialog and accepts the proposed name until the
// file is there; its contents ("" when it never came).
std::string save_through_dialog(BrowserSession &browser, const std::string &window, const std::string &chord,
                                const std::string &dialog_title, const std::string &path)
{
  browser.key(window, chord);
  std::string dialog = browser.wait_for_title(dialog_title);
  if (dialog.empty())
    return "";
  // The dialog may still be filling its folder view: Return is sent until the file is in.
  for (int attempt = 0; attempt < 10 && read_file(path).empty(); attempt++) {
    browser.key(dialog, "Return");
    for (int i = 0; i < 100 && read_file(path).empty(); i++)
      g_usleep(20000);
  }
  g_usleep(100000); // the writer may still be finishing the file
  return read_file(path);
}

std::string pdf_text(const std::string &path)
{
  char *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  PopplerDocument *document = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!document)
    return "(not a PDF)";
  PopplerPage *page = poppler_document_get_page(document, 0);
  char *text = page ? poppler_page_get_text(page) : nullptr;
  std::string result = text ? text : "";
  g_free(text);
  if (page)
    g_object_unref(page);
  g_object_unref(document);
  return result;
}

// The RGB of one pixel as libpng reads the file; 0xff000000 when it cannot.
uint32_t png_pixel(const std::string &path, int x, int y)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return 0xff000000;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) || x >= int(image.width) ||
      y >= int(image.height))
    return 0xff000000;
  const png_byte *p = &pixels[(size_t(y) * image.width + size_t(x)) * 3];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// The HTML is saved as the bytes that arrived (here Latin-1, not the UTF-8 the page
// was decoded to); PDF and PNG hold what the page shows.
TEST(WindowExport, SavesThePageAsPdfHtmlAndPng)
{
  const std::string body = "<title>Export page</title><body style='margin:0;background:#0000ff'>"
                           "<p style='color:#ffffff;font-size:40px;margin:0'>Caf\xE9 export</p></body>";
  Server server([&](const qb::test::Request &) {
    Response page;
    page.header("Content-Type", "text/html; charset=iso-8859-1");
    page.body = body;
    return page;
  });
  BrowserSession browser({server.url("/")});
  std::string window = browser.wait_for_title("Export page");
  ASSERT_FALSE(window.empty());
  std::string folder = browser.home() + "/Downloads/";

  EXPECT_EQ(save_through_dialog(browser, window, "ctrl+s", "Save page as HTML", folder + "Export page.html"), body)
      << browser.output();
  EXPECT_FALSE(save_through_dialog(browser, window, "ctrl+shift+s", "Save page as PDF", folder + "Export page.pdf")
                   .empty())
      << browser.output();
  EXPECT_NE(pdf_text(folder + "Export page.pdf").find("Caf\xC3\xA9 export"), std::string::npos);
  EXPECT_FALSE(save_through_dialog(browser, window, "ctrl+shift+p", "Save screenshot as PNG",
                                   folder + "Export page.png")
                   .empty())
      << browser.output();
  EXPECT_EQ(png_pixel(folder + "Export page.png", 600, 5), 0x0000ffu);

  // A file that cannot take the whole page (a full device) is reported as a failure.
  g_remove((folder + "Export page.html").c_str());
  ASSERT_EQ(symlink("/dev/full", (folder + "Export page.html").c_str()), 0);
  browser.key(window, "ctrl+s");
  std::string dialog = browser.wait_for_title("Save page as HTML");
  ASSERT_FALSE(dialog.empty());
  browser.key(dialog, "Return");
  auto failed = [&] { return !browser.xdotool({"search", "--name", "^Save failed$"}).empty(); };
  // Return again confirms replacing the file (the question takes the focus).
  for (int attempt = 0; attempt < 10 && !failed(); attempt++) {
    browser.xdotool({"key", "Return"});
    for (int i = 0; i < 100 && !failed(); i++)
      g_usleep(20000);
  }
  EXPECT_TRUE(failed()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// The dialog's file printer writes the pages as a PDF where the user confirms (the
// page's title in the downloads folder is proposed), with the page's text and the
// footer's page count.
TEST(WindowExport, PrintsToAFile)
{
  Server server([&](const qb::test::Request &) {
    Response page;
    page.header("Content-Type", "text/html; charset=utf-8");
    page.body = "<title>Printed page</title><p style='font-size:30px'>Printed words</p>";
    return page;
  });
  BrowserSession browser({server.url("/")});
  std::string window = browser.wait_for_title("Printed page");
  ASSERT_FALSE(window.empty());
  browser.key(window, "ctrl+p");
  std::string dialog = browser.wait_for_title("^Print$");
  ASSERT_FALSE(dialog.empty()) << browser.output();
  // The file printer is the list's first row (once the dialog has listed it); the
  // Print button sits in the dialog's bottom right corner.
  auto size = [&](const char *key) {
    std::string geometry = browser.xdotool({"getwindowgeometry", "--shell", dialog});
    size_t at = geometry.find(key);
    return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + strlen(key));
  };
  const std::string path = browser.home() + "/Downloads/Printed page.pdf";
  std::string chooser;
  for (int attempt = 0; attempt < 20 && chooser.empty(); attempt++) {
    browser.click(dialog, 85, 90);
    browser.click(dialog, size("WIDTH=") - 45, size("HEIGHT=") - 29);
    for (int i = 0; i < 25 && chooser.empty(); i++) {
      g_usleep(40000);
      std::string found = browser.xdotool({"search", "--name", "^Print to file$"});
      chooser = found.substr(0, found.find('\n'));
    }
  }
  ASSERT_FALSE(chooser.empty()) << browser.output();
  for (int attempt = 0; attempt < 10 && read_file(path).empty(); attempt++) {
    browser.key(chooser, "Return");
    for (int i = 0; i < 100 && read_file(path).empty(); i++)
      g_usleep(20000);
  }
  g_usleep(100000);
  std::string text = pdf_text(path);
  EXPECT_NE(text.find("Printed words"), std::string::npos) << text << " (" << read_file(path).size() << " bytes)";
  EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Primary+D bookmarks the page in a private file; the next run reads it back, so the
// same key then removes the bookmark.
TEST(WindowBookmarks, BookmarksSurviveARestart)
{
  char *path_text = qb_bookmarks_path();
  std::string path = path_text;
  g_free(path_text);
  g_remove(path.c_str());
  Server server([](const qb::test::Request &) {
    Response page;
    page.header("Content-Type", "text/html");
    page.body = "<title>Kept page</title>";
    return page;
  });
  const std::string url = server.url("/");
  auto wait_for_file = [&](const std::string &expected) {
    for (int i = 0; i < 250 && read_file(path) != expected; i++)
      g_usleep(20000);
    return read_file(path);
  };
  {
    BrowserSession browser({url});
    std::string window = browser.wait_for_title("Kept page");
    ASSERT_FALSE(window.empty());
    browser.key(window, "ctrl+d");
    EXPECT_EQ(wait_for_file(url + "\tKept page\n"), url + "\tKept page\n") << browser.output();
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(browser.quit(window), 0) << browser.output();
  }
  {
    BrowserSession browser({url});
    std::string window = browser.wait_for_title("Kept page");
    ASSERT_FALSE(window.empty());
    browser.key(window, "ctrl+d");
    EXPECT_EQ(wait_for_file(""), "") << browser.output();
    EXPECT_EQ(browser.quit(window), 0) << browser.output();
  }
  g_remove(path.c_str());
}

} // namespace
