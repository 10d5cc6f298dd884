// The Landlock rules of the browser process: which paths stay reachable, and how.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Landlock file-system access rights (kernel ABI values).
namespace landlock_access {
constexpr uint64_t kExecute = 1ull << 0;
constexpr uint64_t kWriteFile = 1ull << 1;
constexpr uint64_t kReadFile = 1ull << 2;
constexpr uint64_t kReadDir = 1ull << 3;
constexpr uint64_t kRemoveDir = 1ull << 4;
constexpr uint64_t kRemoveFile = 1ull << 5;
constexpr uint64_t kMakeDir = 1ull << 7;
constexpr uint64_t kMakeReg = 1ull << 8;
constexpr uint64_t kRefer = 1ull << 13;

// The rights the ruleset restricts; making devices, sockets, FIFOs and symbolic links,
// truncation, device ioctls and the network stay unrestricted.
constexpr uint64_t kHandled =
    kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir | kRemoveFile | kMakeDir | kMakeReg | kRefer;
constexpr uint64_t kReadExecute = kExecute | kReadFile | kReadDir;
constexpr uint64_t kReadOnly = kReadFile | kReadDir;
constexpr uint64_t kReadWrite = kHandled & ~kExecute;
// The only handled rights the kernel accepts on a path that is not a directory.
constexpr uint64_t kFileRights = kExecute | kWriteFile | kReadFile;
} // namespace landlock_access

struct SandboxRule {
  std::string path;
  uint64_t access;
};

// The rules in the order they are added. Creates the product's own folders and the
// downloads folder on the way, so that they exist when the rules are opened.
std::vector<SandboxRule> sandbox_rules(const char *self_exe);
