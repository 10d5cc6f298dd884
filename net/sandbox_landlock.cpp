// Landlock confinement of the file system (Linux Landlock ABI, through raw system
// calls: the C library has no wrappers).
#include "qb_sandbox.h"

#include "sandbox_rules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// x86-64 system call numbers (the same on every architecture with the generic table).
constexpr long kCreateRuleset = 444;
constexpr long kAddRule = 445;
constexpr long kRestrictSelf = 446;

constexpr int kRulePathBeneath = 1;

struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};
static_assert(sizeof(RulesetAttr) == 24);

struct __attribute__((packed)) PathBeneathAttr {
  uint64_t allowed_access;
  int32_t parent_fd;
};

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd()
  {
    if (fd_ >= 0)
      close(fd_);
  }
  int get() const { return fd_; }

private:
  int fd_;
};

// A missing path is skipped; a path that is not a directory keeps only the rights the
// kernel allows on files (it rejects directory rights there).
void add_path_rule(const Fd &ruleset, const SandboxRule &rule)
{
  Fd target(open(rule.path.c_str(), O_PATH | O_CLOEXEC));
  if (target.get() < 0)
    return;
  struct stat info {};
  if (fstat(target.get(), &info) != 0)
    return;
  uint64_t access = rule.access;
  if (!S_ISDIR(info.st_mode))
    access &= landlock_access::kFileRights;
  PathBeneathAttr attr{access, target.get()};
  if (syscall(kAddRule, ruleset.get(), kRulePathBeneath, &attr, 0) != 0)
    g_info("landlock: add_rule failed for %s: %s", rule.path.c_str(), g_strerror(errno));
}

void restrict_to(const std::vector<SandboxRule> &rules)
{
  RulesetAttr attr{landlock_access::kHandled, 0, 0};
  Fd ruleset(static_cast<int>(syscall(kCreateRuleset, &attr, sizeof attr, 0)));
  if (ruleset.get() < 0) {
    // No Landlock in this kernel, or switched off; a kernel that lacks the REFER right
    // rejects the attribute and ends up here too.
    if (errno != ENOSYS && errno != EOPNOTSUPP)
      g_info("landlock: create_ruleset failed: %s", g_strerror(errno));
    return;
  }
  // Without no-new-privileges only a privileged process may restrict itself.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    g_info("landlock: PR_SET_NO_NEW_PRIVS failed: %s", g_strerror(errno));
  for (const SandboxRule &rule : rules)
    add_path_rule(ruleset, rule);
  if (syscall(kRestrictSelf, ruleset.get(), 0) != 0)
    g_info("landlock: restrict_self failed: %s", g_strerror(errno));
}

} // namespace

void qb_security_sandbox_init(const char *self_exe)
{
  if (!g_getenv("QB_NO_SANDBOX"))
    restrict_to(sandbox_rules(self_exe));
}

void qb_security_helper_confine(const char *self_exe)
{
  if (g_getenv("QB_NO_SANDBOX"))
    return;
  // What the browser may read stays readable; nothing is writable.
  std::vector<SandboxRule> rules = sandbox_rules(self_exe);
  for (SandboxRule &rule : rules)
    rule.access &= landlock_access::kReadExecute;
  std::erase_if(rules, [](const SandboxRule &rule) { return rule.access == 0; });
  restrict_to(rules);
  qb_security_seccomp_init();
}
