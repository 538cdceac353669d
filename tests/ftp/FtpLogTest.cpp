// The communication log: line formats, masking, markers, separators, the
// file's safety, and the log attached to a real connection.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "ftp/FtpLog.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::ReadFile;
using test::TempDir;

const std::string kSeparator = "\r\n" + std::string(46, '=') + "\r\n";

// An open log without time stamps, so that whole lines can be compared.
struct PlainLog {
  TempDir dir;
  FtpLogFile log;
  std::string path = dir.Path("ftp.log");
  PlainLog() {
    log.SetFilename(path);
    log.LogTime = false;
    log.SetActive(true);
  }
  // The file's content after the separator written on opening, once the
  // lines held back are written.
  std::string Lines() {
    log.Flush();
    return Written();
  }
  // The same without writing them.
  std::string Written() const { return ReadFile(path).substr(kSeparator.size()); }
};

TEST(FtpLog, SentBlocksAreMaskedWheneverTheyNameUserOrPass) {
  struct Case {
    const char* block;
    const char* line;
  } cases[] = {
      {"USER joe\r\n", "Sent : USER xxxxxx\r\n"},
      {"PASS s3cret\r\n", "Sent : PASS xxxxxx\r\n"},
      {"STOR my PASSport.pdf\r\n", "Sent : PASS xxxxxx\r\n"},  // the word anywhere
      {"RNTO USERS PASS\r\n", "Sent : USER xxxxxx\r\n"},       // USER wins over PASS
      {"ACCT fw-secret\r\n", "Sent : ACCT xxxxxx\r\n"},        // firewall password
      // The command word's case matters, but the name it carries is masked.
      {"user joe\r\n", "Sent : user xxxxxx<EOL>\r\n"},
      {"CWD /a\rb\nc\r\n", "Sent : CWD /a<CR>b<LF>c<EOL>\r\n"},
  };
  for (const Case& c : cases) {
    PlainLog p;
    p.log.Sent(c.block);
    EXPECT_EQ(p.Lines(), c.line) << c.block;
  }
}

TEST(FtpLog, ReceivedBlocksAndStatusLines) {
  PlainLog p;
  // No login was sent: nothing is known to mask in received data.
  p.log.Received("230-Welcome\r\n230 USER joe PASS ok\r\n");
  p.log.LogStatus("Connection to FTP server: host:21");
  p.log.LogError("Reported error: boom");
  p.log.LogWriteLine("Reply", "250 ok");
  p.log.Connected();
  p.log.Disconnected();
  EXPECT_EQ(p.Lines(),
            "Recv : 230-Welcome<EOL>230 USER joe PASS ok<EOL>\r\n"
            "Stat : Connection to FTP server: host:21\r\n"
            "Stat : *** Reported error: boom\r\n"
            "Stat : Reply: 250 ok\r\n"
            "Stat : Connected.\r\n"
            "Stat : Disconnected.\r\n");
}

// The dialogue between two waits for the server goes out in one write while
// the server works; status lines and the end of the log write at once.
TEST(FtpLog, DialogueLinesWaitForTheNextWaitStatusLinesDoNot) {
  PlainLog p;
  p.log.Received("213 20260101000000\r\n");
  p.log.Sent("EPSV\r\n");
  EXPECT_EQ(p.Written(), "");
  p.log.Waiting();
  const std::string dialogue = "Recv : 213 20260101000000<EOL>\r\nSent : EPSV<EOL>\r\n";
  EXPECT_EQ(p.Written(), dialogue);

  p.log.Sent("QUIT\r\n");
  p.log.LogStatus("Disconnected.");
  EXPECT_EQ(p.Written(), dialogue + "Sent : QUIT<EOL>\r\nStat : Disconnected.\r\n");

  p.log.Sent("NOOP\r\n");
  p.log.SetActive(false);
  EXPECT_EQ(ReadFile(p.path),
            kSeparator + dialogue + "Sent : QUIT<EOL>\r\nStat : Disconnected.\r\n" +
                "Sent : NOOP<EOL>\r\n");
}

