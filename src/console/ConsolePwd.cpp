#include "console/ConsolePwd.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace tessary {
namespace {

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the console is gone; nothing sensible is left to do
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteText(int fd, const std::string& text) {
  WriteAll(fd, text.data(), text.size());
}

// Reads one byte; false at the end of input or on an error.
bool ReadByte(int fd, unsigned char& c) {
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Number of bytes of a UTF-8 sequence that starts with the given byte.
int Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // stray continuation or invalid byte: taken as one character
}

// Removes the last UTF-8 character of the text.
void EraseLastChar(std::string& text) {
  size_t pos = text.size() - 1;
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  text.erase(pos);
}

// A terminal whose echo was switched off by us must get its mode back even
// when the user interrupts the entry with Ctrl+C.
struct TSavedTerminal {
  int fd = -1;
  termios mode{};
};
TSavedTerminal gSavedTerminal;
std::atomic<bool> gTerminalAltered{false};

extern "C" void RestoreTerminalAndRaise(int sig) {
  if (gTerminalAltered.load()) ::tcsetattr(gSavedTerminal.fd, TCSANOW, &gSavedTerminal.mode);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

class TSignalGuard {
 public:
  TSignalGuard() {
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndRaise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kCount; ++i) {
      ::sigaction(kSignals[i], nullptr, &saved_[i]);
      // A signal the caller ignores stays ignored.
      if (saved_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
    }
  }
  ~TSignalGuard() {
    for (size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
  }
  TSignalGuard(const TSignalGuard&) = delete;
  TSignalGuard& operator=(const TSignalGuard&) = delete;

 private:
  static constexpr size_t kCount = 4;
  static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction saved_[kCount];
};

// Reads one character: all bytes of one UTF-8 sequence.
bool ReadChar(int fd, std::string& ch) {
  ch.clear();
  unsigned char c = 0;
  if (!ReadByte(fd, c)) return false;
  ch.push_back(static_cast<char>(c));
  for (int rest = Utf8Length(c) - 1; rest > 0 && ReadByte(fd, c); --rest) {
    ch.push_back(static_cast<char>(c));
  }
  return true;
}

std::string ReadFromTerminal(const std::string& prompt, int inFd, int outFd,
                             const termios& oldMode) {
  // Line input and echo stay off for the whole entry, not just while one
  // character is read: keys typed (or pasted) between two reads would
  // otherwise be echoed in clear by the terminal.
  TSignalGuard guard;
  termios raw = oldMode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  gSavedTerminal.fd = inFd;
  gSavedTerminal.mode = oldMode;
  gTerminalAltered.store(true);
  ::tcsetattr(inFd, TCSANOW, &raw);
  // The prompt comes only now, so that nothing typed after it is echoed.
  WriteText(outFd, prompt);

  std::string text;
  std::string ch;
  while (ReadChar(inFd, ch)) {
    if (ch == "\r" || ch == "\n") break;
    if (ch == "\b" || ch == "\x7f") {
      if (!text.empty()) {
        EraseLastChar(text);
        WriteText(outFd, "\b \b");
      }
      continue;
    }
    if (text.size() + ch.size() > kMaxPasswordLength) continue;
    text += ch;
    WriteText(outFd, "*");
  }

  ::tcsetattr(inFd, TCSANOW, &oldMode);
  gTerminalAltered.store(false);
  return text;
}

std::string ReadLine(int inFd) {
  std::string text;
  unsigned char c = 0;
  while (ReadByte(inFd, c) && c != '\n') {
    text.push_back(static_cast<char>(c));
    // No password is this long: input without a line end (a file or device
    // piped in by mistake) must not be read, and kept, without end.
    if (text.size() > kMaxPasswordLength + 1) return {};
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > kMaxPasswordLength) return {};
  return text;
}

}  // namespace

std::string ReadConsolePassword(const std::string& prompt, int inFd, int outFd) {
  termios mode{};
  std::string text;
  if (::isatty(inFd) && ::tcgetattr(inFd, &mode) == 0) {
    text = ReadFromTerminal(prompt, inFd, outFd, mode);
  } else {
    WriteText(outFd, prompt);
    text = ReadLine(inFd);
  }
  WriteText(outFd, "\n");
  return text;
}

std::string ReadConsolePassword(const std::string& prompt) {
  // Earlier output of the program must appear before the prompt.
  std::cout.flush();
  std::fflush(stdout);
  return ReadConsolePassword(prompt, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace tessary
