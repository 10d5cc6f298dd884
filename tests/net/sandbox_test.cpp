// The sandbox at work: the test program runs itself again as a child (SandboxProbe.Run)
// with temporary XDG folders, confines itself there and reports which file accesses and
// system calls still succeed.
#include "qb_sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Report = std::vector<std::pair<std::string, std::string>>;

constexpr const char *kBegin = "--- probe\n";
constexpr const char *kEnd = "--- end\n";

std::string outcome(int rc)
{
  if (rc >= 0)
    return "ok";
  const char *name = strerrorname_np(errno);
  return name ? name : "?";
}

std::string try_open(const std::string &path, int flags)
{
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  std::string result = outcome(fd);
  if (fd >= 0)
    close(fd);
  return result;
}

Report probe_files(const std::string &root)
{
  const int kRead = O_RDONLY;
  const int kCreate = O_WRONLY | O_CREAT;
  return {
      {"read outside every rule", try_open(root + "/secret.txt", kRead)},
      {"read named page", try_open(root + "/named/page.html", kRead)},
      {"read beside named page", try_open(root + "/named/other.html", kRead)},
      {"read X authority", try_open(root + "/xauth/Xauthority", kRead)},
      {"read beside X authority", try_open(root + "/xauth/other", kRead)},
      {"read user font config", try_open(root + "/config/fontconfig/fonts.conf", kRead)},
      {"read other user config", try_open(root + "/config/other.conf", kRead)},
      {"create in user config", try_open(root + "/config/new.conf", kCreate)},
      {"create in product config", try_open(root + "/config/quillembrook/new.conf", kCreate)},
      {"create in product cache", try_open(root + "/cache/quillembrook/cache/entry", kCreate)},
      {"create in runtime folder", try_open(root + "/run/new", kCreate)},
      {"create in downloads", try_open(root + "/home/Downloads/new", kCreate)},
      {"create in home folder", try_open(root + "/home/new", kCreate)},
      {"folder outside home created", g_file_test((root + "/elsewhere").c_str(), G_FILE_TEST_EXISTS) ? "yes" : "no"},
      {"create in output folder", try_open(root + "/out/new.png", kCreate)},
      {"write output file", try_open(root + "/out-file.png", O_WRONLY | O_TRUNC)},
      {"create beside output file", try_open(root + "/out-file-2.png", kCreate)},
      {"read system library folder", try_open("/usr/lib", O_RDONLY | O_DIRECTORY)},
      {"read /dev/null", try_open("/dev/null", kRead)},
  };
}

Report probe_calls()
{
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return {{"pipe", outcome(-1)}};
  char byte = 'x';
  // The kernel reads the request as 32 bits; the upper half must not get past the filter.
  unsigned long tiocsti_high = (1ul << 32) | TIOCSTI;
  int pending = 0;
  bool thread_ran = false;
  std::thread([&] { thread_ran = true; }).join();
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  char *const no_args[] = {nullptr};
  Report report = {
      {"execve", outcome(execve("/nonexistent/qb-program", no_args, no_args))},
      {"chroot", outcome(static_cast<int>(syscall(SYS_chroot, "/nonexistent/qb-root")))},
      {"ioctl TIOCSTI", outcome(static_cast<int>(syscall(SYS_ioctl, pipe_fds[0], TIOCSTI, &byte)))},
      {"ioctl TIOCSTI, upper bits set",
       outcome(static_cast<int>(syscall(SYS_ioctl, pipe_fds[0], tiocsti_high, &byte)))},
      {"ioctl FIONREAD", outcome(ioctl(pipe_fds[0], FIONREAD, &pending))},
      {"socket", outcome(sock)},
      {"thread", thread_ran ? "ok" : "not run"},
  };
  if (sock >= 0)
    close(sock);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  return report;
}

std::string render(const Report &report)
{
  std::string text;
  for (const auto &[label, result] : report)
    text += label + ": " + result + "\n";
  return text;
}

// The child side: runs only when the parent test starts it.
TEST(SandboxProbe, Run)
{
  const char *root_env = g_getenv("QB_SANDBOX_PROBE_ROOT");
  if (!root_env)
    GTEST_SKIP() << "the child of the Sandbox tests";
  std::string root(root_env);
  qb_security_add_writable_dir((root + "/out").c_str());
  qb_security_add_writable_file((root + "/out-file.png").c_str());
  qb_security_add_readable_path((root + "/named/page.html").c_str());
  qb_security_sandbox_init(nullptr);
  qb_security_seccomp_init();
  std::string text = kBegin + render(probe_files(root)) + render(probe_calls()) + kEnd;
  fputs(text.c_str(), stdout);
  fflush(stdout);
  // Nothing after the report: the test framework's own exit work is not sandbox-proof.
  _exit(0);
}

void write_file(const std::string &path)
{
  char *dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  ASSERT_TRUE(g_file_set_contents(path.c_str(), "x", 1, nullptr)) << path;
}

