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
// run_headless with the child's cost measured, killed once it passes `stop_at`.
MeasuredRun run_headless_measured(const std::vector<std::string> &args, RunLimits stop_at);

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

// The Landlock ABI version of the kernel (0 without Landlock); the sandbox needs 2.
int landlock_abi();
