// Headless runs of the real program for the tests: a private home, the layout tests'
// fonts, and the fixture pages with their expectation files.
#pragma once

#include "program_run.h"

#include <cstdint>
#include <string>
#include <vector>

// The environment of every headless run: HOME in the temporary home, the fixed font
// set and the leak checker's suppressions (both copied where the sandbox lets the
// program read them). `extra` is added.
EnvList headless_env(const EnvList &extra = {});

// quillembrook --headless <args> with QB_ALLOW_ROOT=1 and headless_env(extra).
ProgramResult run_headless(const std::vector<std::string> &args, const EnvList &extra = {});
// run_headless with the child's cost measured, killed once it passes `stop_at`, under
// an address-space limit of `address_space` bytes when that is not 0.
MeasuredRun run_headless_measured(const std::vector<std::string> &args, RunLimits stop_at, size_t address_space = 0);

// How many times longer a run may take in the sanitizer build, which runs several times
// slower (and on CI's two cores beside other tests).
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowBuildFactor = 5.0;
#else
constexpr double kSlowBuildFactor = 1.0;
#endif

// The file: URL of a fixture page in headless_fixtures/.
std::string fixture_url(const std::string &name);
// The path of an expectation file in headless_fixtures/expected/.
std::string expected_path(const std::string &name);

// Compares `actual` with the expectation file; rewrites it when UPDATE_EXPECTATIONS is set.
void expect_matches_file(const std::string &actual, const std::string &name);

// A file: URL of a local path.
std::string file_url(const std::string &path);

// The colour of one pixel of a PNG file as cairo keeps it: 0xAARRGGBB.
uint32_t pixel_at(const std::string &path, int x, int y);

// One pixel a picture must show: `rgb` (0xRRGGBB) within `tolerance` per channel.
struct PixelProbe {
  const char *what;
  int x, y;
  uint32_t rgb;
  int tolerance;
};
// Draws a local page with a headless run at `viewport` px into a PNG beside it and
// returns the PNG's path; a failed run is a test failure and gives "".
std::string draw_png(const std::string &page_path, int viewport);
// Checks every probe against the PNG file (one test failure per wrong pixel).
void expect_pixels(const std::string &png, const std::vector<PixelProbe> &probes);

// The Landlock ABI version of the kernel (0 without Landlock); the sandbox needs 2.
int landlock_abi();
