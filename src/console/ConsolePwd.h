#pragma once

#include <cstddef>
#include <string>

namespace tessary {

// Longest password an entry takes, in bytes (also the most the stored form
// can carry). On a terminal further keys are ignored; from a pipe a longer
// line, or endless input without a line end, gives an empty entry.
inline constexpr std::size_t kMaxPasswordLength = 8191;

// Asks for a password on the console. The prompt goes to standard output.
// On a terminal every typed character is echoed as "*", Backspace erases the
// last one, Enter ends the entry. When standard input is not a terminal, one
// line is read from it without echo; the end of input ends the entry too.
// A line end follows the entry so that later output starts on its own line.
std::string ReadConsolePassword(const std::string& prompt);

// The same on the given descriptors (inFd may be a terminal or not).
std::string ReadConsolePassword(const std::string& prompt, int inFd, int outFd);

}  // namespace tessary