// A server may repeat the login ("331 Password required for alice"): the
// names and passwords that were sent are masked wherever they come back,
// also the parts of proxy logins, without regard to case.
TEST(FtpLog, LoginTextsThatWereSentAreMaskedInEveryLaterLine) {
  struct Case {
    const char* what;
    std::vector<std::string> sent;
    std::string received;
    std::string line;
  } cases[] = {
      {"ProFTPD repeats the user",
       {"USER alice\r\n", "PASS pw-9\r\n"},
       "331 Password required for alice\r\n",
       "Recv : 331 Password required for xxxxxx<EOL>\r\n"},
      {"in other case, twice in one reply",
       {"USER Alice\r\n"},
       "230-ALICE logged in\r\n230 bye alice\r\n",
       "Recv : 230-xxxxxx logged in<EOL>230 bye xxxxxx<EOL>\r\n"},
      {"an echoed password",
       {"USER bob\r\n", "PASS s3cret!\r\n"},
       "530 Login incorrect: s3cret!\r\n",
       "Recv : 530 Login incorrect: xxxxxx<EOL>\r\n"},
      {"user@site: the user, not the host",
       {"USER carol@ftp.example.org:2121\r\n"},
       "331 Password required for carol on ftp.example.org\r\n",
       "Recv : 331 Password required for xxxxxx on ftp.example.org<EOL>\r\n"},
      {"user@proxyuser@host and both passwords",
       {"USER dave@fw-op@ftp.example.org\r\n", "PASS pw1@fwpw2\r\n"},
       "530 fw-op: dave denied (pw1, fwpw2)\r\n",
       "Recv : 530 xxxxxx: xxxxxx denied (xxxxxx, xxxxxx)<EOL>\r\n"},
      {"a user name that holds an @",
       {"USER erin@example.com@ftp.example.org\r\n"},
       "331 Password required for erin@example.com.\r\n",
       "Recv : 331 Password required for xxxxxx.<EOL>\r\n"},
      {"user@host firewall-user",
       {"USER frank@ftp.example.org gate-keeper\r\n", "ACCT gate-pw\r\n"},
       "230 gate-keeper let frank in (gate-pw)\r\n",
       "Recv : 230 xxxxxx let xxxxxx in (xxxxxx)<EOL>\r\n"},
      {"learnt only from the commands themselves",
       {"STOR USER.txt\r\n", "CWD alice\r\n"},
       "250 alice\r\n",
       "Recv : 250 alice<EOL>\r\n"},
  };
  for (const Case& c : cases) {
    PlainLog p;
    for (const std::string& block : c.sent) p.log.Sent(block);
    const std::size_t before = p.Lines().size();
    p.log.Received(c.received);
    EXPECT_EQ(p.Lines().substr(before), c.line) << c.what;
  }
}

TEST(FtpLog, SentCommandsAndStatusLinesAreMaskedToo) {
  PlainLog p;
  p.log.SetActive(false);
  p.log.Sent("USER gina\r\n");  // learnt while the log was off
  p.log.SetActive(true);
  p.log.Sent("CWD /home/gina/in\r\n");
  p.log.LogError("Reported error: 530 Login for gina failed");
  p.log.LogWriteLine("Dir", "/home/gina");
  EXPECT_EQ(p.Lines(), kSeparator + "Sent : CWD /home/xxxxxx/in<EOL>\r\n" +
                           "Stat : *** Reported error: 530 Login for xxxxxx failed\r\n" +
                           "Stat : Dir: /home/xxxxxx\r\n");
}

