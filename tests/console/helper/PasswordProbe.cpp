// Test helper: asks for passwords with ReadConsolePassword and prints each
// entry between brackets, followed by whether the terminal echoes again
// afterwards, so a test can drive it on a terminal or a pipe.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/ConsolePwd.h"

int main(int argc, char** argv) {
  const std::string prompt = argc > 1 ? argv[1] : "Password: ";
  const int count = argc > 2 ? std::stoi(argv[2]) : 1;
  for (int i = 0; i < count; ++i) {
    std::string text = tessary::ReadConsolePassword(prompt);
    termios mode{};
    const char* state = "notty";
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &mode) == 0) {
      state = (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ICANON) != 0 ? "echo=1" : "echo=0";
    }
    std::printf("[%s] %s\n", text.c_str(), state);
    std::fflush(stdout);
  }
  return 0;
}
