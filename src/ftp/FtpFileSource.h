#pragma once

// The bytes of a local file being uploaded, as a stream buffer that reads
// straight into the caller's buffer. Positions are kept here, so that asking
// for the size and the start costs no system call; the descriptor is moved
// only when a read must begin elsewhere. A plain data connection sends the
// file with sendfile() instead of reading it (see Consumed).

#include <cstdint>
#include <streambuf>

namespace tessary {

class FtpFileSource : public std::streambuf {
 public:
  // Owns fd, a regular file of `size` bytes when it was opened.
  FtpFileSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  ~FtpFileSource() override;
  FtpFileSource(const FtpFileSource&) = delete;
  FtpFileSource& operator=(const FtpFileSource&) = delete;

  int Fd() const { return fd_; }
  std::int64_t Size() const { return size_; }
  // Where the next byte is read.
  std::int64_t Position() const { return next_ - (egptr() - gptr()); }
  // n bytes from Position() went out by another way than reading.
  void Consumed(std::int64_t n);

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize count) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  // Reads at next_; 0 at the end. A read error is raised as the stream
  // expects (it sets badbit).
  std::size_t ReadAt(char* to, std::size_t count);

  int fd_;
  std::int64_t size_;
  std::int64_t next_ = 0;    // where the next read begins
  std::int64_t offset_ = 0;  // the descriptor's own position
  char one_[4096];           // for reads a byte at a time
};

}  // namespace tessary
