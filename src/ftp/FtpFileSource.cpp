/*
 * Serves a file's bytes through two paths: single-character reads go through the small buffer
 * one_, while block reads drain that buffer and then read into the caller's memory. Both end in
 * ReadAt, which moves the descriptor only when its own position differs from the wanted one.
 * Seeking and Consumed merely change next_ and drop the buffer.
 */
#include "ftp/FtpFileSource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>

namespace tessary {

FtpFileSource::~FtpFileSource() {
  ::close(fd_);
}

void FtpFileSource::Consumed(std::int64_t n) {
  // Position() subtracts the buffered bytes not yet taken, so it must be read before setg empties
  // the buffer: next_ 4096 with 4000 unread gives 96.
  next_ = Position() + n;
  setg(one_, one_, one_);
}

FtpFileSource::int_type FtpFileSource::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t n = ReadAt(one_, sizeof one_);
  if (n == 0) return traits_type::eof();
  setg(one_, one_, one_ + n);
  return traits_type::to_int_type(*gptr());
}

std::streamsize FtpFileSource::xsgetn(char* s, std::streamsize count) {
  std::streamsize got = std::min<std::streamsize>(count, egptr() - gptr());
  if (got > 0) {
    std::memcpy(s, gptr(), static_cast<std::size_t>(got));
    gbump(static_cast<int>(got));
  }
  // The buffer is empty by now, so next_ is exactly where the caller's data continues.
  while (got < count) {
    const std::size_t want = static_cast<std::size_t>(count - got);
    const std::size_t n = ReadAt(s + got, want);
    if (n == 0) break;
    got += static_cast<std::streamsize>(n);
    // A short read at or past the size the file had when it was opened is
    // its end: no further call to learn that nothing follows.
    if (n < want && next_ >= size_) break;
  }
  return got;
}

FtpFileSource::pos_type FtpFileSource::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode) {
  const std::int64_t base = dir == std::ios_base::beg   ? 0
                            : dir == std::ios_base::cur ? Position()
                                                        : size_;
  const std::int64_t target = base + off;
  // A negative target fails with nothing changed; one past the end is accepted.
  if (target < 0) return pos_type(off_type(-1));
  setg(one_, one_, one_);
  next_ = target;
  return pos_type(target);
}

FtpFileSource::pos_type FtpFileSource::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::size_t FtpFileSource::ReadAt(char* to, std::size_t count) {
  if (offset_ != next_) {
    if (::lseek(fd_, next_, SEEK_SET) < 0) throw std::ios_base::failure("cannot seek");
    offset_ = next_;
  }
  ssize_t n;
  do {
    n = ::read(fd_, to, count);
  } while (n < 0 && errno == EINTR);
  // Thrown before offset_ and next_ move, so a failed read leaves both positions as they were.
  if (n < 0) throw std::ios_base::failure("cannot read");
  offset_ += n;
  next_ = offset_;
  return static_cast<std::size_t>(n);
}

}  // namespace tessary
