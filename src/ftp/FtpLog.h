#pragma once

// The FTP communication log: an intercept of the control connection that
// appends every block sent or received, and the status and error lines of the
// connection, to a text file with a time stamp to the millisecond.
//
//   "Sent " T ": " D      "Recv " T ": " D      "Stat " T ": " text
//
// T is the date (YYYY-MM-DD) and " hh:nn:ss.zzz", empty when LogTime is off.
// Sent blocks that contain "USER" are written as "USER xxxxxx", else those
// that contain "PASS" as "PASS xxxxxx", else those that contain "ACCT" as
// "ACCT xxxxxx". The names and passwords those commands carried (also the
// parts of proxy logins such as "user@proxyuser@host") are remembered and
// replaced by "xxxxxx" wherever they appear in later lines, received ones
// and status lines included, so that a server that repeats the name ("331
// Password required for alice") cannot write it into the file either.
// Received data is written by whole lines, so that a name or password cut
// between two blocks is masked all the same; control characters of the
// data show as "\xNN" as on the console.
// The file is created with mode 0600, never through a symbolic link, is
// refused when it is no regular file, belongs to another user or has more
// than one link, and is locked against other writers while open.

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/FtpClient.h"

namespace tessary {

// Raised when the log file cannot be opened or renamed.
class FtpLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Formatting part of the log: turns blocks and texts into lines and hands
// them to WriteLine. Does nothing while inactive.
// CR LF, then single CR and LF, as the markers "<EOL>", "<CR>" and "<LF>", so
// that a block or an error text stays on one line.
std::string MarkLineBreaks(std::string_view text);

class FtpLogBase : public FtpIntercept {
 public:
  FtpLogBase() = default;
  ~FtpLogBase() override = default;

  // Switching on opens, switching off closes; switching to the current
  // state does nothing. An open that fails raises FtpLogError and leaves the
  // log active but writing nothing until it is switched off and on again.
  void SetActive(bool active);
  bool Active() const { return active_; }

  bool LogTime = true;      // time stamp in each line
  bool ReplaceCRLF = true;  // line breaks in data shown as <EOL>, <CR>, <LF>

  // FtpIntercept
  void Connected() override;
  void Disconnected() override;
  void Sent(std::string_view block) override;
  void Received(std::string_view block) override;
  // Writes the lines held back (see Write).
  void Waiting() override { Flush(); }

  void LogStatus(const std::string& text);
  void LogError(const std::string& text);                               // "*** " text
  void LogWriteLine(const std::string& text, const std::string& data);  // text ": " data
  // "Stat " T ": " text; the callers above end text with CR LF.
  void LogWriteText(const std::string& text);

  // The time stamp as written ("" when LogTime is off).
  std::string TimeStamp() const;
  // The data as written: markers for line breaks when ReplaceCRLF is on.
  std::string FormatData(std::string_view block) const;

  // Writes the lines held back now.
  virtual void Flush() {}

 protected:
  virtual void Open() = 0;
  virtual void Close() = 0;
  // A line of the dialogue: it may be held back until the client waits for
  // the server, a status line is written or the log closes, so that the
  // lines between two waits go out in one write while the server works.
  virtual void Write(std::string_view text) = 0;

 private:
  // Remembers the login texts a sent USER, PASS or ACCT command carries.
  void LearnSecrets(std::string_view block);
  // The text with every remembered login text replaced.
  std::string Masked(std::string_view text) const;
  // Writes the received data that still waits for its line end.
  void FlushReceived();

  // Received data without a line end is held back up to this size.
  static constexpr std::size_t kMaxPendingReceived = 64 * 1024;

  bool active_ = false;
  std::vector<std::string> secrets_;  // longest first
  std::string pending_;               // received, not yet written
};

class FtpLogFile : public FtpLogBase {
 public:
  FtpLogFile() = default;
  ~FtpLogFile() override;
  FtpLogFile(const FtpLogFile&) = delete;
  FtpLogFile& operator=(const FtpLogFile&) = delete;

  // Raises FtpLogError "Unable to set Filename while log file is open."
  // while the file is open; the name then stays.
  void SetFilename(const std::string& name);
  const std::string& Filename() const { return filename_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Every line written begins with tag ("[2] "); empty: none. Set before
  // the log is switched on.
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  // Writes into the file that `owner` holds open instead of opening one
  // (another connection of the same run); null: a file of its own again.
  // The owner outlives this log, and its lines and this one's never mix
  // within a line.
  void ShareFileOf(FtpLogFile* owner) { owner_ = owner; }

  void Flush() override;

 protected:
  void Open() override;
  void Close() override;
  void Write(std::string_view text) override;

 private:
  // Lines held back are written once this much waits.
  static constexpr std::size_t kMaxHeld = 16 * 1024;

  // Writes text in one system call under the lock.
  void WriteOut(std::string_view text);

  std::string filename_;
  int fd_ = -1;
  std::string tag_;
  FtpLogFile* owner_ = nullptr;
  std::string held_;       // lines not written yet, tagged
  std::mutex writeMutex_;  // the connections of one run write from their threads
};

}  // namespace tessary
