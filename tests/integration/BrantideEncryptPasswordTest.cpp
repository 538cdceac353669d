// "Brantide --encrypt-password": the stored form of a password, for
// preparing a settings file by hand.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/TaskSection.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tessary::test {
namespace {

using ::testing::HasSubstr;

// Config folder, home and working directory all lie in the one temporary folder, so a file written
// to any of them shows up when the first test lists that folder at its end.
ProcessOptions InFolder(const TempDir& dir) {
  ProcessOptions o;
  o.args = {"--encrypt-password"};
  o.env["XDG_CONFIG_HOME"] = dir.Path();
  o.env["HOME"] = dir.Path();
  o.workDir = dir.Path();
  return o;
}

// Drops line ends from the back, then returns what follows the last one left: "Password:
// \r\nabc\r\n" gives "abc". Text with no line break inside comes back whole.
std::string LastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto pos = text.find_last_of("\r\n");
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

TEST(BrantideEncryptPasswordTest, PrintsTheStoredFormAndWritesNoFile) {
  TempDir dir;
  for (const std::string password : {"s3cret pass", "äöü-€-密码", "x"}) {
    SCOPED_TRACE(password);
    ProcessOptions o = InFolder(dir);
    o.stdinText = password + "\n";
    const ProcessResult r = RunProcess(TESSARY_BRANTIDE_PATH, o);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    const std::string stored = LastLine(r.out);
    EXPECT_EQ(DecodeStoredPassword(stored), password);
    // For the password "x" this means the letter x may occur nowhere in the stored form.
    EXPECT_THAT(stored, ::testing::Not(HasSubstr(password)));
    EXPECT_TRUE(r.err.empty());
  }
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST(BrantideEncryptPasswordTest, TypedAtATerminalShowsStarsOnly) {
  TempDir dir;
  PtyProcess p(TESSARY_BRANTIDE_PATH, InFolder(dir));
  ASSERT_TRUE(p.WaitFor("Password: ")) << p.Screen();
  // Enter on a terminal sends a carriage return, not a newline. The prompt is awaited first, so
  // the keys arrive when the program asks for them.
  p.Write("pw9\r");
  const ProcessResult r = p.Wait();
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("***"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("pw9")));
  EXPECT_EQ(DecodeStoredPassword(LastLine(r.out)), "pw9");
}

TEST(BrantideEncryptPasswordTest, NoPasswordEndsWithOne) {
  TempDir dir;
  ProcessOptions o = InFolder(dir);
  // An empty line, so the program does get an answer, but one of no characters.
  o.stdinText = "\n";
  const ProcessResult r = RunProcess(TESSARY_BRANTIDE_PATH, o);
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("No password entered!"));
}

}  // namespace
}  // namespace tessary::test
