#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/ConsolePwd.h"
#include "support/Process.h"

namespace tessary {
namespace {

using test::ProcessOptions;
using test::ProcessResult;

// The probe prints each entry as "[text]" followed by whether the terminal
// echoes again (" echo=1"/" echo=0", or " notty" on a pipe).
const std::string kProbe = TESSARY_PASSWORD_PROBE_PATH;

// What a terminal shows on the line that holds `marker`: carriage returns go
// to column 0, backspaces move left, other characters overwrite; trailing
// blanks are cut.
std::string VisibleLine(const std::string& screen, const std::string& marker) {
  size_t start = screen.rfind('\n', screen.find(marker));
  start = start == std::string::npos ? 0 : start + 1;
  std::string line;
  size_t column = 0;
  for (size_t i = start; i < screen.size() && screen[i] != '\n'; ++i) {
    char ch = screen[i];
    if (ch == '\r') {
      column = 0;
    } else if (ch == '\b') {
      if (column > 0) --column;
    } else {
      if (column < line.size()) {
        line[column] = ch;
      } else {
        line.push_back(ch);
      }
      ++column;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

struct TKeysCase {
  const char* title;
  std::string keys;
  std::string entered;
  std::string shown;  // the prompt line as the screen shows it at the end
};

const TKeysCase kKeysCases[] = {
    {"backspace erases the last character",
     "ab\x7f"
     "c\r",
     "ac", "Password: **"},
    {"backspace as Ctrl+H", "ab\bc\r", "ac", "Password: **"},
    {"backspace on an empty entry is ignored", "\x7f\x7fxy\r", "xy", "Password: **"},
    {"line feed ends the entry too", "pw\n", "pw", "Password: **"},
    {"a multi-byte character is one character", "p\xC3\xA4\x7fss\xE2\x82\xAC\r", "pss\xE2\x82\xAC",
     "Password: ****"},
    {"blanks and other keys are part of the entry", " a\tb \r", " a\tb ", "Password: *****"},
    {"an empty entry", "\r", "", "Password:"},
};

TEST(ConsolePwdTest, TerminalEntryTable) {
  for (const TKeysCase& c : kKeysCases) {
    SCOPED_TRACE(c.title);
    test::PtyProcess probe(kProbe);
    ASSERT_TRUE(probe.WaitFor("Password: ")) << probe.Screen();
    probe.Write(c.keys);
    ProcessResult r = probe.Wait();
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_NE(r.out.find("[" + c.entered + "] echo=1"), std::string::npos) << r.out;
    EXPECT_EQ(VisibleLine(r.out, "Password: "), c.shown) << r.out;
  }
}

TEST(ConsolePwdTest, TerminalNeverShowsTypedCharacters) {
  test::PtyProcess probe(kProbe);
  ASSERT_TRUE(probe.WaitFor("Password: ")) << probe.Screen();
  // Typed slowly, key by key: each key must be read with echo off.
  for (char key : std::string("secret")) {
    size_t before = probe.Screen().size();
    probe.Write(std::string(1, key));
    ASSERT_TRUE(probe.WaitFor("*", std::chrono::seconds(10), before)) << probe.Screen();
  }
  probe.Write("\r");
  ProcessResult r = probe.Wait();
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  // Between the prompt and the probe's report only stars and the line end.
  size_t from = r.out.find("Password: ") + std::string("Password: ").size();
  std::string echoed = r.out.substr(from, r.out.find("[secret]") - from);
  EXPECT_EQ(echoed, "******\r\n");
  EXPECT_NE(r.out.find("[secret] echo=1"), std::string::npos) << r.out;
}

TEST(ConsolePwdTest, TwoEntriesInARowOnATerminal) {
  ProcessOptions o;
  o.args = {"Key: ", "2"};
  test::PtyProcess probe(kProbe, o);
  ASSERT_TRUE(probe.WaitFor("Key: ")) << probe.Screen();
  probe.Write("one\r");
  ASSERT_TRUE(probe.WaitFor("[one]")) << probe.Screen();
  ASSERT_TRUE(probe.WaitFor("Key: ", std::chrono::seconds(10), probe.Screen().find("[one]")))
      << probe.Screen();
  probe.Write("two\r");
  ProcessResult r = probe.Wait();
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find("[two] echo=1"), std::string::npos) << r.out;
  EXPECT_EQ(VisibleLine(r.out, "[two]"), "[two] echo=1");
}

TEST(ConsolePwdTest, InterruptRestoresTheTerminal) {
  // The shell reports the terminal's modes after the probe was ended by Ctrl+C.
  ProcessOptions o;
  o.args = {"-c", "trap 'stty -a; exit 0' INT; \"$0\"; echo probe-ended", kProbe};
  test::PtyProcess shell("/bin/sh", o);
  ASSERT_TRUE(shell.WaitFor("Password: ")) << shell.Screen();
  shell.Write("ab");
  ASSERT_TRUE(shell.WaitFor("**")) << shell.Screen();
  shell.Write("\x03");
  ProcessResult r = shell.Wait();
  EXPECT_EQ(r.out.find("probe-ended"), std::string::npos) << "not interrupted: " << r.out;
  EXPECT_EQ(r.out.find("[ab]"), std::string::npos) << r.out;
  std::string modes = r.out.substr(r.out.find("**"));
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
}

struct TPipeCase {
  const char* title;
  std::string input;
  std::string expectedOut;
};

const TPipeCase kPipeCases[] = {
    {"one line per entry", "secret\nsecond\n",
     "Password: \n[secret] notty\nPassword: \n[second] notty\n"},
    {"a carriage return before the line end is dropped", "pw\r\nx\r\n",
     "Password: \n[pw] notty\nPassword: \n[x] notty\n"},
    {"the end of input ends an entry", "last", "Password: \n[last] notty\nPassword: \n[] notty\n"},
    {"no input at all", "", "Password: \n[] notty\nPassword: \n[] notty\n"},
    // An entry has a length limit: a longer line, or input without any line
    // end, gives an empty entry instead of being read without end.
    {"the longest password", std::string(kMaxPasswordLength, 'x') + "\r\nnext\n",
     "Password: \n[" + std::string(kMaxPasswordLength, 'x') +
         "] notty\nPassword: \n[next] notty\n"},
    {"one byte more", std::string(kMaxPasswordLength + 1, 'x') + "\nnext\n",
     "Password: \n[] notty\nPassword: \n[next] notty\n"},
    {"no line end in a lot of input", std::string(200000, 'z'),
     "Password: \n[] notty\nPassword: \n[] notty\n"},
    {"keys are not edited on a pipe",
     "a\x7f"
     "b\n\n",
     "Password: \n[a\x7f"
     "b] notty\nPassword: \n[] notty\n"},
};

TEST(ConsolePwdTest, TerminalEntryIgnoresKeysBeyondTheLimit) {
  test::PtyProcess probe(kProbe);
  ASSERT_TRUE(probe.WaitFor("Password: ")) << probe.Screen();
  // In portions, each echoed before the next, as the terminal buffers little.
  const std::size_t keys = kMaxPasswordLength + 20;
  for (std::size_t sent = 0; sent < keys;) {
    const std::size_t n = std::min<std::size_t>(1000, keys - sent);
    probe.Write(std::string(n, 'k'));
    sent += n;
    ASSERT_TRUE(probe.WaitFor(std::string(std::min(sent, kMaxPasswordLength), '*')));
  }
  probe.Write("\r");
  ProcessResult r = probe.Wait();
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find("[" + std::string(kMaxPasswordLength, 'k') + "] echo=1"), std::string::npos);
}

TEST(ConsolePwdTest, PipeEntryTable) {
  for (const TPipeCase& c : kPipeCases) {
    SCOPED_TRACE(c.title);
    ProcessOptions o;
    o.args = {"Password: ", "2"};
    o.stdinText = c.input;
    ProcessResult r = test::RunProcess(kProbe, o);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, c.expectedOut);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace tessary