// Runs the probe in a fresh temporary tree with `extra_env` set and, when given, a
// download folder configured in user-dirs.dirs ("$ROOT" stands for the tree); returns
// its report.
std::string run_probe(std::initializer_list<const char *> extra_env, std::string download_dir = "")
{
  char *tmp = g_dir_make_tmp("qb-sandbox-XXXXXX", nullptr);
  std::string root(tmp);
  g_free(tmp);
  for (const char *file : {"/secret.txt", "/named/page.html", "/named/other.html", "/xauth/Xauthority", "/xauth/other",
                           "/config/fontconfig/fonts.conf", "/config/other.conf", "/out-file.png"})
    write_file(root + file);
  for (const char *dir : {"/data", "/cache", "/run", "/home", "/out"})
    g_mkdir_with_parents((root + dir).c_str(), 0700);
  if (!download_dir.empty()) {
    if (download_dir.starts_with("$ROOT"))
      download_dir.replace(0, 5, root);
    std::string line = "XDG_DOWNLOAD_DIR=\"" + download_dir + "\"\n";
    g_file_set_contents((root + "/config/user-dirs.dirs").c_str(), line.c_str(), -1, nullptr);
  }

  char **env = g_get_environ();
  for (const char *name : {"QB_NO_SANDBOX", "QB_NO_SECCOMP", "XDG_DOWNLOAD_DIR"})
    env = g_environ_unsetenv(env, name);
  const std::pair<const char *, std::string> vars[] = {
      {"QB_SANDBOX_PROBE_ROOT", root},
      {"XDG_CONFIG_HOME", root + "/config"},
      {"XDG_DATA_HOME", root + "/data"},
      {"XDG_CACHE_HOME", root + "/cache"},
      {"XDG_RUNTIME_DIR", root + "/run"},
      {"HOME", root + "/home"},
      {"XAUTHORITY", root + "/xauth/Xauthority"},
  };
  for (const auto &[name, value] : vars)
    env = g_environ_setenv(env, name, value.c_str(), TRUE);
  for (const char *name : extra_env)
    env = g_environ_setenv(env, name, "1", TRUE);

  char *self = g_file_read_link("/proc/self/exe", nullptr);
  char *argv[] = {self, const_cast<char *>("--gtest_filter=SandboxProbe.Run"), nullptr};
  char *out = nullptr;
  int wait_status = 0;
  EXPECT_TRUE(g_spawn_sync(nullptr, argv, env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                           &wait_status, nullptr));
  std::string text = out ? out : "";
  g_free(out);
  g_free(self);
  g_strfreev(env);
  std::filesystem::remove_all(root);
  size_t begin = text.find(kBegin);
  size_t end = text.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos)
    return "no report:\n" + text;
  begin += strlen(kBegin);
  return text.substr(begin, end - begin);
}

// The Landlock ABI version of the kernel (0 without Landlock); the rules need 2 (REFER).
int landlock_abi()
{
  constexpr long kCreateRuleset = 444;
  constexpr unsigned kCreateRulesetVersion = 1;
  long version = syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion);
  return version > 0 ? static_cast<int>(version) : 0;
}

#define SKIP_WITHOUT_LANDLOCK()                                                                                        \
  if (landlock_abi() < 2)                                                                                              \
  GTEST_SKIP() << "the kernel has no Landlock with the REFER right"

const char *const kUnconfinedCalls = "execve: ENOENT\n"
                                     "chroot: ENOENT\n"
                                     "ioctl TIOCSTI: ENOTTY\n"
                                     "ioctl TIOCSTI, upper bits set: ENOTTY\n"
                                     "ioctl FIONREAD: ok\n"
                                     "socket: ok\n"
                                     "thread: ok\n";

const char *const kConfinedFiles = "read outside every rule: EACCES\n"
                                   "read named page: ok\n"
                                   "read beside named page: EACCES\n"
                                   "read X authority: ok\n"
                                   "read beside X authority: EACCES\n"
                                   "read user font config: ok\n"
                                   "read other user config: EACCES\n"
                                   "create in user config: EACCES\n"
                                   "create in product config: ok\n"
                                   "create in product cache: ok\n"
                                   "create in runtime folder: ok\n"
                                   "create in downloads: ok\n"
                                   "create in home folder: EACCES\n"
                                   "folder outside home created: no\n"
                                   "create in output folder: ok\n"
                                   "write output file: ok\n"
                                   "create beside output file: EACCES\n"
                                   "read system library folder: ok\n"
                                   "read /dev/null: ok\n";

TEST(Sandbox, ConfinesFilesAndSystemCalls)
{
  SKIP_WITHOUT_LANDLOCK();
  EXPECT_EQ(run_probe({}), std::string(kConfinedFiles) + "execve: EPERM\n"
                                                         "chroot: EPERM\n"
                                                         "ioctl TIOCSTI: EPERM\n"
                                                         "ioctl TIOCSTI, upper bits set: EPERM\n"
                                                         "ioctl FIONREAD: ok\n"
                                                         "socket: ok\n"
                                                         "thread: ok\n");
}

TEST(Sandbox, NoSeccompKeepsOnlyTheFileRules)
{
  SKIP_WITHOUT_LANDLOCK();
  EXPECT_EQ(run_probe({"QB_NO_SECCOMP"}), std::string(kConfinedFiles) + kUnconfinedCalls);
}

TEST(Sandbox, DownloadFolderIsWritableOnlyStrictlyBelowHome)
{
  SKIP_WITHOUT_LANDLOCK();
  std::string as_home = run_probe({}, "$HOME");
  EXPECT_NE(as_home.find("create in home folder: EACCES\n"), std::string::npos) << as_home;
  std::string outside = run_probe({}, "$ROOT/elsewhere");
  EXPECT_NE(outside.find("folder outside home created: no\n"), std::string::npos) << outside;
  std::string configured = run_probe({}, "$HOME/Downloads");
  EXPECT_NE(configured.find("create in downloads: ok\n"), std::string::npos) << configured;
}

TEST(Sandbox, NoSandboxAppliesNeither)
{
  std::string report = run_probe({"QB_NO_SANDBOX"});
  EXPECT_NE(report.find("read outside every rule: ok\n"), std::string::npos) << report;
  EXPECT_NE(report.find("create in user config: ok\n"), std::string::npos) << report;
  EXPECT_NE(report.find(kUnconfinedCalls), std::string::npos) << report;
}

} // namespace
