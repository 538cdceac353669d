// The console face of the runner: its password questions and the live
// progress line (only when asked for, only after a moment, erased before the
// next line).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "console/ConsoleFrontEnd.h"
#include "settings/CopySettings.h"

namespace tessary {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Stands in for the keyboard: keeps each prompt and gives back the current answer. The reader
// holds a pointer to this object, so it must outlive the front end, and a changed answer counts
// from the next question on.
struct Prompted {
  std::vector<std::string> prompts;
  std::string answer;
  TPasswordReader Reader() {
    return [this](const std::string& prompt) {
      prompts.push_back(prompt);
      return answer;
    };
  }
};

TEST(ConsoleFrontEndTest, PasswordQuestionsNameServerAndUserAndStoreTheAnswer) {
  std::ostringstream out;
  Prompted p;
  p.answer = "typed";
  TConsoleFrontEnd fe(out, p.Reader(), false, "/tmp/x.log", false);
  TFtpParams par;
  par.Host = "ftp.example.org";
  par.Port = 2121;
  par.Username = "anna";
  EXPECT_TRUE(fe.AskPassword(par));
  EXPECT_EQ(par.Password, "typed");
  par.Proxy.Server = "proxy.example.org";
  par.Proxy.Port = 8021;
  par.Proxy.Username = "fw";
  p.answer = "";
  // An empty proxy password does not stop the run.
  EXPECT_TRUE(fe.AskProxyPassword(par.Proxy));
  // The notices go to the output stream, the prompts only to the reader.
  EXPECT_EQ(out.str(),
            "The connection to server: ftp.example.org:2121 requires a password!\n"
            "The connection to FTP proxy server: proxy.example.org:8021 requires a password!\n");
  EXPECT_THAT(p.prompts, ElementsAre("Enter password for user \"anna\": ",
                                     "Enter proxy password for user \"fw\": "));
}

// The answer stays empty here; unlike the proxy question, the server question then returns false.
TEST(ConsoleFrontEndTest, EmptyPasswordStopsTheRun) {
  std::ostringstream out;
  Prompted p;
  TConsoleFrontEnd fe(out, p.Reader(), false, "", false);
  TFtpParams par;
  EXPECT_FALSE(fe.AskPassword(par));
}

// Feeds an upload of `size` bytes, `done` of them sent, that has run for
// longer than the progress line waits.
std::string ShowProgress(bool live, std::int64_t size, std::int64_t done) {
  std::ostringstream out;
  Prompted p;
  TConsoleFrontEnd fe(out, p.Reader(), false, "", live);
  fe.FileStarted("big.bin");
  const TFileProgressEvent handler = fe.ProgressHandler();
  if (handler) {
    // A negative amount announces the size, a positive one the bytes sent: -4194304 and then
    // 1048576 show as 1.0 MiB of 4.0 MiB, 25.0%.
    handler(acFtpWrite, -size, false);
    handler(acFtpWrite, done, true);
  }
  fe.ProcessMessages();  // too early: nothing yet
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  fe.ProcessMessages();
  // Prints the next line, which has to erase the progress line first.
  fe.CopyFinished(1);
  return out.str();
}

TEST(ConsoleFrontEndTest, LiveProgressLineIsErasedBeforeTheNextLine) {
  const std::string out = ShowProgress(true, 4 * 1048576, 1048576);
  const std::string expectedStart = "  -> big.bin\n\r";
  // Only fixed parts are compared, since the rate depends on the time elapsed. The "\r" right
  // after the file line is where the progress line begins.
  ASSERT_EQ(out.compare(0, expectedStart.size(), expectedStart), 0) << out;
  EXPECT_THAT(out, HasSubstr("1.0 MiB of 4.0 MiB   25.0%"));
  // "\033[K" clears to the end of the line. The first one ends the progress text; "\r\033[K" then
  // goes back to the first column and wipes the text before the result is printed.
  EXPECT_THAT(out, HasSubstr("\033[K\r\033[K=> 1 File(s) copied\n"));
}

// With no rate in the output, the whole text can be compared.
TEST(ConsoleFrontEndTest, WithoutLiveProgressOnlyTheLinesAppear) {
  EXPECT_EQ(ShowProgress(false, 4 * 1048576, 1048576), "  -> big.bin\n=> 1 File(s) copied\n");
}

// An empty file counts as 100.0%, where a plain division would be 0 by 0. 512 of 2048 bytes gives
// 25.0%, and units step up by 1024. The LL suffix matters: 3 * 1073741824 is 3221225472, too large
// for a 32-bit int.
TEST(ConsoleFrontEndTest, ProgressTextGivesAmountsPercentAndRate) {
  struct Case {
    std::int64_t done, size;
    double rate;
    const char* text;
  } cases[] = {
      {0, 0, 0, "     0 B of 0 B  100.0%  0 B/s"},
      {512, 2048, 1024, "     512 B of 2.0 KiB   25.0%  1.0 KiB/s"},
      {3 * 1073741824LL / 2, 3 * 1073741824LL, 120.5 * 1048576,
       "     1.5 GiB of 3.0 GiB   50.0%  120.5 MiB/s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TConsoleFrontEnd::ProgressText(c.done, c.size, c.rate), c.text);
}

}  // namespace
}  // namespace tessary
