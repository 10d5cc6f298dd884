// file: URLs: who may read them, reading a file under the memory cap, and the answer
// in the terms of a fetch response.
#include "qb_pages.h"

#include <cerrno>
#include <gio/gio.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Answers a file: URL in the manner of a server, with a status, an error text and a content type.
// qb_net_answer_file_url checks the initiator, turns the URL into a path, refuses the browser's
// private paths, and only then has the file read in blocks into the caller's byte array. Error
// texts are heap strings that pass to the caller.
constexpr uint64_t kMaxBody = 0xFFFFFFFFull - 1; // a GByteArray holds less than 4 GiB
constexpr size_t kReadBlock = 64 * 1024;
// Must stay the beginning of memory_text's message: qb_net_answer_file_url recognises an over-cap
// file by it and sets status 0 instead of 404.
constexpr const char *kMemoryTextPrefix = "response would exhaust";

char *memory_text(uint64_t bytes)
{
  return g_strdup_printf("response would exhaust available memory (stopped at %llu MiB)",
                         static_cast<unsigned long long>(bytes / (1024 * 1024)));
}

bool has_prefix_ci(const char *text, const char *prefix)
{
  return g_ascii_strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// A document fetched over the network, directly or as the inner origin of a blob: URL.
bool is_web_initiator(const char *initiator)
{
  // Skips the 5 characters of "blob:", so a blob URL is judged by the scheme of the origin inside
  // it.
  if (has_prefix_ci(initiator, "blob:"))
    initiator += 5;
  return has_prefix_ci(initiator, "http:") || has_prefix_ci(initiator, "https:");
}

struct FileCloser {
  void operator()(FILE *file) const { std::fclose(file); }
};

// Reads 64 KiB blocks until a short read; false with *error_text set on failure.
bool read_blocks(FILE *file, GByteArray *bytes, uint64_t limit, char **error_text)
{
  std::vector<guint8> block(kReadBlock);
  uint64_t total = 0;
  for (;;) {
    size_t got = std::fread(block.data(), 1, block.size(), file);
    if (got > 0) {
      // Tested before the append, so at most limit bytes are added: with a limit of 100000, a
      // first block of 65536 is kept and a second full one is refused. Blocks already read stay in
      // the array after a failure.
      if (total + got > limit) {
        *error_text = memory_text(total);
        return false;
      }
      g_byte_array_append(bytes, block.data(), static_cast<guint>(got));
      total += got;
    }
    if (got < block.size())
      break;
  }
  // A short read means end of file or an error, and only ferror tells which.
  if (std::ferror(file)) {
    *error_text = g_strdup(g_strerror(errno ? errno : EIO));
    return false;
  }
  return true;
}

} // namespace

int qb_net_file_access_allowed(const char *initiator, int allow_any)
{
  if (!initiator || !*initiator || has_prefix_ci(initiator, "file:"))
    return 1;
  // NB: a page from the web never reads local files, even where the switch (headless
  // runs) admits other initiators.
  if (is_web_initiator(initiator))
    return 0;
  return allow_any ? 1 : 0;
}

int qb_net_page_may_open(const char *page, const char *url)
{
  return !url || !has_prefix_ci(url, "file:") || qb_net_file_access_allowed(page, 0);
}

int qb_net_read_local_file(const char *path, GByteArray *bytes, uint64_t cap, char **error_text)
{
  char *ignored = nullptr;
  char **error_out = error_text ? error_text : &ignored;
  *error_out = nullptr;
  uint64_t limit = cap < kMaxBody ? cap : kMaxBody;
  struct stat info;
  // Spares reading a file known to be too large. A file that reports size 0, as many in /proc do,
  // goes on to the running count in read_blocks.
  if (path && stat(path, &info) == 0 && info.st_size > 0 && static_cast<uint64_t>(info.st_size) > limit) {
    *error_out = memory_text(static_cast<uint64_t>(info.st_size));
  } else if (std::unique_ptr<FILE, FileCloser> file{path ? std::fopen(path, "rb") : nullptr}; !file) {
    *error_out = g_strdup(g_strerror(path ? errno : ENOENT));
  } else {
    // Cleared so that a read error which sets no errno is reported as EIO, not as some older
    // failure.
    errno = 0;
    if (read_blocks(file.get(), bytes, limit, error_out))
      return 1;
  }
  g_free(ignored);
  return 0;
}

// Guesses from the name alone, without the contents; the caller frees the result.
char *qb_net_local_content_type(const char *path)
{
  char *guess = g_content_type_guess(path, nullptr, 0, nullptr);
  char *mime = guess ? g_content_type_get_mime_type(guess) : nullptr;
  g_free(guess);
  if (!mime)
    return g_strdup("application/octet-stream");
  if (g_str_has_prefix(mime, "text/")) {
    char *with_charset = g_strdup_printf("%s; charset=utf-8", mime);
    g_free(mime);
    return with_charset;
  }
  return mime;
}

void qb_net_answer_file_url(const char *url, const char *initiator, int allow_any, uint64_t cap, GByteArray *body,
                            qb_local_answer *answer)
{
  *answer = {};
  if (!qb_net_file_access_allowed(initiator, allow_any)) {
    answer->error = g_strdup("local file access is not allowed from a remote page");
    return;
  }
  char *path = url ? g_filename_from_uri(url, nullptr, nullptr) : nullptr;
  if (!path) {
    answer->status = 400;
    answer->error = g_strdup("invalid file URL");
    return;
  }
  if (qb_net_path_is_private(path)) {
    answer->status = 403;
    answer->error = g_strdup("the browser's own files are not shown");
    g_free(path);
    return;
  }
  char *error_text = nullptr;
  if (qb_net_read_local_file(path, body, cap, &error_text)) {
    answer->status = 200;
  } else {
    if (!error_text || !*error_text) {
      g_free(error_text);
      error_text = g_strdup("file not found");
    }
    answer->status = g_str_has_prefix(error_text, kMemoryTextPrefix) ? 0 : 404;
    answer->error = error_text;
  }
  // Set after a failed read too, while the refusals above return without a type.
  answer->content_type = qb_net_local_content_type(path);
  g_free(path);
}

// Frees the strings but not the record itself; the reset makes a second call harmless.
void qb_local_answer_clear(qb_local_answer *answer)
{
  if (!answer)
    return;
  g_free(answer->content_type);
  g_free(answer->error);
  *answer = {};
}
