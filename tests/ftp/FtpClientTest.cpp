// The FTP client component against real servers on loopback: pyftpdlib (with
// switches and faults), and a small scripted listener where a test needs to
// see exactly which commands go out or needs a server that misbehaves.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "environment/DateTime.h"
#include "ftp/FtpClient.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::PyFtpOptions;
using test::PyFtpServer;
using test::RandomBytes;
using test::ReadFile;

// A one-connection FTP "server" that answers each command line through a
// callback and records the lines. An empty answer sends nothing back.
class ScriptedServer {
 public:
  using Answer = std::function<std::string(const std::string& line)>;

  // With greetingDrip, the greeting goes out one byte at a time, each after
  // that pause.
  ScriptedServer(std::string greeting, Answer answer,
                 std::chrono::milliseconds greetingDrip = std::chrono::milliseconds(0))
      : greeting_(std::move(greeting)), answer_(std::move(answer)), drip_(greetingDrip) {
    // The socket is listening before the constructor returns, so a client can connect at once,
    // even if the thread has not reached accept yet.
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The port stays 0, which makes the kernel pick a free one; getsockname below reads it back.
    // Tests can then run side by side without a fixed port.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listenFd_, 1) != 0) {
      throw std::runtime_error("scripted server: cannot listen");
    }
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, when the socket is ready and all members are initialised, since Serve uses
    // them from the other thread.
    thread_ = std::thread([this] { Serve(); });
  }

  // Serve may be blocked in accept or in recv. Shutting down the listening socket ends the first,
  // shutting down the connection ends the second, and join then keeps the members alive until the
  // thread has finished.
  ~ScriptedServer() {
    shutdown(listenFd_, SHUT_RDWR);
    close(listenFd_);
    {
      std::lock_guard lock(mutex_);
      // Shut down but not closed here: Serve owns the descriptor and closes it. The lock keeps
      // that close from happening between the test and the call.
      if (connFd_ >= 0) shutdown(connFd_, SHUT_RDWR);
    }
    thread_.join();
  }

  std::uint16_t Port() const { return port_; }
  // Returns a copy taken under the lock, so a test can search it while the server thread goes on
  // recording.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // Serves a single connection and then ends, so a client that reconnects needs a new
  // ScriptedServer.
  void Serve() {
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      connFd_ = fd;
    }
    if (drip_.count() > 0) {
      for (char c : greeting_) {
        std::this_thread::sleep_for(drip_);
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. A client that has given up thus merely stops the drip.
        if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
      }
    } else if (!greeting_.empty()) {
      send(fd, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
    }
    std::string buffer;
    char chunk[4096];
    for (;;) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t eol;
      // TCP keeps no line boundaries. One read may hold several commands, as when HOST and USER go
      // out together, or half of one, which stays in the buffer for the next read.
      while ((eol = buffer.find("\r\n")) != std::string::npos) {
        std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 2);
        {
          std::lock_guard lock(mutex_);
          // Recorded before the answer is sent, so a client that has read a reply can count on
          // finding its command in Lines().
          lines_.push_back(line);
        }
        // The callback runs on the server thread without the lock, so anything it shares with the
        // test needs its own synchronisation.
        std::string reply = answer_(line);
        if (!reply.empty()) send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    // Closing and resetting connFd_ under one lock keeps the destructor from shutting down a
    // descriptor number that has been reused.
    std::lock_guard lock(mutex_);
    close(fd);
    connFd_ = -1;
  }

  std::string greeting_;
  Answer answer_;
  std::chrono::milliseconds drip_;
  int listenFd_ = -1;
  int connFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Answers like a permissive server: asks for a password after USER, accepts
// everything else.
std::string PermissiveAnswer(const std::string& line) {
  // Without a space, find gives npos and substr returns the whole line, so "FEAT" works as well as
  // "USER joe".
  std::string verb = line.substr(0, line.find(' '));
  if (verb == "USER") return "331 Password please.\r\n";
  if (verb == "PASS") return "230 Logged in.\r\n";
  if (verb == "ACCT") return "230 Account ok.\r\n";
  // A multi-line reply opens with "211-" and ends at the line with "211 "; the lines between name
  // the features.
  if (verb == "FEAT") return "211-Features:\r\n MDTM\r\n UTF8\r\n211 End\r\n";
  if (verb == "QUIT") return "221 Bye.\r\n";
  return "200 Ok.\r\n";
}

// Call it before Connect. The time-outs are in milliseconds and generous, so that a slow machine
// does not fail a test; tests about time-outs shorten them afterwards.
void Configure(FtpClient& c, const PyFtpServer& srv) {
  c.Host = srv.Host();
  c.Port = static_cast<std::uint16_t>(srv.Port());
  c.Username = srv.User();
  c.Password = srv.Password();
  c.ReadTimeout = 10000;
  c.ConnectTimeout = 10000;
}

// rfind with position 0 can match at the start of the line and nowhere else. The prefix may be a
// bare verb or include arguments: "APPE a.txt" counts appends to that one file, "SITE" counts all
// SITE commands.
std::size_t CountCommand(const std::vector<std::string>& commands, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(),
                                                [&](auto& l) { return l.rfind(prefix, 0) == 0; }));
}

