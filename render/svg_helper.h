// The SVG helper: librsvg runs in a process of its own, so that an input on which it
// aborts or never finishes costs a broken image, not the browser. A small spawner
// process, forked before the browser confines itself and confined itself, forks
// renderer processes on request; the browser talks to one renderer at a time over a
// socket, gives each image a time limit, and kills a renderer that overruns it or dies
// (the next image gets a new one).
#pragma once

#include "image_pixels.h"

#include <cerrno>
#include <sys/types.h>

namespace qb::image::svg {

// Inputs above this size are not SVG images the browser shows.
constexpr size_t kMaxInputBytes = 4u * 1024 * 1024;

// One request: this header, then `length` bytes of SVG.
struct Request {
  uint32_t magic;
  uint32_t length;
  uint32_t want_width, want_height;
  uint64_t max_bytes;
};
// One answer: this header, then width × height premultiplied BGRA pixels when ok.
struct Reply {
  uint32_t magic;
  uint32_t ok;
  uint32_t natural_width, natural_height;
  uint32_t width, height;
};
constexpr uint32_t kRequestMagic = 0x51425351; // "QSBQ"
constexpr uint32_t kReplyMagic = 0x51425352;

// Moves length bytes through a socket: io(offset, left) makes one send or receive
// and returns what it returned. On EINTR it tries again, on EAGAIN it waits with
// wait() (false gives up); an end of stream or another error is false.
template <typename Io, typename Wait> bool move_all(size_t length, Io io, Wait wait)
{
  size_t done = 0;
  while (done < length) {
    ssize_t n = io(done, length - done);
    if (n > 0)
      done += size_t(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait())
      continue;
    else
      return false;
  }
  return true;
}

// Draws an SVG document at its kept size (inside the helper).
bool render(Bytes data, const Wanted &wanted, PixelBuffer &out);

// The spawner's loop: one renderer per byte read from the socket, handed back over it
// (a message of the renderer's process id, with its socket attached).
[[noreturn]] void run_spawner(int channel, const char *self_exe, pid_t browser);

// The browser's side: the rendered image, or false when the helper failed, overran
// its time or refused the input.
bool render_in_helper(Bytes data, const Wanted &wanted, PixelBuffer &out);

} // namespace qb::image::svg
