#include "ftp/FtpLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "environment/DisplayText.h"
#include "environment/FileUtils.h"

namespace tessary {

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// The non-empty pieces of text between separators.
std::vector<std::string_view> Pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    if (end != 0) pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

}  // namespace

// ---- FtpLogBase ----

void FtpLogBase::SetActive(bool active) {
  if (active == active_) return;
  if (active) {
    active_ = true;  // stays on even when the open fails, as a failed switch-on shows
    Open();
  } else {
    FlushReceived();
    Flush();
    Close();
    active_ = false;
  }
}

std::string FtpLogBase::TimeStamp() const {
  if (!LogTime) return {};
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return buffer;
}

std::string MarkLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "<EOL>";
      ++i;
    } else if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else {
      out += c;
    }
  }
  return out;
}

std::string FtpLogBase::FormatData(std::string_view block) const {
  // Escape sequences and other control characters of a server's words are
  // shown as the console shows them, never passed to whoever reads the file.
  if (ReplaceCRLF) return PrintableText(MarkLineBreaks(block));
  std::string out;
  while (!block.empty()) {
    const std::size_t brk = block.find_first_of("\r\n");
    out += PrintableText(block.substr(0, brk));
    if (brk == std::string_view::npos) break;
    out += block[brk];
    block.remove_prefix(brk + 1);
  }
  return out;
}

void FtpLogBase::Connected() {
  LogStatus("Connected.");
}

void FtpLogBase::Disconnected() {
  LogStatus("Disconnected.");
}

void FtpLogBase::LearnSecrets(std::string_view block) {
  std::string_view command;
  for (std::string_view c : {"USER", "PASS", "ACCT"})
    if (block.size() > 5 && block[4] == ' ' && EqualsNoCase(block.substr(0, 4), c)) command = c;
  if (command.empty()) return;
  std::string_view argument = block.substr(5);
  argument = argument.substr(0, argument.find_first_of("\r\n"));

  // Proxy logins join names with "@" and " ": "user@host", "user@proxyuser@host",
  // "user@host proxyuser", "password@proxypassword". Each part is masked, and
  // each run of leading parts, since a user name may itself hold an "@"; the
  // host a USER argument ends with stays readable.
  std::vector<std::string> found{std::string(argument)};
  for (std::string_view word : Pieces(argument, ' ')) {
    found.emplace_back(word);
    const std::vector<std::string_view> parts = Pieces(word, '@');
    std::size_t count = parts.size();
    if (command == "USER" && count > 1) --count;
    std::string leading;
    for (std::size_t i = 0; i < count; ++i) {
      found.emplace_back(parts[i]);
      if (i > 0) leading += '@';
      leading += parts[i];
      found.push_back(leading);
    }
  }
  for (std::string& secret : found) {
    if (secret.empty() || secret == kSecretMask) continue;
    const bool known = std::any_of(secrets_.begin(), secrets_.end(),
                                   [&](const std::string& s) { return EqualsNoCase(s, secret); });
    if (!known) secrets_.push_back(std::move(secret));
  }
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string FtpLogBase::Masked(std::string_view text) const {
  return MaskSecrets(text, secrets_);
}

void FtpLogBase::FlushReceived() {
  if (pending_.empty()) return;
  const std::string data = std::exchange(pending_, {});
  Write("Recv " + TimeStamp() + ": " + FormatData(Masked(data)) + "\r\n");
}

void FtpLogBase::Sent(std::string_view block) {
  // Learnt also while inactive: the log may be switched on after the login.
  LearnSecrets(block);
  if (!active_) return;
  FlushReceived();
  std::string data;
  // User names and passwords never reach the file, whatever else the line holds.
  if (block.find("USER") != std::string_view::npos) {
    data = "USER xxxxxx";
  } else if (block.find("PASS") != std::string_view::npos) {
    data = "PASS xxxxxx";
  } else if (block.find("ACCT") != std::string_view::npos) {
    // The firewall login sends the firewall's password as the account.
    data = "ACCT xxxxxx";
  } else {
    data = FormatData(Masked(block));
  }
  Write("Sent " + TimeStamp() + ": " + data + "\r\n");
}

void FtpLogBase::Received(std::string_view block) {
  if (!active_) return;
  // A reply line may arrive in pieces, and a password that a server echoes
  // may be cut between them: only whole lines are written (a block that
  // ends its lines, as nearly all do, is still one line of the log); the
  // rest waits for its end, or for the next line of another kind.
  pending_.append(block);
  std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) {
    if (pending_.size() < kMaxPendingReceived) return;
    // No line end for long: write all but what could begin a secret.
    std::size_t keep = 0;
    for (const std::string& s : secrets_) keep = std::max(keep, s.size() - 1);
    if (keep >= pending_.size()) return;
    end = pending_.size() - keep - 1;
  }
  const std::string data = pending_.substr(0, end + 1);
  pending_.erase(0, end + 1);
  Write("Recv " + TimeStamp() + ": " + FormatData(Masked(data)) + "\r\n");
}

