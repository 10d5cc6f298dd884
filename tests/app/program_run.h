// Runs the real program as a child process, and temporary folders for its files.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ProgramResult {
  int exit_status; // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

// QB_ALLOW_ROOT is taken from `allow_root` (unset when nullopt), whatever the test
// runner set; `env` adds or replaces further variables.
ProgramResult run_program(const std::vector<std::string> &args, std::optional<const char *> allow_root,
                          const char *cwd = nullptr, const EnvList &env = {});

// A temporary folder removed with everything in it at the end of the test.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

bool exists(const std::string &path);
// Writes `contents` to `path`, creating its folder first.
void write_file(const std::string &path, const std::string &contents);
std::string read_file(const std::string &path);
