#include "program_run.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <filesystem>

ProgramResult run_program(const std::vector<std::string> &args, std::optional<const char *> allow_root, const char *cwd,
                          const EnvList &env)
{
  std::vector<char *> argv{const_cast<char *>(QB_EXE)};
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  char **environ_list = g_get_environ();
  environ_list = allow_root ? g_environ_setenv(environ_list, "QB_ALLOW_ROOT", *allow_root, TRUE)
                            : g_environ_unsetenv(environ_list, "QB_ALLOW_ROOT");
  for (const auto &[name, value] : env)
    environ_list = g_environ_setenv(environ_list, name.c_str(), value.c_str(), TRUE);
  char *out = nullptr;
  char *err = nullptr;
  int wait_status = 0;
  EXPECT_TRUE(g_spawn_sync(cwd, argv.data(), environ_list, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait_status,
                           nullptr));
  ProgramResult run{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, out ? out : "", err ? err : ""};
  g_free(out);
  g_free(err);
  g_strfreev(environ_list);
  return run;
}

TempDir::TempDir()
{
  temp_home();
  char *dir = g_dir_make_tmp("qb-app-XXXXXX", nullptr);
  path_ = dir;
  g_free(dir);
}

TempDir::~TempDir()
{
  std::filesystem::remove_all(path_);
}

bool exists(const std::string &path)
{
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

void write_file(const std::string &path, const std::string &contents)
{
  char *dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  ASSERT_TRUE(g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()), nullptr))
      << path;
}

std::string read_file(const std::string &path)
{
  char *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
    return "";
  std::string text(contents, length);
  g_free(contents);
  return text;
}
