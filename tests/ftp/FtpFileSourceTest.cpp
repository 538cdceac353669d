// The stream of a file being uploaded: positions kept without moving the
// descriptor, reads after bytes sent another way, and read errors.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <istream>
#include <string>

#include "ftp/FtpFileSource.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::TempDir;

std::string ReadRest(std::istream& in) {
  std::string text;
  char buffer[5];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  return text;
}

int OpenRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  return fd;
}

// What an upload does: it asks for the size, reads, and after a broken
// transfer starts again from the beginning.
TEST(FtpFileSource, SizeStartAndEveryRetryGiveTheWholeFile) {
  TempDir dir;
  const std::string content = "0123456789abcdefghij";
  const std::string path = dir.Write("f.bin", content);
  FtpFileSource file(OpenRead(path), static_cast<std::int64_t>(content.size()));
  std::istream in(&file);
  EXPECT_EQ(in.tellg(), 0);
  in.seekg(0, std::ios::end);
  EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(content.size()));
  in.seekg(0);
  EXPECT_EQ(ReadRest(in), content);
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.bad());
  for (int retry = 0; retry < 2; ++retry) {
    in.clear();
    in.seekg(0);
    char first = 0;
    ASSERT_TRUE(in.get(first));
    EXPECT_EQ(first, '0');
    EXPECT_EQ(ReadRest(in), content.substr(1)) << retry;
  }
}

// Bytes that went out by sendfile() are behind the position: reading goes
// on after them, and a seek back reads them again.
TEST(FtpFileSource, ReadingGoesOnAfterBytesSentAnotherWay) {
  TempDir dir;
  const std::string content = "sent-by-kernel|read-here";
  const std::string path = dir.Write("f.bin", content);
  FtpFileSource file(OpenRead(path), static_cast<std::int64_t>(content.size()));
  std::istream in(&file);
  char c = 0;
  ASSERT_TRUE(in.get(c));  // one byte held in the buffer
  file.Consumed(14);
  EXPECT_EQ(file.Position(), 15);
  EXPECT_EQ(ReadRest(in), "read-here");
  in.clear();
  in.seekg(5);
  EXPECT_EQ(ReadRest(in), content.substr(5));
}

// A file that cannot be read sets badbit, which the client reports as
// "Cannot read the local file", never as a short file.
TEST(FtpFileSource, AReadErrorIsBadNotTheEnd) {
  TempDir dir;
  dir.Write("sub/x", "x");
  FtpFileSource file(OpenRead(dir.Path("sub")), 10);  // read() on a folder fails
  std::istream in(&file);
  char buffer[8];
  in.read(buffer, sizeof buffer);
  EXPECT_TRUE(in.bad());
}

}  // namespace
}  // namespace tessary
