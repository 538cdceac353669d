// TExtFtp stream transfers against real servers with injected faults; the
// results are checked on the server's disk.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "environment/ErrorWords.h"
#include "ftp/ExtFtp.h"
#include "ftp/ExtFtpTestSupport.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::CountPrefix;
using test::PyFtpOptions;
using test::PyFtpServer;

// The error words of the catalogue (257, 258, 280 to 284).
constexpr TErrorWord kCreateFailed = esError | ecCreate;
constexpr TErrorWord kOpenFailed = esError | ecOpen;
constexpr TErrorWord kReadFailed = esError | ecFtpRead;
constexpr TErrorWord kWriteFailed = esError | ecFtpWrite;
constexpr TErrorWord kConnectFailed = esError | ecFtpConnect;
constexpr TErrorWord kClosed = esError | ecFtpClosed;
constexpr TErrorWord kDataFailed = esError | ecFtpData;

// One server and one client are shared by the body of a test. The client is declared last, so it
// is destroyed first, while its server still exists.
class ExtFtpTransferTest : public ::testing::Test {
 protected:
  // Call this before Disk() or Stores(), which use the server it creates. A second call replaces
  // the server but keeps the client with its settings. A failed ASSERT here leaves just this
  // helper; the test body carries on.
  void Start(PyFtpOptions o = {}) {
    server = std::make_unique<PyFtpServer>(o);
    test::PointAt(ftp, *server);
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
    // Disk() looks under "/in", so the tests rely on the client standing in that directory when a
    // transfer starts.
    ASSERT_TRUE(ftp.ForceDir("in")) << ftp.IndyError();
  }
  std::string Disk(const std::string& name) const { return server->Root() + "/in/" + name; }
  // Counts over the server's whole life, across reconnects, so a retried upload adds one for each
  // attempt.
  int Stores() const { return CountPrefix(server->Commands(), "STOR"); }

  std::unique_ptr<PyFtpServer> server;
  TExtFtp ftp;
};

