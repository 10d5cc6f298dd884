#include "headless_fixture.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A copy of a test file in a folder of the temporary home that the sandbox lets the
// program read.
std::string readable_copy(const char *source, const std::string &copy)
{
  write_file(copy, read_file(source));
  return copy;
}

// The layout tests' font configuration, in the user's fontconfig folder.
const std::string &font_config()
{
  static const std::string path = readable_copy(QB_TEST_SOURCE_DIR "/../layout/fonts.conf",
                                                temp_home().root() + "/XDG_CONFIG_HOME/fontconfig/qb-test-fonts.conf");
  return path;
}

// The leak checker of the sanitizer build reads its suppressions when the program
// ends, inside the sandbox: the copy lies in the runtime folder.
const std::string &leak_suppressions()
{
  static const std::string path = readable_copy(QB_TEST_SOURCE_DIR "/headless_lsan.supp",
                                                temp_home().root() + "/XDG_RUNTIME_DIR/qb-test-lsan.supp");
  return path;
}

} // namespace

EnvList headless_env(const EnvList &extra)
{
  std::string home = temp_home().root() + "/home";
  g_mkdir_with_parents(home.c_str(), 0700);
  EnvList env{
      {"HOME", home}, {"FONTCONFIG_FILE", font_config()}, {"LSAN_OPTIONS", "suppressions=" + leak_suppressions()}};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

ProgramResult run_headless(const std::vector<std::string> &args, const EnvList &extra)
{
  std::vector<std::string> all{"--headless"};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(all, "1", nullptr, headless_env(extra));
}

MeasuredRun run_headless_measured(const std::vector<std::string> &args, RunLimits stop_at, size_t address_space)
{
  std::vector<std::string> all{"--headless"};
  all.insert(all.end(), args.begin(), args.end());
  return run_program_measured(all, "1", headless_env(), stop_at, address_space);
}

std::string file_url(const std::string &path)
{
  char *url = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = url ? url : "";
  g_free(url);
  return text;
}

std::string fixture_url(const std::string &name)
{
  char *path = g_canonicalize_filename(QB_TEST_SOURCE_DIR "/headless_fixtures", nullptr);
  std::string url = file_url(std::string(path) + "/" + name);
  g_free(path);
  return url;
}

std::string expected_path(const std::string &name)
{
  return QB_TEST_SOURCE_DIR "/headless_fixtures/expected/" + name;
}

void expect_matches_file(const std::string &actual, const std::string &name)
{
  std::string path = expected_path(name);
  if (g_getenv("UPDATE_EXPECTATIONS")) {
    write_file(path, actual);
    return;
  }
  ASSERT_TRUE(exists(path)) << path << " is missing; run with UPDATE_EXPECTATIONS=1";
  EXPECT_EQ(actual, read_file(path)) << "differs from " << path;
}

int landlock_abi()
{
  constexpr long kCreateRuleset = 444;
  constexpr unsigned kCreateRulesetVersion = 1;
  long version = syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion);
  return version > 0 ? static_cast<int>(version) : 0;
}

namespace {

bool pixel_near(uint32_t pixel, uint32_t rgb, int tolerance)
{
  for (int shift : {0, 8, 16})
    if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

} // namespace

std::string draw_png(const std::string &page_path, int viewport)
{
  std::string out = page_path + ".png";
  ProgramResult run = run_headless({"--url=" + file_url(page_path), "--dump=png:" + out,
                                    "--viewport=" + std::to_string(viewport), "--settle-ms=0", "--time-ms=0"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.exit_status == 0 ? out : "";
}

void expect_pixels(const std::string &png, const std::vector<PixelProbe> &probes)
{
  for (const PixelProbe &p : probes) {
    uint32_t pixel = pixel_at(png, p.x, p.y);
    EXPECT_TRUE(pixel_near(pixel, p.rgb, p.tolerance))
        << p.what << " at " << p.x << "," << p.y << ": got " << std::hex << pixel << ", want " << p.rgb;
  }
}

uint32_t pixel_at(const std::string &path, int x, int y)
{
  cairo_surface_t *surface = cairo_image_surface_create_from_png(path.c_str());
  uint32_t pixel = 0;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(surface) &&
      y < cairo_image_surface_get_height(surface)) {
    cairo_surface_flush(surface);
    const unsigned char *row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    memcpy(&pixel, row + 4 * x, sizeof pixel);
  }
  cairo_surface_destroy(surface);
  return pixel;
}
