// Commands sent ahead of earlier replies (pipelining) against real servers
// (pyftpdlib, vsftpd, ProFTPD, pure-ftpd):
// every reply must reach the command it belongs to, a lost connection must
// repeat exactly the commands left without a reply, and a server that loses
// or mixes up commands sent ahead must be noticed and served one command at
// a time. Also: "only newer" decided from LIST times alone must give what
// MDTM gives.

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "environment/DateTime.h"
#include "ftp/ExtFtp.h"
#include "ftp/ExtFtpTestSupport.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"

namespace tessary {
namespace {

using test::PyFtpOptions;
using test::PyFtpServer;

// A test server of any kind, seen through what these tests need.
struct AnyServer {
  std::string name;
  std::string skip;  // why it cannot run here
  std::shared_ptr<void> server;
  std::string host, user, password;
  int port = 0;
  const std::string& Host() const { return host; }
  int Port() const { return port; }
  const std::string& User() const { return user; }
  const std::string& Password() const { return password; }
};

template <typename Server>
AnyServer Wrap(const std::string& name, std::shared_ptr<Server> server) {
  AnyServer any;
  any.name = name;
  any.host = server->Host();
  any.port = server->Port();
  any.user = server->User();
  any.password = server->Password();
  any.server = std::move(server);
  return any;
}

// vsftpd, ProFTPD and pure-ftpd need root; without it the test is skipped.
template <typename Server, typename Options>
AnyServer StartRootServer(const std::string& kind) {
  AnyServer any;
  any.name = kind;
  any.skip = Server::SkipReason();
  if (!any.skip.empty()) return any;
  Options o;
  if (kind.find("-tls") != std::string::npos) o.tls = Options::Tls::Explicit;
  return Wrap(kind, std::make_shared<Server>(o));
}

AnyServer StartServer(const std::string& kind) {
  if (kind == "pyftpdlib") return Wrap(kind, std::make_shared<PyFtpServer>());
  if (kind == "pyftpdlib-list") {
    PyFtpOptions o;
    o.mlsd = false;
    return Wrap(kind, std::make_shared<PyFtpServer>(o));
  }
  if (kind == "pyftpdlib-tls") {
    PyFtpOptions o;
    o.tls = PyFtpOptions::Tls::Explicit;
    return Wrap(kind, std::make_shared<PyFtpServer>(o));
  }
  const std::string family = kind.substr(0, kind.find('-'));
  if (family == "vsftpd") return StartRootServer<test::VsftpdServer, test::VsftpdOptions>(kind);
  if (family == "proftpd") return StartRootServer<test::ProftpdServer, test::ProftpdOptions>(kind);
  if (family == "pureftpd") {
    return StartRootServer<test::PureFtpdServer, test::PureFtpdOptions>(kind);
  }
  throw std::runtime_error("unknown server " + kind);
}

// A client for the server; for a TLS server one that trusts the tests' CA
// and requires TLS.
std::unique_ptr<TExtFtp> MakeClient(const AnyServer& s) {
  const bool tls = s.name.find("-tls") != std::string::npos;
  std::unique_ptr<TExtFtp> ftp = tls ? test::MakeTlsClient() : std::make_unique<TExtFtp>();
  if (tls) ftp->SetSecureTransfer(2);
  test::PointAt(*ftp, s);
  return ftp;
}

void Put(TExtFtp& ftp, const std::string& name, const std::string& content) {
  std::istringstream in(content);
  ASSERT_EQ(ftp.Flush(in, name, false), 0u) << name << ": " << ftp.IndyError();
}

double Utc(int y, int mo, int d, int h, int mi, int s) {
  return FtpTimeToDateTime(FtpTime{y, mo, d, h, mi, s, 0});
}

std::string MdtmText(double utc) {
  const TDateTimeParts p = test::Parts(utc);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return text;
}

// The commands that start with `prefix`, in the order the server got them.
std::vector<std::string> Only(const std::vector<std::string>& commands, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : commands) {
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  }
  return out;
}

class FtpPipelineServers : public ::testing::TestWithParam<const char*> {};

// Each sequence is sent ahead in one go and then read; the replies must come
// to their own commands: the right time for each file, a refusal for the
// file that is not there, wherever it stands in the batch.
TEST_P(FtpPipelineServers, RepliesStayWithTheirCommands) {
  AnyServer s = StartServer(GetParam());
  if (!s.skip.empty()) GTEST_SKIP() << s.skip;
  std::unique_ptr<TExtFtp> client = MakeClient(s);
  TExtFtp& ftp = *client;
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
  // The login's own commands went out ahead of replies (HOST with USER;
  // FEAT, PBSZ, PROT and PWD together) and each reply reached its command.
  EXPECT_EQ(ftp.PipeliningWorks(), std::optional<bool>(true)) << s.name;
  ASSERT_TRUE(ftp.LoginDir().has_value());
  EXPECT_EQ(*ftp.LoginDir(), ftp.RetrieveCurrentDir()) << s.name;
  const double timeA = Utc(2024, 1, 15, 10, 0, 1);
  const double timeB = Utc(2024, 7, 1, 14, 0, 2);
  Put(ftp, "a.txt", "alpha");
  Put(ftp, "b.txt", "beta");
  ASSERT_TRUE(ftp.SetTimeStamp("a.txt", timeA, true)) << ftp.IndyError();
  ASSERT_TRUE(ftp.SetTimeStamp("b.txt", timeB, true)) << ftp.IndyError();

  const std::string expectA = "213 " + MdtmText(timeA);
  const std::string expectB = "213 " + MdtmText(timeB);
  const struct {
    std::vector<std::string> names;
    bool oneWrite;    // all in one write, or each as it is sent
    bool closeByPwd;  // the replies are read ahead of a PWD's, or on their own
  } sequences[] = {
      {{"a.txt", "b.txt"}, true, false},
      {{"a.txt", "missing.txt", "b.txt"}, true, true},
      {{"missing.txt", "b.txt", "a.txt", "missing.txt"}, false, true},
      {{"b.txt", "b.txt", "missing.txt", "a.txt", "a.txt", "missing.txt", "b.txt"}, false, false},
  };
  for (const auto& seq : sequences) {
    std::vector<std::string> got;
    for (std::size_t i = 0; i < seq.names.size(); ++i) {
      ftp.SendCmdAhead(
          "MDTM " + seq.names[i],
          [&got](const FtpReply& reply) {
            got.push_back(reply.code == 213 ? "213 " + reply.FirstLine()
                                            : std::to_string(reply.code / 100) + "xx");
          },
          seq.oneWrite && i + 1 < seq.names.size());
    }
    if (seq.closeByPwd) {
      EXPECT_EQ(ftp.SendCmd("PWD"), 257);
    } else {
      ftp.ReadAheadReplies();
    }
    std::vector<std::string> expected;
    for (const std::string& name : seq.names) {
      expected.push_back(name == "a.txt" ? expectA : name == "b.txt" ? expectB : "5xx");
    }
    EXPECT_EQ(got, expected) << s.name;
    EXPECT_EQ(ftp.CommandsAhead(), 0u);
  }
  EXPECT_EQ(ftp.PipeliningWorks(), std::optional<bool>(true)) << s.name;

  // A time stamp sent ahead of the next upload: both arrive.
  const double timeC = Utc(2023, 3, 4, 5, 6, 7);
  ASSERT_TRUE(ftp.SetTimeStamp("a.txt", timeC, true, false));
  Put(ftp, "c.txt", "gamma");
  ftp.SetValidDirectoryListing(false);
  ASSERT_TRUE(ftp.GetFileList());
  EXPECT_EQ(ftp.GetSize("c.txt"), 5);
  EXPECT_EQ(ftp.SendCmd("MDTM a.txt"), 213);
  EXPECT_EQ(ftp.LastCmdResult().FirstLine(), MdtmText(timeC)) << s.name;
  EXPECT_EQ(ftp.IndyError(), "Last FTP response: 213 " + MdtmText(timeC));
  ftp.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpPipelineServers,
                         ::testing::Values("pyftpdlib", "pyftpdlib-list", "pyftpdlib-tls", "vsftpd",
                                           "vsftpd-tls", "proftpd", "proftpd-tls", "pureftpd",
                                           "pureftpd-tls"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// LIST-only server whose files have known, distinct times; `utcTimes` by name.
class ListOnly {
 public:
  // `pipelineLogin` off: the login sends one command at a time and leaves
  // the server's pipelining untried.
  explicit ListOnly(PyFtpOptions o, bool pipelineLogin = true) : server(SetListOnly(o)) {
    test::PointAt(ftp, server);
    ftp.Pipelining = pipelineLogin;
    connected = ftp.DoConnect(1, false);
    ftp.Pipelining = true;
  }
  void Make(const std::string& name, double utc) {
    test::WriteAt(server.Root() + "/" + name, name);
    SetDiskTime(name, utc);
  }
  void SetDiskTime(const std::string& name, double utc) {
    struct timeval times[2] = {{test::UnixOfUtc(utc), 0}, {test::UnixOfUtc(utc), 0}};
    ASSERT_EQ(::utimes((server.Root() + "/" + name).c_str(), times), 0) << name;
  }
  void Relist() {
    ftp.SetValidDirectoryListing(false);
    ASSERT_TRUE(ftp.GetFileList()) << ftp.IndyError();
  }
  std::vector<std::string> Mdtms() const { return Only(server.Commands(), "MDTM "); }

  PyFtpServer server;
  TExtFtp ftp;
  bool connected = false;

 private:
  static PyFtpOptions SetListOnly(PyFtpOptions o) {
    o.mlsd = false;
    return o;
  }
};

// The connection breaks when the third query of a batch arrives: after the
// reconnect the client sends that query and the ones behind it once more,
// and only those; the answers already read are kept. A listed name that
// MDTM refuses (a link to nothing) leaves its file without a time.
TEST(FtpPipeline, ADroppedBatchRepeatsOnlyTheUnansweredCommands) {
  PyFtpOptions o;
  o.dropOnCommand = "MDTM f3.txt";
  ListOnly c(o);
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  std::vector<std::pair<std::string, double>> files;
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    const double utc = Utc(2024, 2, i, 8, 30, i);
    c.Make(name, utc);
    files.emplace_back(name, UtcToLocalDateTime(utc));
  }
  ASSERT_EQ(::symlink("nowhere", (c.server.Root() + "/dangling").c_str()), 0);
  files.insert(files.begin() + 1, {"dangling", Now()});
  c.Relist();

  c.ftp.PrefetchTimeStamps(files, 2, false);
  const std::vector<std::string> expected = {"MDTM f1.txt", "MDTM dangling", "MDTM f2.txt",
                                             "MDTM f3.txt", "MDTM f3.txt",   "MDTM f4.txt",
                                             "MDTM f5.txt", "MDTM f6.txt"};
  EXPECT_EQ(c.Mdtms(), expected);
  EXPECT_EQ(c.server.Connections(), 2);

  // Every answer is there, matched to its file, and none is asked again.
  for (const auto& [name, local] : files) {
    EXPECT_EQ(c.ftp.CheckTimeStamp(name, local, 2, false), name == "dangling" ? 0 : 2) << name;
  }
  EXPECT_EQ(c.Mdtms(), expected);
}

// Uploads, a time stamp and a batch of queries on a connection that sends
// one command at a time: nothing is lost, no further reconnect.
void ServedOneByOne(ListOnly& c) {
  Put(c.ftp, "one.txt", "1");
  const double stamp = Utc(2022, 5, 6, 7, 8, 9);
  ASSERT_TRUE(c.ftp.SetTimeStamp("one.txt", stamp, true, false));
  Put(c.ftp, "two.txt", "22");
  EXPECT_EQ(c.ftp.PipeliningWorks(), std::optional<bool>(false));
  EXPECT_EQ(test::DiskMTime(c.server.Root() + "/one.txt"), test::UnixOfUtc(stamp));
  EXPECT_EQ(test::ReadFile(c.server.Root() + "/two.txt"), "22");

  // From now on one at a time: a batch of queries is answered correctly.
  ASSERT_TRUE(c.ftp.SetTimeStamp("two.txt", stamp + 1, true, false));
  c.Relist();
  c.ftp.PrefetchTimeStamps(
      {{"one.txt", UtcToLocalDateTime(stamp)}, {"two.txt", UtcToLocalDateTime(stamp + 1)}}, 2,
      false);
  EXPECT_EQ(c.ftp.CheckTimeStamp("one.txt", UtcToLocalDateTime(stamp), 2, false), 2);
  EXPECT_EQ(c.ftp.CheckTimeStamp("two.txt", UtcToLocalDateTime(stamp + 1), 2, false), 2);
  EXPECT_EQ(c.server.Connections(), 2);
}

// A server that reads one command and drops what came behind it: the USER
// that goes out with HOST at the login, or the first time stamp sent ahead,
// takes the next command with it. The client notices within a few seconds,
// reconnects (at the login: at once, whatever the attempts allowed), sends
// commands one at a time from then on, and nothing is lost.
TEST(FtpPipeline, AServerThatDropsCommandsSentAheadIsServedOneByOne) {
  for (const bool atLogin : {true, false}) {
    SCOPED_TRACE(atLogin ? "dropped at the login" : "dropped after a time stamp");
    PyFtpOptions o;
    o.discardAhead = true;
    const auto start = std::chrono::steady_clock::now();
    ListOnly c(o, atLogin);
    ASSERT_TRUE(c.connected) << c.ftp.IndyError();
    if (atLogin) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
      EXPECT_EQ(c.ftp.PipeliningWorks(), std::optional<bool>(false));
      EXPECT_EQ(c.server.Connections(), 2);
      EXPECT_EQ(c.ftp.LoginDir(), std::optional<std::string>("/"));
    }
    ServedOneByOne(c);
  }
}

// A time stamp sent ahead whose reply the connection took (the server
// closes it when the stamp arrives) is sent again after the reconnect, in
// the directory of its file: whether the loss shows at the change of
// directory that follows it, or when the run collects the replies at its end.
TEST(FtpPipeline, AStampWhoseReplyWasLostIsSentAgain) {
  for (const bool changeDir : {true, false}) {
    SCOPED_TRACE(changeDir ? "lost at CWD" : "lost at the end");
    PyFtpOptions o;
    o.dropOnCommand = "MFMT";
    ListOnly c(o);
    ASSERT_TRUE(c.connected) << c.ftp.IndyError();
    test::MakeDirs(c.server.Root() + "/sub");
    Put(c.ftp, "one.txt", "1");
    const double stamp = Utc(2023, 4, 5, 6, 7, 8);
    ASSERT_TRUE(c.ftp.SetTimeStamp("one.txt", stamp, true, false));
    if (changeDir) {
      ASSERT_TRUE(c.ftp.ChangeToDir("sub")) << c.ftp.IndyError();
      EXPECT_EQ(c.ftp.CurrentDir(), "/sub");
    } else {
      ASSERT_TRUE(c.ftp.SendCommandsAhead());
      EXPECT_TRUE(c.ftp.FinishCommandsAhead()) << c.ftp.IndyError();
    }
    EXPECT_EQ(c.server.Connections(), 2);
    EXPECT_EQ(test::CountPrefix(c.server.Commands(), "MFMT "), 2);
    EXPECT_EQ(test::DiskMTime(c.server.Root() + "/one.txt"), test::UnixOfUtc(stamp));
    EXPECT_EQ(c.ftp.CommandsAhead(), 0u);
  }
}

// A reply that cannot be the answer to its command (an EPSV reply to a time
// stamp) means the replies have slipped: the client stops pipelining,
// reconnects, and sends the time stamp again.
TEST(FtpPipeline, AReplyThatDoesNotFitItsCommandEndsThePipelining) {
  PyFtpOptions o;
  o.replies = {"MFMT=229 Entering Extended Passive Mode (|||1|)"};
  ListOnly c(o);
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  Put(c.ftp, "one.txt", "1");
  const double stamp = Utc(2021, 9, 10, 11, 12, 13);
  ASSERT_TRUE(c.ftp.SetTimeStamp("one.txt", stamp, true, false));
  Put(c.ftp, "two.txt", "22");
  EXPECT_EQ(c.ftp.PipeliningWorks(), std::optional<bool>(false));
  EXPECT_EQ(test::DiskMTime(c.server.Root() + "/one.txt"), test::UnixOfUtc(stamp));
  EXPECT_EQ(test::ReadFile(c.server.Root() + "/two.txt"), "22");
  EXPECT_EQ(test::CountPrefix(c.server.Commands(), "MFMT "), 2);
}

// "Only newer" from LIST times (to the minute for recent files, to the day
// for old ones, in the server's clock) must give the answer MDTM gives.
// Client and server run in a zone with summer time; the server lists in UTC
// or in its local time, so that a summer file is listed an hour away from
// where the winter files that taught the client the listing's clock put it.
// Two MDTM answers teach it that clock first.
class FtpListedTimes : public ::testing::TestWithParam<bool> {};

TEST_P(FtpListedTimes, DecideLikeMdtm) {
  test::SummerTimeZone zone;
  PyFtpOptions o;
  o.localTimes = GetParam();
  ListOnly c(o);
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  const double now = std::floor(LocalToUtcDateTime(Now()) * 1440.0) / 1440.0;  // whole minute
  const double recent = now - 3 - 7.0 / 24 + 17.0 / 86400;                     // 3 days ago
  const double old = now - 400 + 5.0 / 24 + 33.0 / 86400;                      // a day listing
  // The most recent end of summer time at least a day ago, 02:30 CEST
  // (00:30 UTC): the hour this zone's clocks show twice.
  auto autumn = [](int y) {
    const double last = std::floor(Utc(y, 10, 31, 0, 0, 0));
    // Day 0 (30 December 1899) was a Saturday; go back to the Sunday.
    const int sinceSunday = (static_cast<int>(last) + 6) % 7;
    return last - sinceSunday + 30.0 / 1440;  // 00:30 UTC
  };
  const int year = test::Parts(now).Year;
  double fallBack = autumn(year);
  if (fallBack > now - 1) fallBack = autumn(year - 1);
  const double hour = 1.0 / 24, second = 1.0 / 86400, day = 1.0;

  c.Make("k1.txt", recent + 11 * second);
  c.Make("k2.txt", recent + 29 * second);
  const struct {
    double remote;  // UTC
    double offset;  // local file minus remote
  } cases[] = {
      {recent, 0},
      {recent, 2 * second},
      {recent, -2 * second},
      {recent, 2.001 * second},
      {recent, -2.001 * second},
      {recent, 59 * second},
      {recent, -61 * second},
      {recent, hour},
      {recent, -hour},
      {recent, 2 * hour},
      {recent, -2 * hour},
      {recent, 2 * hour + 63 * second},
      {recent, -2 * hour - 63 * second},
      {recent, 3 * hour},
      {recent, -3 * hour},
      {recent, 4 * hour},
      {recent, -4 * hour},
      {recent, 2 * day},
      {recent, -2 * day},
      {old, 0},
      {old, 3 * second},
      {old, 5 * hour},
      {old, -5 * hour},
      {old, day + 3 * hour},
      {old, -day - 3 * hour},
      {old, 3 * day},
      {old, -3 * day},
      {fallBack, 0},
      {fallBack, hour},
      {fallBack, -hour},
      {fallBack, hour + 3 * second},
      {fallBack, 3 * hour},
      {fallBack, -3 * hour},
      // In summer time, while the listing's clock was learnt in winter.
      {fallBack - 10 * day, 30 * 60 * second},
      {fallBack - 10 * day, -30 * 60 * second},
      {fallBack - 10 * day, 90 * 60 * second},
      {fallBack - 10 * day, -90 * 60 * second},
      {fallBack - 10 * day, 3 * hour},
      {fallBack - 10 * day, 4 * hour},
      {fallBack - 10 * day, -4 * hour},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    c.Make("t" + std::to_string(i) + ".txt", cases[i].remote);
  }
  c.Relist();
  // Two answers that agree on the listing's clock.
  EXPECT_EQ(c.ftp.CheckTimeStamp("k1.txt", UtcToLocalDateTime(recent + 11 * second), 2, false), 2);
  EXPECT_EQ(c.ftp.CheckTimeStamp("k2.txt", UtcToLocalDateTime(recent + 29 * second), 2, false), 2);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "t" + std::to_string(i) + ".txt";
    const double local = UtcToLocalDateTime(cases[i].remote + cases[i].offset);
    c.ftp.UseListedTimes = false;
    const int byMdtm = c.ftp.CheckTimeStamp(name, local, 2, false);
    const std::size_t asked = c.Mdtms().size();
    c.ftp.UseListedTimes = true;
    const int byListing = c.ftp.CheckTimeStamp(name, local, 2, false);
    EXPECT_EQ(byListing, byMdtm) << name << ", remote " << cases[i].remote << " offset "
                                 << cases[i].offset * 86400 << " s";
    // Beyond the precision, the two hours for summer time and the hour a
    // summer file lies off the winter clock, the listing always decides.
    const double precision = now - cases[i].remote > 180 ? day : 60 * second;
    if (std::fabs(cases[i].offset) > precision + 3 * hour + 3 * second) {
      EXPECT_EQ(c.Mdtms().size(), asked) << name << " was asked although its listing decides";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PyFtp, FtpListedTimes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LocalTime" : "Utc"; });

}  // namespace
}  // namespace tessary