// Runs a test in a zone far from UTC, so that local and UTC times differ.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    // The old value is copied, because setenv may invalidate the pointer from getenv. hadOld_
    // tells an unset variable from one set to an empty string, so each is put back as it was.
    if (const char* old = getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", zone, 1);
    // TZ is shared by the whole process and tzset makes the C library read it again, so a guard
    // must exist before the first conversion that depends on it.
    tzset();
  }
  ~ZoneGuard() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

// A missing file gives 0, which fails the comparison with any of the stamps used here.
time_t FileMTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

// No zone is applied: the fields go into the value unchanged. One test also uses it to build a
// plain local date.
TDateTime UtcValue(int y, int mo, int d, int h, int mi, int s) {
  TDateTime v = 0;
  TryEncodeDateTime({y, mo, d, h, mi, s, 0}, v);
  return v;
}

// Drops the fraction of a second, since the tests compare whole Unix seconds.
time_t UnixOfUtc(TDateTime v) {
  timespec ts{};
  UtcDateTimeToUnix(v, ts);
  return ts.tv_sec;
}

// ---- a whole session, in each data-connection mode and listing style ----

struct SessionCase {
  // Becomes the suffix of the test name, so it must consist of letters, digits or underscores.
  const char* name;
  bool passive;
  bool mlsd;
  bool extended;
};

// googletest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const SessionCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpSessionTest : public ::testing::TestWithParam<SessionCase> {};

// Runs one session from login to QUIT, checking each step on the server's disk and then the
// command log. The steps build on each other: the listing needs the stamped file and "inner", and
// "sub dir" can go once both have been removed.
TEST_P(FtpSessionTest, DirectoriesTransfersListingAndTimes) {
  const SessionCase& tc = GetParam();
  // The zone is three hours behind UTC on the stamp's date, so a mix-up of local time and UTC
  // shows as a wrong time.
  ZoneGuard zone("America/Sao_Paulo");
  PyFtpOptions o;
  o.mlsd = tc.mlsd;
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv);
  c.Passive = tc.passive;
  c.UseExtensionDataPort = tc.extended;
  c.Connect();
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(c.CanUseMLS(), tc.mlsd);
  EXPECT_FALSE(c.UsingSFTP());
  EXPECT_FALSE(c.ServerDesc().empty());

  c.MakeDir("sub dir");
  c.ChangeDir("sub dir");
  EXPECT_EQ(c.RetrieveCurrentDir(), "/sub dir");

  // The odd 17 bytes make the last block a partial one, whatever power of two the transfer buffer
  // has. A fixed seed gives the same bytes on each run.
  const std::string content = RandomBytes(3 * 1024 * 1024 + 17, 7);
  std::istringstream in(content);
  in.seekg(12345);  // STOR sends the whole stream, wherever it stands
  c.Put(in, "data.bin");
  EXPECT_EQ(ReadFile(srv.Root() + "/sub dir/data.bin"), content);

  std::ostringstream out;
  c.Get("data.bin", out);
  EXPECT_EQ(out.str(), content);

  const TDateTime stamp = UtcValue(2021, 6, 5, 4, 3, 2);
  c.SetModTimeGMT("data.bin", stamp);
  EXPECT_EQ(FileMTime(srv.Root() + "/sub dir/data.bin"), UnixOfUtc(stamp));

  c.MakeDir("inner");
  c.List();
  const auto& items = c.DirectoryListing();
  // Exactly two entries, so "." and ".." must not appear in the listing. The space in "sub dir"
  // also has to survive in the commands before this.
  ASSERT_EQ(items.size(), 2u);
  auto file =
      std::find_if(items.begin(), items.end(), [](auto& i) { return i.FileName == "data.bin"; });
  auto dir =
      std::find_if(items.begin(), items.end(), [](auto& i) { return i.FileName == "inner"; });
  ASSERT_NE(file, items.end());
  ASSERT_NE(dir, items.end());
  EXPECT_EQ(file->ItemType, FtpItemType::File);
  EXPECT_EQ(file->Size, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(dir->ItemType, FtpItemType::Directory);
  // Times are fractions of a day, so 0.5 / 86400 allows half a second of rounding, while the LIST
  // branch allows a full day.
  if (tc.mlsd) {
    // MLSD carries UTC to the second.
    EXPECT_NEAR(file->ModifiedDateGMT, stamp, 0.5 / 86400);
    timespec ts{};
    ASSERT_TRUE(UtcDateTimeToUnix(file->ModifiedDateGMT, ts));
    EXPECT_NEAR(file->ModifiedDate, UnixToLocalDateTime(ts.tv_sec), 0.5 / 86400);
  } else {
    // LIST shows an old date without its time of day.
    EXPECT_NEAR(file->ModifiedDate, UtcValue(2021, 6, 5, 0, 0, 0), 1.0);
  }

  c.Rename("data.bin", "renamed.bin");
  EXPECT_TRUE(test::PathExists(srv.Root() + "/sub dir/renamed.bin"));
  c.Delete("renamed.bin");
  EXPECT_FALSE(test::PathExists(srv.Root() + "/sub dir/renamed.bin"));
  c.RemoveDir("inner");
  c.ChangeDirUp();
  EXPECT_EQ(c.RetrieveCurrentDir(), "/");
  c.RemoveDir("sub dir");
  EXPECT_FALSE(test::PathExists(srv.Root() + "/sub dir"));
  c.Disconnect();
  EXPECT_FALSE(c.Connected());

  const auto commands = srv.Commands();
  EXPECT_EQ(CountCommand(commands, "MLSD"), tc.mlsd ? 1u : 0u);
  EXPECT_EQ(CountCommand(commands, "LIST"), tc.mlsd ? 0u : 1u);
  // The two flags choose among four commands; active mode without extensions, for instance, gives
  // PORT. Three are expected because the upload, the download and the one listing each open a data
  // connection.
  const char* dataCommand =
      tc.passive ? (tc.extended ? "EPSV" : "PASV") : (tc.extended ? "EPRT" : "PORT");
  EXPECT_EQ(CountCommand(commands, dataCommand), 3u);
  EXPECT_EQ(CountCommand(commands, "QUIT"), 1u);
}