// A reply may arrive in pieces, cut anywhere, also inside a password the
// server echoes: the log writes whole lines, so the mask still applies; a
// piece without its line end waits for it or for the next line of another
// kind.
TEST(FtpLog, APasswordCutBetweenBlocksIsMaskedAllTheSame) {
  struct Case {
    const char* what;
    std::vector<std::string> blocks;
    std::string lines;
  } cases[] = {
      {"one block",
       {"530 no (password was Hunter2Secret)\r\n"},
       "Recv : 530 no (password was xxxxxx)<EOL>\r\n"},
      {"cut inside the password",
       {"530 no (password was Hunter2", "Secret)\r\n"},
       "Recv : 530 no (password was xxxxxx)<EOL>\r\n"},
      {"cut in three, between CR and LF",
       {"530 no (Hun", "ter2Secret)\r", "\n"},
       "Recv : 530 no (xxxxxx)<EOL>\r\n"},
      {"a whole line, then a cut one",
       {"230-ok\r\n230-Hunter2", "Secret\r\n230 end\r\n"},
       "Recv : 230-ok<EOL>\r\nRecv : 230-xxxxxx<EOL>230 end<EOL>\r\n"},
  };
  for (const Case& c : cases) {
    PlainLog p;
    p.log.Sent("PASS Hunter2Secret\r\n");
    const std::size_t before = p.Lines().size();
    for (const std::string& block : c.blocks) p.log.Received(block);
    EXPECT_EQ(p.Lines().substr(before), c.lines) << c.what;
  }

  // A piece whose line never ends is written before the next line of
  // another kind, and when the log closes.
  PlainLog p;
  p.log.Received("220 half");
  p.log.LogError("Reported error: timeout");
  p.log.Received("rest without end");
  p.log.SetActive(false);
  EXPECT_EQ(p.Lines(),
            "Recv : 220 half\r\nStat : *** Reported error: timeout\r\n"
            "Recv : rest without end\r\n");
}

// A line that never ends cannot make the log hold everything: beyond a
// bound it is written, except what could be the start of a secret.
TEST(FtpLog, AnEndlessLineIsWrittenInPiecesThatStillMask) {
  PlainLog p;
  p.log.Sent("PASS Hunter2Secret\r\n");
  const std::size_t before = p.Lines().size();
  const std::string filler(70 * 1024, 'a');
  p.log.Received(filler + "Hunter2");
  p.log.Received("Secret!\r\n");
  const std::string lines = p.Lines().substr(before);
  EXPECT_EQ(lines.find("Hunter"), std::string::npos);
  EXPECT_EQ(lines.find("Secret"), std::string::npos);
  EXPECT_NE(lines.find("xxxxxx!<EOL>\r\n"), std::string::npos);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), 'a'), static_cast<long>(filler.size()));
}

// Escape sequences in a server's words would act on the terminal of whoever
// reads the log with cat or less: they are written as the console shows them.
TEST(FtpLog, ControlCharactersOfTheDataAreEscaped) {
  PlainLog p;
  p.log.Received("530 \x1b]0;pwned\x07\x1b[2J red \xe2\x80\xae!\r\n");
  p.log.LogError("Reported error: 550 \x1b[31mbad\r\nnext");
  p.log.Sent("CWD \x1b[1m\r\n");
  EXPECT_EQ(p.Lines(),
            "Recv : 530 \\x1B]0;pwned\\x07\\x1B[2J red \\u202E!<EOL>\r\n"
            "Stat : *** Reported error: 550 \\x1B[31mbad<EOL>next\r\n"
            "Sent : CWD \\x1B[1m<EOL>\r\n");
  PlainLog raw;
  raw.log.ReplaceCRLF = false;
  raw.log.Received("220 \x1b[2J\r\n");
  EXPECT_EQ(raw.Lines(), "Recv : 220 \\x1B[2J\r\n\r\n");
}

TEST(FtpLog, MarkersOffKeepsTheBytes) {
  PlainLog p;
  p.log.ReplaceCRLF = false;
  p.log.Received("220 hi\r\n");
  EXPECT_EQ(p.Lines(), "Recv : 220 hi\r\n\r\n");
}

