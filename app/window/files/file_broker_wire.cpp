// The messages between the browser and its file broker: a request carries the
// chooser's kind, texts and patterns; a reply the chosen path and, attached, the open
// file. Every field is length-prefixed and checked on the way in: the broker trusts
// nothing the browser sends beyond what the user then picks.
#include "file_broker.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Builds and parses flat byte strings, and moves them over a socket together with at most one
// descriptor. Encoders append fields in a fixed order, and the decoders read the same order
// through a bounds-checked Reader, so a change to one side needs the same change on the other.
// Integers are in the machine's own byte order, which works because both ends run on one machine.
// The two magic numbers keep a reply from being read as a request. Sending and receiving treat one
// call as one whole message.
constexpr guint32 kRequestMagic = 0x51424652; // "QBFR"
constexpr guint32 kReplyMagic = 0x51424641;   // "QBFA"
// Counted in bytes, not characters. The writer cuts longer texts to this and the reader rejects
// them, so both ends must share the value.
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxPatterns = 64;
constexpr size_t kMaxMessage = 64 * 1024;

void put_u32(std::string &out, guint32 value)
{
  out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void put_u64(std::string &out, guint64 value)
{
  out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// Writes a four-byte length, then the bytes without a terminator: "ab" takes 6 bytes.
void put_text(std::string &out, const std::string &text)
{
  std::string cut = text.substr(0, kMaxText);
  put_u32(out, static_cast<guint32>(cut.size()));
  out += cut;
}

// A cursor over bytes it does not own, which must outlive it. A failed read may already have
// consumed a length, so callers give up at the first failure.
class Reader {
public:
  Reader(const char *bytes, size_t length) : at_(bytes), end_(bytes + length) {}
  bool u32(guint32 *value) { return take(value, sizeof *value); }
  bool u64(guint64 *value) { return take(value, sizeof *value); }
  bool text(std::string *value)
  {
    guint32 length = 0;
    // The length is checked against the bytes left before anything is copied: a text that claims
    // 10 bytes with 6 remaining fails.
    if (!u32(&length) || length > kMaxText || length > static_cast<size_t>(end_ - at_))
      return false;
    value->assign(at_, length);
    at_ += length;
    return true;
  }
  bool done() const { return at_ == end_; }

private:
  bool take(void *value, size_t size)
  {
    // Comparing what is left, rather than adding size to the pointer, avoids forming an address
    // past the end. Copying with memcpy also allows for numbers that sit unaligned after a text.
    if (static_cast<size_t>(end_ - at_) < size)
      return false;
    memcpy(value, at_, size);
    at_ += size;
    return true;
  }
  const char *at_;
  const char *end_;
};

} // namespace

std::string qb_file_request_encode(guint32 id, const FileRequest &request)
{
  std::string out;
  put_u32(out, kRequestMagic);
  put_u32(out, id);
  put_u32(out, static_cast<guint32>(request.kind));
  put_u64(out, request.parent_window);
  put_text(out, request.title);
  put_text(out, request.filter_name);
  put_text(out, request.folder);
  put_text(out, request.name);
  // The count written is the capped one, so it matches the patterns that follow: 70 patterns are
  // sent as 64.
  size_t count = std::min(request.patterns.size(), kMaxPatterns);
  put_u32(out, static_cast<guint32>(count));
  for (size_t i = 0; i < count; i++) {
    put_u32(out, request.patterns[i].mime ? 1 : 0);
    put_text(out, request.patterns[i].pattern);
  }
  return out;
}

// On false, id and request may be partly filled and must not be used. The kind is checked while
// still a number, before it becomes an enum value.
bool qb_file_request_decode(const char *bytes, size_t length, guint32 *id, FileRequest *request)
{
  Reader in(bytes, length);
  guint32 magic = 0, kind = 0, count = 0;
  if (!in.u32(&magic) || magic != kRequestMagic || !in.u32(id) || !in.u32(&kind) ||
      (kind != static_cast<guint32>(FileChoice::Open) && kind != static_cast<guint32>(FileChoice::Save)))
    return false;
  request->kind = static_cast<FileChoice>(kind);
  if (!in.u64(&request->parent_window) || !in.text(&request->title) || !in.text(&request->filter_name) ||
      !in.text(&request->folder) || !in.text(&request->name) || !in.u32(&count) || count > kMaxPatterns)
    return false;
  request->patterns.clear();
  for (guint32 i = 0; i < count; i++) {
    guint32 mime = 0;
    FilePattern pattern;
    if (!in.u32(&mime) || mime > 1 || !in.text(&pattern.pattern))
      return false;
    pattern.mime = mime == 1;
    request->patterns.push_back(pattern);
  }
  // Bytes left over after the last pattern make the whole request invalid.
  return in.done();
}

// A reply for "/tmp/a" is 22 bytes: three numbers of 4, the length of 4 and 6 bytes of path. The
// descriptor is not part of these bytes; it goes beside them in qb_file_broker_send.
std::string qb_file_reply_encode(guint32 id, bool chosen, const std::string &path)
{
  std::string out;
  put_u32(out, kReplyMagic);
  put_u32(out, id);
  put_u32(out, chosen ? 1 : 0);
  put_text(out, path);
  return out;
}

bool qb_file_reply_decode(const std::string &message, guint32 *id, bool *chosen, std::string *path)
{
  Reader in(message.data(), message.size());
  guint32 magic = 0, flag = 0;
  if (!in.u32(&magic) || magic != kReplyMagic || !in.u32(id) || !in.u32(&flag) || flag > 1 || !in.text(path))
    return false;
  *chosen = flag == 1;
  return in.done();
}

// The caller keeps ownership of fd. With a negative fd no control data is attached. A partial send
// counts as failure.
bool qb_file_broker_send(int socket, const std::string &message, int fd)
{
  iovec part{const_cast<char *>(message.data()), message.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  // The buffer is read as a cmsghdr, so it needs that type's alignment and not just that of char.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr *attached = CMSG_FIRSTHDR(&header);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(attached), &fd, sizeof fd);
  }
  // A signal that interrupts the call only causes another try, and MSG_NOSIGNAL turns a closed
  // peer into an error instead of a SIGPIPE that would end the process.
  ssize_t sent;
  do
    sent = sendmsg(socket, &header, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

// On true the caller owns *fd if it is not -1. True with an empty message is how a closed peer
// shows, which on_request takes as its cue to quit.
bool qb_file_broker_receive(int socket, std::string *message, int *fd)
{
  *fd = -1;
  message->assign(kMaxMessage, '\0');
  iovec part{message->data(), message->size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got;
  do
    got = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    message->clear();
    return false;
  }
  message->resize(static_cast<size_t>(got));
  for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
      memcpy(fd, CMSG_DATA(c), sizeof *fd);
  // A cut message or control data is no message.
  if (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
    // The kernel has already installed the descriptor in this process, so refusing the message
    // means closing it too.
    if (*fd >= 0)
      close(*fd);
    *fd = -1;
    return false;
  }
  return true;
}
