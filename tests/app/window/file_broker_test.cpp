// The file broker's messages and what it opens: requests survive the trip, anything
// that is not a well-formed request is refused, an open file travels with its reply,
// and only regular files are opened for an upload.
#include "window/files/file_broker.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fills the fields with non-empty values, one pattern of each sort and a name with bytes beyond
// ASCII, so a field that is lost or swapped in encoding shows up after the round trip.
FileRequest sample_request()
{
  FileRequest request;
  request.kind = FileChoice::Save;
  request.title = "Save file";
  request.filter_name = ".png, image/*";
  request.patterns = {{false, "*.png"}, {true, "image/*"}};
  request.folder = "/home/user/Downloads";
  request.name = "r\xC3\xA9sum\xC3\xA9.pdf";
  request.parent_window = 0x1234567;
  return request;
}

TEST(FileBrokerMessages, RequestsSurviveTheTrip)
{
  std::string message = qb_file_request_encode(7, sample_request());
  guint32 id = 0;
  FileRequest back;
  ASSERT_TRUE(qb_file_request_decode(message.data(), message.size(), &id, &back));
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(back.kind, FileChoice::Save);
  EXPECT_EQ(back.title, "Save file");
  EXPECT_EQ(back.filter_name, ".png, image/*");
  ASSERT_EQ(back.patterns.size(), 2u);
  EXPECT_TRUE(back.patterns[1].mime);
  EXPECT_EQ(back.patterns[1].pattern, "image/*");
  EXPECT_EQ(back.folder, "/home/user/Downloads");
  EXPECT_EQ(back.name, "r\xC3\xA9sum\xC3\xA9.pdf");
  EXPECT_EQ(back.parent_window, 0x1234567u);
}

TEST(FileBrokerMessages, MalformedRequestsAreRefused)
{
  // Stays untouched: each damaged message below is a copy with one thing wrong, so a refusal can
  // only come from that change.
  std::string good = qb_file_request_encode(1, sample_request());
  guint32 id = 0;
  FileRequest request;
  // The cuts give an empty message, one that ends before the kind at offset 8, one that ends just
  // before the title's length at offset 20, and one that lacks only its last byte.
  for (size_t cut : {size_t(0), size_t(3), size_t(20), good.size() - 1})
    EXPECT_FALSE(qb_file_request_decode(good.data(), cut, &id, &request)) << cut;
  // The decoder must use up the message exactly, so a single byte left over is refused as well.
  std::string trailing = good + "x";
  EXPECT_FALSE(qb_file_request_decode(trailing.data(), trailing.size(), &id, &request));
  std::string bad_magic = good;
  bad_magic[0] ^= 1;
  EXPECT_FALSE(qb_file_request_decode(bad_magic.data(), bad_magic.size(), &id, &request));
  std::string bad_kind = good;
  bad_kind[8] = 9; // the kind follows the magic and the id
  EXPECT_FALSE(qb_file_request_decode(bad_kind.data(), bad_kind.size(), &id, &request));
  std::string huge_text = good;
  guint32 length = 1u << 30; // the title's length, after the parent window
  // The claimed length of 2^30 is far more than the bytes that follow, so the decoder has to
  // compare it with what remains.
  memcpy(huge_text.data() + 20, &length, sizeof length);
  EXPECT_FALSE(qb_file_request_decode(huge_text.data(), huge_text.size(), &id, &request));
  // A reply is no request, and the other way round.
  std::string reply = qb_file_reply_encode(1, false, "");
  EXPECT_FALSE(qb_file_request_decode(reply.data(), reply.size(), &id, &request));
  bool chosen = true;
  std::string path;
  EXPECT_FALSE(qb_file_reply_decode(good, &id, &chosen, &path));
}

TEST(FileBrokerMessages, AnOpenFileTravelsWithItsReply)
{
  int ends[2];
  // Sequenced packets keep message boundaries: one send is one receive, with no length prefix
  // needed. Here ends[0] is the sender and ends[1] the receiver.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  TempDir dir;
  std::string file = dir.path() + "/upload.bin";
  // The explicit length of 10 keeps the zero byte in the middle; as a plain C string the content
  // would stop after "bytes".
  write_file(file, std::string("bytes\0here", 10));
  int fd = qb_file_open_chosen(FileChoice::Open, file.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(qb_file_broker_send(ends[0], qb_file_reply_encode(3, true, file), fd));
  // The receiver gets a descriptor of its own, so closing the sender's copy before the receive
  // must not matter.
  close(fd);
  std::string message;
  int received = -1;
  ASSERT_TRUE(qb_file_broker_receive(ends[1], &message, &received));
  guint32 id = 0;
  bool chosen = false;
  std::string path;
  ASSERT_TRUE(qb_file_reply_decode(message, &id, &chosen, &path));
  EXPECT_EQ(id, 3u);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(path, file);
  ASSERT_GE(received, 0);
  // The buffer is larger than the file, so a result of exactly 10 also shows that nothing follows.
  // Reading at offset 0 does not depend on the file position.
  char bytes[16] = {};
  EXPECT_EQ(pread(received, bytes, sizeof bytes, 0), 10);
  EXPECT_EQ(std::string(bytes, 10), std::string("bytes\0here", 10));
  close(received);
  close(ends[0]);
  // A hangup is reported as success with an empty message, so a caller must test for emptiness and
  // not only the return value. The string still held the reply, so it has to be cleared.
  ASSERT_TRUE(qb_file_broker_receive(ends[1], &message, &received));
  EXPECT_TRUE(message.empty()); // the other end went
  close(ends[1]);
}

TEST(FileBrokerOpen, UploadsReadRegularFilesAndSavesWrite)
{
  TempDir dir;
  std::string fifo = dir.path() + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nobody has the pipe open for writing, so an ordinary blocking open for reading would hang here
  // instead of returning -1.
  EXPECT_EQ(qb_file_open_chosen(FileChoice::Open, fifo.c_str()), -1);
  EXPECT_EQ(qb_file_open_chosen(FileChoice::Open, dir.path().c_str()), -1);
  EXPECT_EQ(qb_file_open_chosen(FileChoice::Open, (dir.path() + "/missing").c_str()), -1);
  std::string saved = dir.path() + "/saved.txt";
  // The old content is longer than the new on purpose: without truncation the file would end up as
  // "new and longer".
  write_file(saved, "old and longer");
  int fd = qb_file_open_chosen(FileChoice::Save, saved.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "new", 3), 3);
  close(fd);
  EXPECT_EQ(read_file(saved), "new");
}

} // namespace