// The four cases cover every combination of passive and extended, and so each data command once.
// MLSD and LIST are each used in one passive and one active case.
INSTANTIATE_TEST_SUITE_P(Modes, FtpSessionTest,
                         ::testing::Values(SessionCase{"PassiveExtendedMlsd", true, true, true},
                                           SessionCase{"PassivePlainList", true, false, false},
                                           SessionCase{"ActiveExtendedList", false, false, true},
                                           SessionCase{"ActivePortMlsd", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what goes out on the wire ----

// TYPE goes out once, with the data connection's EPSV (a refused one: see
// FtpClientErrors.RefusedStoreCarriesTheReplyCode).
TEST(FtpClientWire, TypeIsSentOnceWithTheDataCommandAndAppendSendsTheRestOfTheStream) {
  PyFtpServer srv;
  FtpClient c;
  Configure(c, srv);
  c.Connect();
  std::istringstream first("hello ");
  c.Put(first, "a.txt");
  EXPECT_EQ(ReadFile(srv.Root() + "/a.txt"), "hello ");
  // The log is copied before the other transfers, so the TYPE found here belongs to the first
  // upload. Both assertions below guard the iterators before they are read.
  const auto firstCommands = srv.Commands();
  const auto type = std::find(firstCommands.begin(), firstCommands.end(), "TYPE I");
  ASSERT_NE(type, firstCommands.end());
  ASSERT_NE(type + 1, firstCommands.end());
  EXPECT_EQ(*(type + 1), "EPSV");
  std::istringstream second("XXXXworld");
  // Position 4 is past "XXXX", so the append adds "world" to the stored "hello ". A plain store
  // ignores the position; an append starts from it.
  second.seekg(4);
  c.Put(second, "a.txt", true);
  EXPECT_EQ(ReadFile(srv.Root() + "/a.txt"), "hello world");
  std::ostringstream out;
  c.Get("a.txt", out);
  EXPECT_EQ(out.str(), "hello world");
  const auto commands = srv.Commands();
  EXPECT_EQ(CountCommand(commands, "TYPE I"), 1u);
  EXPECT_EQ(CountCommand(commands, "APPE a.txt"), 1u);
}

TEST(FtpClientWire, ModificationTimeUsesMdtmWhenMfmtIsMissing) {
  PyFtpOptions o;
  // With MFMT off, the client has to fall back to MDTM. The query below uses lower case to show
  // that the feature lookup ignores case.
  o.mfmt = false;
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv);
  c.Connect();
  EXPECT_FALSE(c.IsExtSupported("MFMT"));
  EXPECT_TRUE(c.IsExtSupported("mdtm"));
  std::istringstream in("x");
  c.Put(in, "t.txt");
  // The form vsftpd takes; pyftpdlib refuses it, which shows as a refusal.
  EXPECT_THROW(c.SetModTimeGMT("t.txt", UtcValue(2020, 1, 2, 3, 4, 5)), FtpCommandRefused);
  EXPECT_EQ(CountCommand(srv.Commands(), "MDTM 20200102030405 t.txt"), 1u);
  EXPECT_TRUE(c.Connected());
}

TEST(FtpClientWire, LocalModificationTimeGoesOutAsUtc) {
  // India is 5 hours 30 minutes ahead, so 12:26:40 UTC is passed in as 17:56:40 local time. The
  // half hour also catches a conversion that works in whole hours.
  ZoneGuard zone("Asia/Kolkata");
  PyFtpServer srv;
  FtpClient c;
  Configure(c, srv);
  c.Connect();
  std::istringstream in("x");
  c.Put(in, "t.txt");
  const time_t when = 1600000000;  // 2020-09-13 12:26:40 UTC
  c.SetModTime("t.txt", UnixToLocalDateTime(when));
  EXPECT_EQ(CountCommand(srv.Commands(), "MFMT 20200913122640 t.txt"), 1u);
  EXPECT_EQ(FileMTime(srv.Root() + "/t.txt"), when);
}

TEST(FtpClientWire, HostCommandAndUtf8Option) {
  PyFtpOptions o;
  o.acceptOptsUtf8 = true;
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv);
  c.UseHOST = true;
  c.Connect();  // pyftpdlib does not know HOST; the login goes on
  // HOST went out in one write with USER, and its refusal was read as its own.
  EXPECT_EQ(c.PipeliningWorks(), std::optional<bool>(true));
  EXPECT_TRUE(c.CanUseUtf8());
  EXPECT_EQ(c.ControlEncoding, FtpControlEncoding::Utf8);
  c.SetCmdOpt();
  const auto commands = srv.Commands();
  // Guards the indexes below. The order matters: HOST must come before USER to select the site
  // before the login.
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], "HOST " + srv.Host());
  EXPECT_EQ(commands[1], "USER " + srv.User());
  // Counted over the whole session, including the SetCmdOpt call above, so neither command may go
  // out twice.
  EXPECT_EQ(CountCommand(commands, "FEAT"), 1u);
  EXPECT_EQ(CountCommand(commands, "OPTS UTF8 ON"), 1u);
}