// The server cuts the data connection after 200000 of 1048576 bytes. The second attempt must
// rewind the source; otherwise the stored file would lack its beginning.
TEST_F(ExtFtpTransferTest, BrokenDataConnectionIsRetriedFromTheStart) {
  PyFtpOptions o;
  o.closeDataAfterBytes = 200000;
  Start(o);
  const std::string data = test::RandomBytes(1 << 20);
  std::istringstream source(data);
  EXPECT_EQ(ftp.Flush(source, "big.bin", false), 0u) << ftp.IndyError();
  std::string stored = test::ReadFile(Disk("big.bin"));
  EXPECT_EQ(stored.size(), data.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of random bytes.
  EXPECT_TRUE(stored == data);
  EXPECT_EQ(Stores(), 2);
  EXPECT_EQ(server->Connections(), 2);
  // A new login starts in the server's own directory, so the retry has to change back to "/in"
  // before it stores.
  EXPECT_EQ(ftp.CurrentDir(), "/in");
}

// A refusal by reply code is final, unlike a broken connection: one STOR, no new login. The code
// picks the error word: 553 and 550 count as write errors, 425 as a data connection error.
TEST_F(ExtFtpTransferTest, RefusedStoresEndWithoutReconnecting) {
  const struct {
    int reply;
    std::uint32_t code;
  } cases[] = {{553, kWriteFailed}, {550, kWriteFailed}, {425, kDataFailed}};
  for (const auto& c : cases) {
    PyFtpOptions o;
    o.storReply = c.reply;
    Start(o);
    std::istringstream source("refused");
    EXPECT_EQ(ftp.Flush(source, "r.txt", false), c.code) << c.reply;
    EXPECT_EQ(Stores(), 1) << c.reply;
    EXPECT_EQ(server->Connections(), 1) << c.reply;
    EXPECT_FALSE(test::PathExists(Disk("r.txt")));
    std::string error = ftp.IndyError();
    EXPECT_NE(error.find(std::to_string(c.reply)), std::string::npos) << error;
    // Ends the session before the next round's Start() replaces this server.
    ftp.Disconnect();
  }
}

TEST_F(ExtFtpTransferTest, AbortedTransferThatBreaksIsNotRetried) {
  PyFtpOptions o;
  o.closeDataAfterBytes = 200000;
  Start(o);
  // Progress calls set the abort flag during the upload, so it is already set when the connection
  // breaks. The same fault without the flag leads to a second STOR.
  ftp.OnWork = [this](std::int64_t) { ftp.AbortTransfer(); };
  const std::string data = test::RandomBytes(1 << 20);
  std::istringstream source(data);
  EXPECT_EQ(ftp.Flush(source, "cut.bin", false), kClosed);
  EXPECT_EQ(Stores(), 1);
  EXPECT_EQ(server->Connections(), 1);
  // Left in place, the hook would abort the next upload as well.
  ftp.OnWork = nullptr;
  // The flag lasts only until the next transfer starts.
  std::istringstream again("whole");
  EXPECT_EQ(ftp.Flush(again, "next.txt", false), 0u) << ftp.IndyError();
  EXPECT_EQ(test::ReadFile(Disk("next.txt")), "whole");
}

TEST_F(ExtFtpTransferTest, FlushReconnectsIntoTheCurrentDirectoryFirst) {
  Start();
  ftp.Disconnect();
  std::istringstream source("after reconnect");
  EXPECT_EQ(ftp.Flush(source, "late.txt", false), 0u) << ftp.IndyError();
  EXPECT_EQ(test::ReadFile(Disk("late.txt")), "after reconnect");
  EXPECT_EQ(server->Connections(), 2);

  ftp.Disconnect();
  // With no server behind the port the reconnect fails, so no STOR is sent and the count stays at
  // the one from the first upload.
  ftp.Port = static_cast<std::uint16_t>(test::FindFreePort());
  std::istringstream lost("never");
  EXPECT_EQ(ftp.Flush(lost, "never.txt", false), kConnectFailed);
  EXPECT_EQ(Stores(), 1);
}

TEST_F(ExtFtpTransferTest, StoreAppendAndEmptyFiles) {
  Start();
  std::istringstream empty("");
  EXPECT_EQ(ftp.Flush(empty, "empty.txt", false), 0u);
  EXPECT_EQ(test::ReadFile(Disk("empty.txt")), "");

  std::istringstream first("0123456789");
  EXPECT_EQ(ftp.Flush(first, "log.txt", false), 0u);
  // Ten bytes are stored already and "abc" is sent, giving 13. Sending from the start would give
  // 23.
  std::istringstream more("0123456789abc");
  more.seekg(10);  // append sends from the stream's position
  EXPECT_EQ(ftp.Flush(more, "log.txt", true), 0u);
  EXPECT_EQ(test::ReadFile(Disk("log.txt")), "0123456789abc");

  // A listed character becomes "%" and four hex digits in the remote name: ":" is 0x3A, hence
  // "%003A".
  ftp.SetReplaceChars(":");
  std::istringstream odd("odd");
  EXPECT_EQ(ftp.Flush(odd, "a:b.txt", false), 0u);
  EXPECT_EQ(test::ReadFile(Disk("a%003Ab.txt")), "odd");
}

TEST_F(ExtFtpTransferTest, CopyFileChecksItsArguments) {
  Start();
  test::TempDir local;
  std::string src = local.Write("src.bin", test::RandomBytes(70000, 7));
  EXPECT_EQ(ftp.CopyFile(local.Path("missing"), ""), kOpenFailed);  // source tested first
  EXPECT_EQ(ftp.CopyFile(local.Path("missing"), "x"), kOpenFailed);
  EXPECT_EQ(ftp.CopyFile(local.Path(), "x"), kOpenFailed);  // a directory
  EXPECT_EQ(ftp.CopyFile(src, ""), kCreateFailed);
  // The four bad calls above must fail before any upload command goes out.
  EXPECT_EQ(Stores(), 0);
  EXPECT_EQ(ftp.CopyFile(src, "copy.bin"), 0u) << ftp.IndyError();
  EXPECT_TRUE(test::ReadFile(Disk("copy.bin")) == test::ReadFile(src));
}

TEST_F(ExtFtpTransferTest, ARetriedFillHoldsOneCopy) {
  PyFtpOptions o;
  // The first download breaks after 100000 of 400000 bytes. If the retry appended to the target,
  // it could hold up to 500000.
  o.closeRetrAfterBytes = 100000;
  Start(o);
  const std::string data = test::RandomBytes(400000, 9);
  test::WriteAt(Disk("get.bin"), data);
  std::stringstream copy;
  EXPECT_EQ(ftp.Fill("get.bin", copy), 0u) << ftp.IndyError();
  EXPECT_EQ(CountPrefix(server->Commands(), "RETR"), 2);
  // The bytes of the broken attempt are overwritten, not kept in front.
  EXPECT_EQ(copy.str().size(), data.size());
  EXPECT_TRUE(copy.str() == data);
  // The target is left rewound, so a caller can read it straight away.
  EXPECT_EQ(copy.tellg(), 0);
}

TEST_F(ExtFtpTransferTest, FillReadsTheRemoteFileFromTheStart) {
  PyFtpOptions o;
  o.dropOnCommand = "RETR";
  Start(o);
  const std::string data = test::RandomBytes(300000, 3);
  test::WriteAt(Disk("get.bin"), data);
  std::stringstream copy;
  EXPECT_EQ(ftp.Fill("get.bin", copy), 0u) << ftp.IndyError();
  EXPECT_EQ(server->Connections(), 2);  // the first RETR lost its connection
  EXPECT_EQ(copy.tellg(), 0);
  EXPECT_EQ(copy.str().size(), data.size());
  EXPECT_TRUE(copy.str() == data);

  std::stringstream none;
  // A 550 reply to a download gives the read error; the same code for an upload gives the write
  // error.
  EXPECT_EQ(ftp.Fill("absent.bin", none), kReadFailed);
  // rfind with position 0 tests for a prefix: the text must begin with the server's reply code.
  EXPECT_EQ(ftp.IndyError().rfind("Reported error: 550", 0), 0u);
}

}  // namespace
}  // namespace tessary