void FtpLogBase::LogStatus(const std::string& text) {
  LogWriteText(text + "\r\n");
}

void FtpLogBase::LogError(const std::string& text) {
  LogWriteText("*** " + text + "\r\n");
}

void FtpLogBase::LogWriteLine(const std::string& text, const std::string& data) {
  LogWriteText(text + ": " + data + "\r\n");
}

void FtpLogBase::LogWriteText(const std::string& text) {
  if (!active_) return;
  FlushReceived();
  // The callers end the text with CR LF; what comes before may hold a
  // server's words.
  std::string_view body = text;
  const bool lineEnd = body.ends_with("\r\n");
  if (lineEnd) body.remove_suffix(2);
  Write("Stat " + TimeStamp() + ": " + PrintableText(Masked(MarkLineBreaks(body))) +
        (lineEnd ? "\r\n" : ""));
  // Status lines tell of connects, errors and the end: they go out at once.
  Flush();
}

// ---- FtpLogFile ----

FtpLogFile::~FtpLogFile() {
  Flush();
  Close();
}

void FtpLogFile::SetFilename(const std::string& name) {
  if (IsOpen()) throw FtpLogError("Unable to set Filename while log file is open.");
  filename_ = name;
}

void FtpLogFile::Open() {
  Close();
  if (owner_ != nullptr) return;
  // 0600 and no symbolic links: the log may sit in a shared folder and shows
  // server names and paths.
  IgnoreFileSizeSignal();  // a full log under a file size limit must not end the program
  int fd =
      ::open(filename_.c_str(),
             O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    throw FtpLogError("Cannot open the log file " + filename_ + ": " + std::strerror(err));
  }
  // A file that another user made first in a shared folder could be read
  // or held by them: only our own regular file is written.
  struct stat st {};
  const char* refusal = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    refusal = "it is no regular file";
  else if (st.st_uid != ::geteuid())
    refusal = "it belongs to another user";
  else if (st.st_nlink > 1)
    // A second name of the file (made by someone who could not write it
    // themselves, in a shared folder) would let our lines land elsewhere.
    refusal = "it has more than one link";
  if (refusal != nullptr) {
    ::close(fd);
    throw FtpLogError("Cannot open the log file " + filename_ + ": " + refusal);
  }
  // Others may read the log while it is open, but only we write to it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw FtpLogError("Cannot open the log file " + filename_ + ": it is in use");
  }
  fd_ = fd;
  WriteOut("\r\n" + std::string(46, '=') + "\r\n");
}

void FtpLogFile::Close() {
  held_.clear();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void FtpLogFile::Write(std::string_view text) {
  if (owner_ != nullptr && !Active()) return;
  if (tag_.empty()) {
    held_ += text;
  } else {
    // The tag goes in front of every line that the text begins.
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      end = end == std::string_view::npos ? text.size() : end + 1;
      if (text.substr(pos, end - pos) != "\r\n") held_ += tag_;
      held_ += text.substr(pos, end - pos);
      pos = end;
    }
  }
  if (held_.size() >= kMaxHeld) Flush();
}

void FtpLogFile::Flush() {
  if (held_.empty()) return;
  const std::string text = std::exchange(held_, {});
  if (owner_ != nullptr)
    owner_->WriteOut(text);
  else
    WriteOut(text);
}

void FtpLogFile::WriteOut(std::string_view text) {
  const std::lock_guard lock(writeMutex_);
  if (fd_ < 0) return;
  // A log that cannot be written must not break the connection it records.
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace tessary