TEST(FtpLog, TimeStampHasDateAndMilliseconds) {
  TempDir dir;
  FtpLogFile log;
  log.SetFilename(dir.Path("t.log"));
  log.SetActive(true);
  log.Sent("NOOP\r\n");
  log.Flush();
  const std::string text = ReadFile(dir.Path("t.log")).substr(kSeparator.size());
  // '#' stands for a digit.
  const std::string shape = "Sent ####-##-## ##:##:##.###: NOOP<EOL>\r\n";
  bool fits = text.size() == shape.size();
  for (std::size_t i = 0; fits && i < shape.size(); ++i) {
    fits = shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                           : text[i] == shape[i];
  }
  EXPECT_TRUE(fits) << text;
}

TEST(FtpLog, SeparatorsOpenAndCloseAndInactiveDrops) {
  TempDir dir;
  const std::string path = dir.Path("s.log");
  FtpLogFile log;
  log.SetFilename(path);
  log.LogStatus("dropped while inactive");
  log.SetActive(true);
  log.SetActive(true);  // no second separator
  log.LogTime = false;
  log.LogStatus("one");
  log.SetActive(false);
  log.LogStatus("dropped again");
  log.SetActive(true);
  log.LogStatus("two");
  log.SetActive(false);
  EXPECT_EQ(ReadFile(path), kSeparator + "Stat : one\r\n" + kSeparator + "Stat : two\r\n");
}

