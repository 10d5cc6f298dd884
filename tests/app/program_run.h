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

// What a measured run cost, from the child's own resource usage.
struct MeasuredRun {
  int exit_status = -1; // -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, else 0
  bool stopped = false; // killed by the watcher for passing a limit
  double seconds = 0;   // wall time
  long peak_rss_kib = 0;
  size_t out_bytes = 0;
  std::string out_head; // the first 64 KiB of standard output
  std::string err_tail; // the last 4 KiB of standard error
};

// Where a measured run is killed, so that a runaway child cannot hang the tests or
// take the machine's memory.
struct RunLimits {
  double seconds;
  long rss_kib;
};

// run_program for a child whose cost matters: its outputs are drained as they come,
// and it is killed once it passes `stop_at`. An `address_space` other than 0 is the
// child's RLIMIT_AS in bytes, so that its allocations fail as on a small machine.
MeasuredRun run_program_measured(const std::vector<std::string> &args, std::optional<const char *> allow_root,
                                 const EnvList &env, RunLimits stop_at, size_t address_space = 0);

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
// How often `word` occurs in `text` (overlapping occurrences counted).
size_t count_of(const std::string &text, const std::string &word);
