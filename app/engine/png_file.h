// The PNG file around compressed picture data: the signature, the header, the data in
// IDAT chunks of 1 MiB as encoders commonly write them, and the end, written as the
// data comes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qb::engine {

class PngFile {
public:
  PngFile() = default;
  ~PngFile();
  PngFile(const PngFile &) = delete;
  PngFile &operator=(const PngFile &) = delete;

  // Creates the file and writes the signature and the header of an 8-bit RGB (3
  // channels) or RGBA (4) picture, and opens the zlib stream of its rows.
  bool open(const char *path, int width, int height, int channels, std::string &error);
  // Raw deflate data of the rows, in order.
  void add(std::string_view deflated);
  // Ends the zlib stream with the rows' Adler-32 checksum, writes the last chunks and
  // closes the file. False with `error` set when anything failed to be written.
  bool close(uint32_t adler, std::string &error);

private:
  void chunk(const char *type, std::string_view data);
  FILE *file_ = nullptr;
  std::string pending_; // data of the next IDAT chunk
  bool failed_ = false;
};

} // namespace qb::engine
