/*
 * Starts the program under test as a child and collects its exit status and output, and supplies
 * the temporary folders and file helpers around such runs. Both ways of running build their
 * arguments and environment with the same helpers. The plain run lets GLib wait and gather
 * everything; the measured one polls the child itself, draining both pipes while it checks time
 * and memory, and reaps it with its resource usage.
 */
#include "program_run.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

// The pointers borrow the strings in `args`, which must outlive the result. The closing null is
// what exec needs to find the end.
std::vector<char *> program_argv(const std::vector<std::string> &args)
{
  std::vector<char *> argv{const_cast<char *>(QB_EXE)};
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The test runner's environment with QB_ALLOW_ROOT as asked and `env` applied; free
// it with g_strfreev.
char **program_environ(std::optional<const char *> allow_root, const EnvList &env)
{
  char **environ_list = g_get_environ();
  // GLib's environment setters consume the list and return the one to use from then on, hence the
  // reassignments. `env` is applied last, so a QB_ALLOW_ROOT entry in it would win over
  // `allow_root`.
  environ_list = allow_root ? g_environ_setenv(environ_list, "QB_ALLOW_ROOT", *allow_root, TRUE)
                            : g_environ_unsetenv(environ_list, "QB_ALLOW_ROOT");
  for (const auto &[name, value] : env)
    environ_list = g_environ_setenv(environ_list, name.c_str(), value.c_str(), TRUE);
  return environ_list;
}

// The second field of statm is resident pages: with 4096-byte pages, 2560 of them give 2560 * 4 =
// 10240 KiB. An unreadable file gives 0, which passes for being under the limit.
long resident_kib(GPid pid)
{
  long size = 0;
  long resident = 0;
  std::string statm = read_file("/proc/" + std::to_string(pid) + "/statm");
  if (std::sscanf(statm.c_str(), "%ld %ld", &size, &resident) != 2)
    return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One output stream of a measured child: keeps its head or its tail, counts the rest.
struct Stream {
  Stream(int fd, size_t keep, bool keep_tail) : fd(fd), keep(keep), keep_tail(keep_tail) {}

  int fd;
  size_t keep;
  bool keep_tail;
  std::string text;
  size_t total = 0;

  // Reads what is waiting; closes the stream at its end.
  void read_available()
  {
    char buffer[65536];
    // Needs a non-blocking descriptor, or the read after the last waiting byte would stall the
    // watcher. An fd of -1 marks a stream already closed, making further calls harmless.
    while (fd >= 0) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        return; // nothing more for now
      if (n == 0) {
        close(fd);
        fd = -1;
        return;
      }
      total += static_cast<size_t>(n);
      text.append(buffer, static_cast<size_t>(n));
      // Trimming after each read bounds the text to `keep` plus one buffer. Keeping a 4096-byte
      // tail, 4000 bytes held and 200 read drop the first 104.
      if (text.size() > keep && keep_tail)
        text.erase(0, text.size() - keep);
      else if (text.size() > keep)
        text.resize(keep);
    }
  }
};

} // namespace

namespace {

// Runs in the child between fork and exec: setrlimit is safe there.
void limit_address_space(gpointer bytes)
{
  // Points at the caller's `address_space`, which the forked child sees in its own copy of the
  // memory. Soft and hard limit are set alike.
  rlim_t limit = *static_cast<const size_t *>(bytes);
  struct rlimit as_limit {limit, limit};
  setrlimit(RLIMIT_AS, &as_limit);
}

} // namespace

MeasuredRun run_program_measured(const std::vector<std::string> &args, std::optional<const char *> allow_root,
                                 const EnvList &env, RunLimits stop_at, size_t address_space)
{
  std::vector<char *> argv = program_argv(args);
  char **environ_list = program_environ(allow_root, env);
  GPid pid = 0;
  int out_fd = -1;
  int err_fd = -1;
  auto start = std::chrono::steady_clock::now();
  GSpawnChildSetupFunc setup = address_space ? limit_address_space : nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would arrange the reaping itself, and wait4 below could
  // not collect the status and usage.
  bool spawned = g_spawn_async_with_pipes(nullptr, argv.data(), environ_list, G_SPAWN_DO_NOT_REAP_CHILD, setup,
                                          &address_space, &pid, nullptr, &out_fd, &err_fd, nullptr);
  g_strfreev(environ_list);
  MeasuredRun run;
  EXPECT_TRUE(spawned);
  if (!spawned)
    return run;
  Stream out{out_fd, 65536, false};
  Stream err{err_fd, 4096, true};
  for (int fd : {out_fd, err_fd})
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  int wait_status = 0;
  struct rusage usage {};
  // WNOHANG returns 0 while the child runs, so the loop goes on until it is reaped; wait4 also
  // fills in the usage of this one child.
  while (wait4(pid, &wait_status, WNOHANG, &usage) != pid) {
    if (elapsed() > stop_at.seconds || resident_kib(pid) > stop_at.rss_kib) {
      kill(pid, SIGKILL);
      run.stopped = true;
      // After SIGKILL a blocking wait is short, and it is still needed for the status and the peak
      // memory.
      wait4(pid, &wait_status, 0, &usage);
      break;
    }
    struct pollfd fds[2] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
    // Output wakes the loop early; otherwise the limits are checked about every 20 ms. poll
    // ignores an entry whose fd is -1, so closed streams need no special case.
    poll(fds, 2, 20);
    out.read_available();
    err.read_available();
  }
  run.seconds = elapsed();
  // The child may have written between the last read and its end, and those bytes still wait in
  // the pipes. A stream whose write end some other process holds open stays non-negative and is
  // closed below.
  out.read_available();
  err.read_available();
  for (int fd : {out.fd, err.fd})
    if (fd >= 0)
      close(fd);
  g_spawn_close_pid(pid);

  // A killed run has exit_status -1 and signal 9.
  run.exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  run.peak_rss_kib = usage.ru_maxrss;
  run.out_bytes = out.total;
  run.out_head = std::move(out.text);
  run.err_tail = std::move(err.text);
  return run;
}

ProgramResult run_program(const std::vector<std::string> &args, std::optional<const char *> allow_root, const char *cwd,
                          const EnvList &env)
{
  std::vector<char *> argv = program_argv(args);
  char **environ_list = program_environ(allow_root, env);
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
  // ASSERT_TRUE leaves only this function; the calling test runs on with the failure recorded.
  ASSERT_TRUE(g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()), nullptr))
      << path;
}

std::string read_file(const std::string &path)
{
  char *contents = nullptr;
  gsize length = 0;
  // A missing file and an empty one both read as "".
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
    return "";
  // The explicit length keeps zero bytes, as in pictures.
  std::string text(contents, length);
  g_free(contents);
  return text;
}

size_t count_of(const std::string &text, const std::string &word)
{
  size_t n = 0;
  // Advancing by one character finds overlaps: "aa" occurs twice in "aaa".
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    n++;
  return n;
}