TEST(FtpClientWire, SendCmdGivesAnyReplyAndTheLastResult) {
  PyFtpServer srv;
  FtpClient c;
  Configure(c, srv);
  c.Connect();
  // Without a list of accepted codes, SendCmd returns whatever the server says, even 500. With a
  // list, as in the CWD call below, a code outside it is raised as FtpCommandRefused.
  EXPECT_EQ(c.SendCmd("NOOP"), 200);
  EXPECT_EQ(c.LastCmdResult().code, 200);
  EXPECT_EQ(c.SendCmd("XYZZY"), 500);
  EXPECT_EQ(c.LastCmdResult().code, 500);
  EXPECT_FALSE(c.LastCmdResult().lines.empty());
  try {
    c.SendCmd("CWD /nonexistent", {250});
    FAIL() << "refusal not raised";
  } catch (const FtpCommandRefused& e) {
    EXPECT_EQ(e.Code(), 550);
  }
  EXPECT_THROW(c.ChangeDir("/nonexistent"), FtpCommandRefused);
  // Line breaks inside an argument never reach the server as a second command.
  EXPECT_THROW(c.MakeDir("a\r\nDELE x"), FtpError);
  EXPECT_EQ(CountCommand(srv.Commands(), "DELE"), 0u);
  // A final NOOP shows that the refusals and the rejected argument left no unread reply behind; a
  // leftover one would be taken for this answer.
  EXPECT_EQ(c.SendCmd("NOOP"), 200);
}

