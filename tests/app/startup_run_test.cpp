// Start-up of the real program: root refusal, the output paths registered before the
// sandbox, the libraries loaded at start.
#include "headless_fixture.h"
#include "program_run.h"
#include "qb_watchdog.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

TEST(StartupRun, RootIsRefusedWithoutQbAllowRoot)
{
  if (geteuid() != 0 && getuid() != 0)
    GTEST_SKIP() << "needs to run as root";
  ProgramResult refused = run_program({"--print-config"}, std::nullopt);
  EXPECT_EQ(refused.exit_status, 77);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("quillembrook: refusing to run as root.\n"
                             "  Web browsers process untrusted content; running as root exposes\n"),
            std::string::npos)
      << refused.err;
  // Set to any value, the empty text included, running as root goes on.
  for (const char *value : {"", "1"}) {
    ProgramResult allowed = run_program({"--print-config"}, value);
    EXPECT_EQ(allowed.exit_status, 0) << allowed.err;
    EXPECT_NE(allowed.out.find("home_url"), std::string::npos);
    EXPECT_NE(allowed.err.find("running as root because QB_ALLOW_ROOT is set"), std::string::npos);
  }
}

// Without --headless or --print-config the browser window opens; with no display to
// open it on, the run ends with GTK's reason and the status that tells a supervisor
// not to start it again.
TEST(StartupRun, WithoutADisplayTheWindowCannotOpen)
{
  // NB: the usual environment of the tests' runs keeps the sanitizer build's leak
  // checker off the font library's caches.
  ProgramResult run = run_program({"--no-watchdog", "about:blank"}, "1", nullptr,
                                  headless_env({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
  EXPECT_EQ(run.exit_status, QB_EXIT_NO_DISPLAY);
  EXPECT_NE(run.err.find("cannot open display"), std::string::npos) << run.err;
}

TEST(StartupRun, OutputFoldersAreCreatedPrivate)
{
  TempDir temp;
  const std::string &dir = temp.path();
  std::string png = "--dump=png:" + dir + "/pictures/sub/page.png";
  std::string shot = "--screenshot=" + dir + "/shots/a.png";
  run_program({"--headless", png.c_str(), shot.c_str(), "--dump=pdf:", "--dump=pdf:-x/y.pdf", "about:blank"}, "1",
              dir.c_str());
  GStatBuf info;
  ASSERT_EQ(g_stat((dir + "/pictures/sub").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(exists(dir + "/shots"));
  // An empty path and one beginning with a dash name nothing.
  EXPECT_FALSE(exists(dir + "/-x"));
}

TEST(StartupRun, OutputInTheHomeFolderIsRegisteredAloneWithItsInitialSnapshot)
{
  TempDir temp;
  std::string home = temp.path() + "/home";
  g_mkdir_with_parents(home.c_str(), 0700);
  std::string in_home = "--dump=pdf:" + home + "/doc.pdf";
  std::string below_home = "--dump=png:" + home + "/pictures/page.png";
  const char *saved_home = g_getenv("HOME");
  std::string old_home = saved_home ? saved_home : "";
  g_setenv("HOME", home.c_str(), TRUE);
  run_program({"--headless", in_home.c_str(), below_home.c_str()}, "1");
  if (saved_home)
    g_setenv("HOME", old_home.c_str(), TRUE);
  else
    g_unsetenv("HOME");
  EXPECT_TRUE(exists(home + "/doc.pdf"));
  EXPECT_TRUE(exists(home + "/doc-initial.pdf"));
  // A folder of its own is opened whole; nothing is created in it.
  EXPECT_TRUE(exists(home + "/pictures"));
  EXPECT_FALSE(exists(home + "/pictures/page.png"));
}

TEST(StartupRun, BareOutputFileNameIsRegisteredAloneWithItsInitialSnapshot)
{
  TempDir temp;
  const std::string &dir = temp.path();
  ProgramResult run = run_program({"--headless", "--dump=png:page.png", "--settle-ms=0", "--time-ms=0", "about:blank"},
                                  "1", dir.c_str());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Both pictures were written inside the sandbox.
  EXPECT_TRUE(read_file(dir + "/page.png").starts_with("\x89PNG"));
  EXPECT_TRUE(read_file(dir + "/page-initial.png").starts_with("\x89PNG"));
}

// The PDF reader and the SVG and AVIF decoders are opened when a document first needs
// them (the PDF view, picture and hostile-page tests run them so): the program's dynamic
// section does not ask the loader for them at start.
TEST(StartupRun, LibrariesOpenedOnFirstUseAreNotLoadedAtStart)
{
  gchar *out = nullptr;
  gint status = -1;
  std::string command = std::string("readelf --dynamic --wide ") + QB_EXE;
  ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr));
  std::string dynamic = out ? out : "";
  g_free(out);
  ASSERT_NE(dynamic.find("Shared library: [libglib-2.0.so.0]"), std::string::npos) << dynamic;
  for (const char *library : {"libpoppler-glib.so", "librsvg-2.so", "libavif.so"})
    EXPECT_EQ(dynamic.find(library), std::string::npos) << library << " is loaded at start";
}

} // namespace
