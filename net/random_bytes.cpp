// The cryptographically secure random source: the kernel's getrandom, with
// /dev/urandom for kernels or sandboxes that refuse the system call.
#include "qb_security.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

bool fill_from_getrandom(uint8_t *buffer, size_t length)
{
  size_t filled = 0;
  while (filled < length) {
    ssize_t got = getrandom(buffer + filled, length - filled, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    filled += static_cast<size_t>(got);
  }
  return true;
}

// NB: refills from the start, so that no byte of a failed getrandom pass is trusted.
bool fill_from_urandom(uint8_t *buffer, size_t length)
{
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  size_t filled = 0;
  while (filled < length) {
    ssize_t got = read(fd, buffer + filled, length - filled);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    filled += static_cast<size_t>(got);
  }
  close(fd);
  return filled == length;
}

} // namespace

int qb_security_csprng_fill(void *buffer, size_t length)
{
  if (!buffer || length == 0)
    return 1;
  auto *bytes = static_cast<uint8_t *>(buffer);
  return fill_from_getrandom(bytes, length) || fill_from_urandom(bytes, length);
}