TEST(FtpLog, FileIsPrivateAndNeverFollowsALink) {
  TempDir dir;
  {
    FtpLogFile log;
    log.SetFilename(dir.Path("new.log"));
    log.SetActive(true);
  }
  struct stat st {};
  ASSERT_EQ(stat(dir.Path("new.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string victim = dir.Write("victim.txt", "keep me");
  ASSERT_EQ(symlink(victim.c_str(), dir.Path("link.log").c_str()), 0);
  FtpLogFile log;
  log.SetFilename(dir.Path("link.log"));
  EXPECT_THROW(log.SetActive(true), FtpLogError);
  EXPECT_TRUE(log.Active());  // counts as on, writes nothing
  log.LogStatus("nothing");
  EXPECT_EQ(ReadFile(victim), "keep me");
  // Not open, so it may be renamed; switching off and on again opens the new name.
  log.SetFilename(dir.Path("other.log"));
  log.SetActive(false);
  log.SetActive(true);
  EXPECT_TRUE(log.IsOpen());
}

// Another user may create the log first in a shared folder, to read it or
// hold its lock: only the user's own regular file is opened.
TEST(FtpLog, AFileOfAnotherUserOrNoFileAtAllIsRefused) {
  TempDir dir;
  const std::string folder = dir.MakeDir("folder.log");
  FtpLogFile log;
  log.SetFilename(folder);
  EXPECT_THROW(log.SetActive(true), FtpLogError);
  EXPECT_FALSE(log.IsOpen());

  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string foreign = dir.Path("foreign.log");
  test::WriteFile(foreign, "theirs\r\n", 0666);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  FtpLogFile second;
  second.SetFilename(foreign);
  try {
    second.SetActive(true);
    FAIL() << "opened a file of another user";
  } catch (const FtpLogError& e) {
    EXPECT_NE(std::string(e.what()).find("another user"), std::string::npos) << e.what();
  }
  second.LogStatus("nothing");
  EXPECT_EQ(ReadFile(foreign), "theirs\r\n");
}

// A second name of the log (a hard link someone made in a shared folder)
// would put the lines where that name is read: such a file is refused.
TEST(FtpLog, AFileWithMoreThanOneLinkIsRefused) {
  TempDir dir;
  const std::string path = dir.Write("linked.log", "mine\r\n");
  ASSERT_EQ(link(path.c_str(), dir.Path("second-name.txt").c_str()), 0);
  FtpLogFile log;
  log.SetFilename(path);
  try {
    log.SetActive(true);
    FAIL() << "opened a file with two links";
  } catch (const FtpLogError& e) {
    EXPECT_NE(std::string(e.what()).find("more than one link"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(ReadFile(path), "mine\r\n");
}

TEST(FtpLog, RenamingWhileOpenIsRefused) {
  TempDir dir;
  FtpLogFile log;
  log.SetFilename(dir.Path("a.log"));
  log.SetActive(true);
  try {
    log.SetFilename(dir.Path("b.log"));
    FAIL() << "renamed while open";
  } catch (const FtpLogError& e) {
    EXPECT_STREQ(e.what(), "Unable to set Filename while log file is open.");
  }
  EXPECT_EQ(log.Filename(), dir.Path("a.log"));
}

TEST(FtpLog, AppendsToAnExistingFileAndLocksOutOtherWriters) {
  TempDir dir;
  const std::string path = dir.Write("old.log", "earlier run\r\n");
  FtpLogFile log;
  log.SetFilename(path);
  log.SetActive(true);
  FtpLogFile second;
  second.SetFilename(path);
  EXPECT_THROW(second.SetActive(true), FtpLogError);
  log.SetActive(false);
  EXPECT_EQ(ReadFile(path), "earlier run\r\n" + kSeparator);
}

// A client logged in to srv whose log is `log`, writing to path.
void ConnectLogged(FtpClient& c, const test::PyFtpServer& srv, FtpLogFile& log,
                   const std::string& path) {
  log.SetFilename(path);
  log.SetActive(true);
  c.SetIntercept(&log);
  c.Host = srv.Host();
  c.Port = static_cast<std::uint16_t>(srv.Port());
  c.Username = srv.User();
  c.Password = srv.Password();
  c.Connect();
}

TEST(FtpLog, RecordsARealSessionWithoutSecrets) {
  test::PyFtpServer srv;
  TempDir dir;
  FtpLogFile log;
  FtpClient c;
  ConnectLogged(c, srv, log, dir.Path("session.log"));
  c.List();
  c.Disconnect();
  log.SetActive(false);
  const std::string text = ReadFile(dir.Path("session.log"));
  EXPECT_EQ(text.find(srv.Password()), std::string::npos);
  EXPECT_EQ(text.find(srv.User()), std::string::npos);
  EXPECT_NE(text.find(": Connected.\r\n"), std::string::npos);
  EXPECT_NE(text.find(": USER xxxxxx\r\n"), std::string::npos);
  EXPECT_NE(text.find(": PASS xxxxxx\r\n"), std::string::npos);
  EXPECT_NE(text.find(": MLSD<EOL>\r\n"), std::string::npos);
  EXPECT_NE(text.find(": Disconnected.\r\n"), std::string::npos);
  EXPECT_LT(text.find("Connected."), text.find("Recv "));
  // A multi-line reply arrives as blocks whose lines end in markers, never
  // as raw line breaks inside a log line.
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(line.empty() || line.back() == '\r') << line;
  }
}

// Lines are held until the client waits, but a transfer that may take a
// while shows its command in the file while it runs.
TEST(FtpLog, ALongTransferShowsItsCommandWhileItRuns) {
  test::PyFtpServer srv;
  TempDir dir;
  const std::string path = dir.Path("session.log");
  FtpLogFile log;
  FtpClient c;
  ConnectLogged(c, srv, log, path);
  std::string during;
  c.OnWork = [&](std::int64_t) {
    if (during.empty()) during = ReadFile(path);
  };
  std::istringstream big(std::string(std::size_t(1) << 20, 'x'));
  c.Put(big, "big.bin");
  c.Disconnect();
  EXPECT_NE(during.find(": STOR big.bin<EOL>\r\n"), std::string::npos) << during;
}

}  // namespace
}  // namespace tessary
