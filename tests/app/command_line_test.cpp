#include "qb_config.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ProgramRun {
  int status;
  std::string out;
};

ProgramRun run_program(std::initializer_list<const char *> args)
{
  std::vector<char *> argv{const_cast<char *>(QB_EXE)};
  for (const char *a : args)
    argv.push_back(const_cast<char *>(a));
  argv.push_back(nullptr);
  char *out = nullptr;
  int status = -1;
  GError *error = nullptr;
  // The child inherits this process's temporary XDG folders.
  EXPECT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                           &status, &error));
  ProgramRun run{g_spawn_check_wait_status(status, nullptr) ? 0 : 1, out ? out : ""};
  g_free(out);
  g_clear_error(&error);
  return run;
}

TEST(CommandLine, PrintConfigPrintsTheDumpAndExitsZero)
{
  temp_home();
  g_setenv("QB_HOME_URL", "https://cli.example/", TRUE);
  ProgramRun run = run_program({"--proxy=http://ignored.example:1", "--print-config", "--no-such-option"});
  EXPECT_EQ(run.status, 0);
  qb_config_init();
  char *expected = qb_config_dump();
  EXPECT_EQ(run.out, expected);
  EXPECT_NE(run.out.find("home_url              = https://cli.example/\n"), std::string::npos);
  g_free(expected);
  qb_config_shutdown();
  g_unsetenv("QB_HOME_URL");
}

} // namespace