TEST(FtpClientWire, ProgressAndAbort) {
  PyFtpServer srv;
  FtpClient c;
  Configure(c, srv);
  c.Connect();
  const std::string content = RandomBytes(5 * 1024 * 1024, 3);
  // `announced` starts at a value that cannot be a stream size, so a missing OnWorkBegin call
  // shows. `last` starts at 0, so the first progress report must already be positive.
  std::int64_t announced = -2, last = 0;
  int calls = 0;
  c.OnWorkBegin = [&](std::int64_t n) { announced = n; };
  // Each report must exceed the one before, which makes the numbers running totals rather than
  // block sizes; the final one equals the full 5 MiB.
  c.OnWork = [&](std::int64_t n) {
    EXPECT_GT(n, last);
    last = n;
    ++calls;
  };
  std::istringstream in(content);
  c.Put(in, "p.bin");
  EXPECT_EQ(announced, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(last, static_cast<std::int64_t>(content.size()));
  EXPECT_GT(calls, 1);

  // Aborts from inside the transfer's own callback, at the first progress report. It has to be
  // removed before the next upload, which it would abort as well.
  c.OnWork = [&](std::int64_t) { c.Abort(); };
  c.ReadTimeout = 2000;
  std::istringstream again(content);
  EXPECT_THROW(c.Put(again, "q.bin"), FtpAborted);
  // Part of the file may have arrived before the abort, so the test asks for less than the whole,
  // not for an empty file.
  EXPECT_LT(ReadFile(srv.Root() + "/q.bin").size(), content.size());
  // pyftpdlib now and then sends no reply at all for a reset upload; the
  // client then gives up on the control connection after the read time-out
  // (vsftpd answers 426: see FtpVsftpdTest). Either way the next transfer runs.
  c.OnWork = nullptr;
  if (!c.Connected()) c.Connect();
  std::istringstream third("abc");
  c.Put(third, "r.bin");
  EXPECT_EQ(ReadFile(srv.Root() + "/r.bin"), "abc");
}

// The socket of this process whose peer is the given local port, or -1.
int SocketWithPeerPort(int port) {
  // On Linux this directory has one numbered entry for each open descriptor. getpeername fails for
  // files, listening sockets and entries closed in the meantime, and those are passed over.
  for (const std::string& entry : test::ListDir("/proc/self/fd")) {
    int fd = std::stoi(entry);
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (peer.ss_family == AF_INET &&
        ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

// If getsockopt fails, the -1 remains, which matches none of the values the tests expect.
int SocketOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  getsockopt(fd, level, name, &value, &len);
  return value;
}

TEST(FtpClientWire, KeepAliveOnlyWhileATransferRuns) {
  PyFtpServer srv;
  FtpClient c;
  Configure(c, srv);
  // The two times are in milliseconds, while the socket options take seconds: 45000 must arrive as
  // 45 and 7000 as 7.
  c.NATKeepAlive = {true, 45000, 7000};
  c.Connect();
  // The client keeps its socket to itself, so the test looks it up by the server's control port. A
  // data connection uses another port and is not mistaken for it.
  const int control = SocketWithPeerPort(srv.Port());
  ASSERT_GE(control, 0);
  EXPECT_EQ(SocketOption(control, SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_EQ(SocketOption(control, IPPROTO_TCP, TCP_NODELAY), 1);
  int during = -1, idle = -1, interval = -1;
  // Sampled inside the callback because keep-alive is off before and after the transfer. The -1
  // start values show whether the callback ran at all.
  c.OnWork = [&](std::int64_t) {
    during = SocketOption(control, SOL_SOCKET, SO_KEEPALIVE);
    idle = SocketOption(control, IPPROTO_TCP, TCP_KEEPIDLE);
    interval = SocketOption(control, IPPROTO_TCP, TCP_KEEPINTVL);
  };
  std::istringstream in("some bytes");
  c.Put(in, "k.txt");
  EXPECT_EQ(during, 1);
  EXPECT_EQ(idle, 45);
  EXPECT_EQ(interval, 7);
  EXPECT_EQ(SocketOption(control, SOL_SOCKET, SO_KEEPALIVE), 0);

  c.NATKeepAlive.UseKeepAlive = false;
  std::istringstream again("more");
  c.Put(again, "k2.txt");
  // `during` still held 1 from the first upload, so a 0 proves that the callback ran again and
  // found keep-alive off.
  EXPECT_EQ(during, 0);
}

// ---- failures and their exception kinds ----

// A refused STOR, or a refused TYPE before it (which stops the transfer
// before STOR is sent, so no file is stored in the wrong type).
TEST(FtpClientErrors, RefusedStoreCarriesTheReplyCode) {
  // A storReply of 0 leaves STOR alone, and `reply` then sets the answer to another command in the
  // form "TYPE=504 ...". `code` is what the exception must carry.
  struct Case {
    int storReply;
    std::string reply;
    int code;
  };
  for (const Case& k : {Case{425, "", 425}, Case{553, "", 553},
                        Case{0, "TYPE=504 Type not supported.", 504}}) {
    const int code = k.code;
    PyFtpOptions o;
    o.storReply = k.storReply;
    if (!k.reply.empty()) o.replies = {k.reply};
    PyFtpServer srv(o);
    FtpClient c;
    Configure(c, srv);
    c.Connect();
    std::istringstream in("payload");
    try {
      c.Put(in, "x.bin");
      // ADD_FAILURE records the failure without leaving the function, so the remaining checks and
      // cases still run.
      ADD_FAILURE() << "no refusal for " << code;
    } catch (const FtpCommandRefused& e) {
      EXPECT_EQ(e.Code(), code);
      EXPECT_EQ(c.LastCmdResult().code, code);
    }
    EXPECT_TRUE(c.Connected());
    EXPECT_FALSE(test::PathExists(srv.Root() + "/x.bin"));
    if (k.storReply == 0) {
      EXPECT_EQ(CountCommand(srv.Commands(), "STOR x.bin"), 0u);
    }
    // The connection stays in step: the next command gets its own reply.
    EXPECT_EQ(c.SendCmd("NOOP"), 200) << code;
  }
}

TEST(FtpClientErrors, DataConnectionBrokenMidStoreIsASocketError) {
  PyFtpOptions o;
  // The server closes the data connection after about 100 KB of an 8 MiB upload, so the client is
  // still sending when it breaks.
  o.closeDataAfterBytes = 100000;
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv);
  c.Connect();
  const std::string content = RandomBytes(8 * 1024 * 1024, 5);
  std::istringstream in(content);
  // How the break shows depends on timing: as a failed socket call or as a closed connection. Both
  // kinds are accepted; any other exception fails the test.
  try {
    c.Put(in, "big.bin");
    FAIL() << "the broken store was not reported";
  } catch (const FtpSocketError&) {
  } catch (const FtpConnectionClosed&) {
  }
  // The reply to the broken store was read: the next commands line up.
  EXPECT_TRUE(c.Connected());
  std::istringstream again(content);
  c.Put(again, "big.bin");
  // The second upload has to replace whatever the broken one left behind, so the full content is
  // compared.
  EXPECT_EQ(ReadFile(srv.Root() + "/big.bin"), content);
}

// A download that moves a few bytes just inside each read time-out is a
// stalled transfer; a slow one that keeps moving is read to its end. Either
// way the control connection stays in step for the next transfer.
TEST(FtpClientErrors, TricklingDownloadFailsAndASlowOneGoesOn) {
  struct Case {
    int dripBytes;
    bool completes;
  };
  const std::string content = RandomBytes(40000, 11);
  // At 1 byte every 100 ms the transfer makes 10 bytes a second and must fail. At 1500 bytes it
  // makes 15,000 a second, so 40,000 bytes take about 2.7 seconds. That is longer than
  // TransferTimeout, which shows that the time-out does not limit the whole download.
  for (const Case& c : {Case{1, false}, Case{1500, true}}) {
    SCOPED_TRACE(c.dripBytes);
    PyFtpOptions o;
    o.dripDataMs = 100;  // 10 or 15,000 bytes a second, first transfer only
    o.dripDataBytes = c.dripBytes;
    PyFtpServer srv(o);
    test::WriteFile(srv.Root() + "/slow.bin", content);
    FtpClient client;
    Configure(client, srv);
    client.TransferTimeout = 1000;
    client.Connect();
    std::ostringstream copy;
    const auto start = std::chrono::steady_clock::now();
    if (c.completes) {
      client.Get("slow.bin", copy);
      EXPECT_TRUE(copy.str() == content);
    } else {
      // 40,000 bytes at 10 a second would take more than an hour.
      EXPECT_THROW(client.Get("slow.bin", copy), FtpReadTimeout);
      // A loose upper bound: it tells an early end from the hour-long download without depending
      // on the exact moment.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    std::ostringstream again;
    // Runs on the same client without a reconnect, so the reply to the failed download must have
    // been dealt with first.
    client.Get("slow.bin", again);
    EXPECT_TRUE(again.str() == content);
  }
}

// The server stops reading in the middle of an upload: the send times out
// instead of waiting for ever, and a new connection stores the file.
TEST(FtpClientErrors, UploadStalledMidFileEndsAfterTheTimeOut) {
  PyFtpOptions o;
  // The server stops reading after 1 MiB. The rest fills the socket buffers until the client can
  // send no more.
  o.stallStorAfterBytes = 1 << 20;
  PyFtpServer srv(o);
  FtpClient client;
  Configure(client, srv);
  client.TransferTimeout = 1000;
  client.ReadTimeout = 1000;
  client.Connect();
  // More than the socket buffers of both sides hold.
  const std::string content = RandomBytes(24 * 1024 * 1024, 12);
  std::istringstream in(content);
  const auto start = std::chrono::steady_clock::now();
  // FtpError is the common base: the test fixes that the upload ends in an error, not which kind.
  EXPECT_THROW(client.Put(in, "stalled.bin"), FtpError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // Whether the control connection survives is left open. The retry needs one, so it reconnects if
  // necessary.
  if (!client.Connected()) client.Connect();
  std::istringstream again(content);
  client.Put(again, "stalled.bin");
  EXPECT_TRUE(ReadFile(srv.Root() + "/stalled.bin") == content);
}

TEST(FtpClientErrors, ControlConnectionDroppedByServer) {
  PyFtpOptions o;
  o.dropOnCommand = "NOOP";
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv);
  c.Connect();
  // The first NOOP finds the connection gone and raises FtpConnectionClosed. The second fails
  // earlier, as FtpNotConnected, because the client has noted the loss.
  EXPECT_THROW(c.SendCmd("NOOP"), FtpConnectionClosed);
  EXPECT_FALSE(c.Connected());
  EXPECT_THROW(c.SendCmd("NOOP"), FtpNotConnected);
  c.Connect();  // a reconnect works
  EXPECT_TRUE(c.Connected());
}

TEST(FtpClientErrors, PassiveAddressOfTheReplyIsIgnored) {
  PyFtpOptions o;
  // The PASV reply names an address other than the control peer's. The upload arrives all the same
  // because the client connects to the control peer and takes just the port from the reply.
  o.pasvAddress = "127.0.0.2";
  o.disabled = {"EPSV"};
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv);
  c.Connect();
  std::istringstream in("via the control peer");
  c.Put(in, "p.txt");  // EPSV refused, PASV used, its address ignored
  EXPECT_EQ(ReadFile(srv.Root() + "/p.txt"), "via the control peer");
  c.Put(in, "p2.txt");
  // Two uploads but one EPSV: after the refusal the client goes straight to PASV for the rest of
  // the session.
  EXPECT_EQ(CountCommand(srv.Commands(), "EPSV"), 1u);  // not asked again
  EXPECT_EQ(CountCommand(srv.Commands(), "PASV"), 2u);
}

TEST(FtpClientErrors, LoginAndConnectFailures) {
  PyFtpServer srv;
  FtpClient c;
  Configure(c, srv);
  c.Password = "wrong";
  try {
    c.Connect();
    FAIL() << "login with a wrong password succeeded";
  } catch (const FtpCommandRefused& e) {
    EXPECT_EQ(e.Code(), 530);
  }
  // A refused login must not leave a half-open session that looks connected.
  EXPECT_FALSE(c.Connected());

  // Nobody listens on the port any more.
  std::uint16_t port;
  {
    // Binds a free port and releases it at the end of the block. Connecting to it afterwards is
    // refused at once instead of waiting for a time-out.
    ScriptedServer gone("", PermissiveAnswer);
    port = gone.Port();
  }
  FtpClient d;
  d.Host = "127.0.0.1";
  d.Port = port;
  EXPECT_THROW(d.Connect(), FtpSocketError);
}

TEST(FtpClientErrors, SilentServerTimesOut) {
  // Accepts the connection but sends no greeting, so the TCP connect succeeds and the wait for the
  // first reply has to time out.
  ScriptedServer silent("", [](const std::string&) { return std::string(); });
  FtpClient c;
  c.Host = "127.0.0.1";
  c.Port = silent.Port();
  c.ReadTimeout = 300;
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(c.Connect(), FtpReadTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(c.Connected());
}

// Each byte of the greeting comes well inside the read time-out: a reply
// that keeps trickling ends at its own deadline, one that completes in time
// is read.
TEST(FtpClientErrors, TricklingReplyEndsAtItsDeadline) {
  struct Case {
    std::string greeting;
    bool completes;
  };
  // The first greeting has 8 bytes and is complete after about 0.8 seconds, within the 1.5 second
  // time-out. The second has 206 bytes, so the 3 second deadline passes long before its end.
  for (const Case& c :
       {Case{"220 ok\r\n", true}, Case{"220 " + std::string(200, 'x') + "\r\n", false}}) {
    SCOPED_TRACE(c.greeting.size());
    // A byte every 100 ms keeps each single read far below ReadTimeout, so a limit per read alone
    // would not end the long greeting.
    ScriptedServer drip(c.greeting, PermissiveAnswer, std::chrono::milliseconds(100));
    FtpClient client;
    client.Host = "127.0.0.1";
    client.Port = drip.Port();
    client.ReadTimeout = 1500;
    const auto start = std::chrono::steady_clock::now();
    if (c.completes) {
      EXPECT_NO_THROW(client.Connect());
      EXPECT_TRUE(client.Connected());
    } else {
      // 200 bytes take 20 s to come; the deadline is twice the time-out.
      EXPECT_THROW(client.Connect(), FtpReadTimeout);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
      EXPECT_FALSE(client.Connected());
    }
  }
}

TEST(FtpClientErrors, OversizedReplyIsRefused) {
  // Apart from its length the greeting is a valid multi-line reply, so the 20,000-character line
  // is what gets it refused. All of it arrives at once, so no time-out is involved.
  ScriptedServer flood("220-" + std::string(20000, 'x') + "\r\n220 ok\r\n", PermissiveAnswer);
  FtpClient c;
  c.Host = "127.0.0.1";
  c.Port = flood.Port();
  c.ReadTimeout = 3000;
  EXPECT_THROW(c.Connect(), FtpBadReply);
}

TEST(FtpClientErrors, ActiveModeServerThatNeverConnects) {
  ScriptedServer srv("220 hi\r\n", [](const std::string& line) -> std::string {
    // Answers STOR as if a connection were on its way but never opens one, leaving the client
    // waiting on its listening socket until ListenTimeout.
    if (line.rfind("STOR", 0) == 0) return "150 Connecting.\r\n";
    return PermissiveAnswer(line);
  });
  FtpClient c;
  c.Host = "127.0.0.1";
  c.Port = srv.Port();
  c.Passive = false;
  c.ReadTimeout = 400;
  c.ListenTimeout = 300;
  c.Connect();
  std::istringstream in("never sent");
  EXPECT_THROW(c.Put(in, "x"), FtpReadTimeout);
  const auto lines = srv.Lines();
  // The prefix stops before the port, which is chosen anew on each run. In EPRT the 1 stands for
  // IPv4.
  EXPECT_EQ(CountCommand(lines, "EPRT |1|127.0.0.1|"), 1u);
}

// In active mode the data port is open to anyone; a connection from another
// address must not feed a download.
TEST(FtpClientErrors, ActiveModeIgnoresAConnectionFromAnotherAddress) {
  // Written by the callback on the server thread and read by the test, hence atomic.
  std::atomic<bool> intruded{false};
  ScriptedServer srv("220 hi\r\n", [&](const std::string& line) -> std::string {
    if (line.rfind("EPRT |1|127.0.0.1|", 0) == 0) {
      const int port = std::stoi(line.substr(std::string("EPRT |1|127.0.0.1|").size()));
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<std::uint16_t>(port));
      inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
      // All this happens before EPRT is answered, so the foreign connection and its six bytes are
      // already queued when the client starts to accept.
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
          send(fd, "forged", 6, MSG_NOSIGNAL) == 6) {
        intruded = true;
      }
      close(fd);
      return "200 Ok.\r\n";
    }
    // Claims a finished download without ever opening a data connection. The foreign one is then
    // the sole possible source of data, and the client must time out instead of using it.
    if (line.rfind("RETR", 0) == 0) return "150 Sending.\r\n226 Done.\r\n";
    return PermissiveAnswer(line);
  });
  FtpClient c;
  c.Host = "127.0.0.1";
  c.Port = srv.Port();
  c.Passive = false;
  c.ReadTimeout = 2000;
  c.ListenTimeout = 500;
  c.Connect();
  std::ostringstream out;
  EXPECT_THROW(c.Get("x", out), FtpReadTimeout);
  // Without this check the test would also pass if the foreign connection had never been made. An
  // empty `out` shows that "forged" was not taken as content.
  ASSERT_TRUE(intruded.load());
  EXPECT_EQ(out.str(), "");
}

TEST(FtpClientWire, ServerTimeZoneFromSiteZone) {
  ScriptedServer srv("220 hi\r\n", [](const std::string& line) -> std::string {
    // Lists ZONE among the SITE commands, which is what makes the client ask for it after login.
    if (line == "FEAT") return "211-Features:\r\n SITE ZONE;CHMOD\r\n211 End\r\n";
    if (line == "SITE ZONE") return "210 UTC-300\r\n";
    return PermissiveAnswer(line);
  });
  FtpClient c;
  c.Host = "127.0.0.1";
  c.Port = srv.Port();
  c.Connect();
  ASSERT_TRUE(c.TZInfo().has_value());
  // The number is in minutes, with the sign kept: UTC-300 is five hours behind UTC.
  EXPECT_EQ(*c.TZInfo(), -300);

  // A server that does not list it is not asked.
  ScriptedServer plain("220 hi\r\n", PermissiveAnswer);
  FtpClient d;
  d.Host = "127.0.0.1";
  d.Port = plain.Port();
  d.Connect();
  EXPECT_FALSE(d.TZInfo().has_value());
  // Ends the session first, so the log holds everything the client sent from login to QUIT.
  d.Disconnect();
  EXPECT_EQ(CountCommand(plain.Lines(), "SITE"), 0u);
}

// ---- proxy login sequences ----

struct ProxyCase {
  // Used as the test name suffix and by PrintTo, so that a failure names the proxy type.
  const char* name;
  FtpProxyType type;
  std::vector<std::string> expected;  // commands up to FEAT
};

void PrintTo(const ProxyCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpProxyTest : public ::testing::TestWithParam<ProxyCase> {};

// The scripted server plays the proxy and accepts each step, so the log shows the login exactly as
// the client composes it for the type under test.
TEST_P(FtpProxyTest, SendsTheLoginSequence) {
  const ProxyCase& tc = GetParam();
  ScriptedServer proxy("220 proxy ready\r\n", PermissiveAnswer);
  FtpClient c;
  // Never resolved or contacted: the name has to appear as text inside the proxy commands. The
  // port differs from the FTP default, so it has to appear too.
  c.Host = "ftp.example.org";  // only the proxy is reached
  c.Port = 2100;
  c.Username = "joe";
  c.Password = "jpw";
  c.ProxySettings.ProxyType = tc.type;
  c.ProxySettings.Host = "127.0.0.1";
  c.ProxySettings.Port = proxy.Port();
  c.ProxySettings.UserName = "fw";
  c.ProxySettings.Password = "fwpw";
  c.ReadTimeout = 5000;
  c.Connect();
  c.Disconnect();
  std::vector<std::string> lines = proxy.Lines();
  // FEAT is the first command after the login, so the lines before it are the login sequence. It
  // must be found before it can serve as the end of the range.
  auto feat = std::find(lines.begin(), lines.end(), "FEAT");
  ASSERT_NE(feat, lines.end());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), feat), tc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, FtpProxyTest,
    ::testing::Values(
        ProxyCase{"UserSite", fpcmUserSite, {"USER joe@ftp.example.org:2100", "PASS jpw"}},
        ProxyCase{"Site",
                  fpcmSite,
                  {"USER fw", "PASS fwpw", "SITE ftp.example.org:2100", "USER joe", "PASS jpw"}},
        ProxyCase{"Open",
                  fpcmOpen,
                  {"USER fw", "PASS fwpw", "OPEN ftp.example.org:2100", "USER joe", "PASS jpw"}},
        ProxyCase{"UserPass", fpcmUserPass, {"USER joe@fw@ftp.example.org:2100", "PASS jpw@fwpw"}},
        ProxyCase{"Transparent", fpcmTransparent, {"USER fw", "PASS fwpw", "USER joe", "PASS jpw"}},
        ProxyCase{"UserHostFireWallID",
                  fpcmUserHostFireWallID,
                  {"USER joe@ftp.example.org:2100 fw", "PASS jpw"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FtpProxy, AccountIsSentWhenTheFirewallAsksForIt) {
  ScriptedServer proxy("220 fw\r\n", [](const std::string& line) -> std::string {
    // 332 means that the password was taken but an account is still needed, so the client has to
    // send ACCT before the login can end.
    if (line.rfind("PASS", 0) == 0) return "332 Need account.\r\n";
    return PermissiveAnswer(line);
  });
  FtpClient c;
  c.Host = "ftp.example.org";
  c.Username = "joe";
  c.Password = "jpw";
  c.ProxySettings = {fpcmUserHostFireWallID, "127.0.0.1", proxy.Port(), "fw", "fwpw"};
  c.Connect();
  std::vector<std::string> lines = proxy.Lines();
  ASSERT_GE(lines.size(), 3u);
  // The port was left at its default here, so the host stands without ":port", unlike in the cases
  // above.
  EXPECT_EQ(lines[0], "USER joe@ftp.example.org fw");
  EXPECT_EQ(lines[2], "ACCT fwpw");
}

// ---- IPv6 ----

TEST(FtpClientIPv6, UploadOverLoopback) {
  PyFtpOptions o;
  o.ipv6 = true;
  std::unique_ptr<PyFtpServer> srv;
  // The server's constructor throws if it cannot start on IPv6. The test is then skipped, because
  // a machine without IPv6 says nothing about the client.
  try {
    srv = std::make_unique<PyFtpServer>(o);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  FtpClient c;
  Configure(c, *srv);
  c.IPVersion = FtpIpVersion::IPv6;
  c.UseExtensionDataPort = false;  // IPv6 needs EPSV all the same
  c.Connect();
  std::istringstream in("six");
  c.Put(in, "v6.txt");
  EXPECT_EQ(ReadFile(srv->Root() + "/v6.txt"), "six");
  // The upload needed a single data connection, so one EPSV is expected even though extended
  // commands were switched off.
  EXPECT_EQ(CountCommand(srv->Commands(), "EPSV"), 1u);
  // The mode changes within the same session, so it is read for each transfer and not fixed at
  // login.
  c.Passive = false;
  std::istringstream active("active six");
  c.Put(active, "v6a.txt");
  EXPECT_EQ(ReadFile(srv->Root() + "/v6a.txt"), "active six");
  // In EPRT the 2 stands for IPv6. The prefix leaves out the port, which differs from run to run.
  EXPECT_EQ(CountCommand(srv->Commands(), "EPRT |2|::1|"), 1u);
}

}  // namespace
}  // namespace tessary
