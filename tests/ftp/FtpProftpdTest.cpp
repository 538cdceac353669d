// The FTP client component against ProFTPD with mod_tls, which refuses every
// data connection that does not resume the control connection's TLS session.

#include <gtest/gtest.h>

#include <sstream>

#include "ftp/FtpClient.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"

namespace tessary {
namespace {

using test::ProftpdOptions;
using test::ProftpdServer;
using test::RandomBytes;
using test::ReadFile;

struct ProftpdCase {
  const char* name;
  ProftpdOptions::Tls tls;
  const char* tlsMax;
};

void PrintTo(const ProftpdCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpProftpdTest : public ::testing::TestWithParam<ProftpdCase> {
 protected:
  void SetUp() override {
    if (auto why = ProftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  }
};

// Uploads, listings and downloads take turns, each on a data connection of
// its own; every one of them must resume the control connection's session,
// also after one was broken off.
TEST_P(FtpProftpdTest, EveryDataConnectionResumesTheControlSession) {
  const ProftpdCase& tc = GetParam();
  ProftpdOptions o;
  o.tls = tc.tls;
  o.tlsMax = tc.tlsMax;
  ProftpdServer srv(o);
  FtpClient c;
  c.Host = srv.Host();
  c.Port = static_cast<std::uint16_t>(srv.Port());
  c.Username = srv.User();
  c.Password = srv.Password();
  c.ReadTimeout = 10000;
  c.ConnectTimeout = 10000;
  c.UseTLS = tc.tls == ProftpdOptions::Tls::Implicit ? utUseImplicitTLS : utUseRequireTLS;
  c.DataPortProtection = ftpdpsPrivate;
  c.TLS.RootCertFile = test::GetTestCerts().caCert;
  c.Connect();

  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    const std::string content = RandomBytes(1000 + i * 7000, static_cast<unsigned>(i));
    std::istringstream in(content);
    c.Put(in, name);
    EXPECT_EQ(ReadFile(srv.Root() + "/" + name), content) << name;
    c.List();
    EXPECT_EQ(static_cast<int>(c.DirectoryListing().size()), i + 1);
    std::ostringstream back;
    c.Get(name, back);
    EXPECT_EQ(back.str(), content) << name;
    if (i == 5) {
      // A transfer broken off with a reset in the middle.
      c.OnWork = [&](std::int64_t) { c.Abort(); };
      const std::string big = RandomBytes(8 * 1024 * 1024, 3);
      std::istringstream cut(big);
      EXPECT_THROW(c.Put(cut, "cut.bin"), FtpAborted);
      c.OnWork = nullptr;
      c.Delete("cut.bin");
    }
  }
  EXPECT_EQ(srv.RefusedDataConnections(), 0) << srv.TlsLog();
  EXPECT_NE(srv.TlsLog().find("resumed session"), std::string::npos) << srv.TlsLog();
}

INSTANTIATE_TEST_SUITE_P(
    Tls, FtpProftpdTest,
    ::testing::Values(ProftpdCase{"ExplicitTls13", ProftpdOptions::Tls::Explicit, ""},
                      ProftpdCase{"ExplicitTls12", ProftpdOptions::Tls::Explicit, "1.2"},
                      ProftpdCase{"ImplicitTls13", ProftpdOptions::Tls::Implicit, ""},
                      ProftpdCase{"ImplicitTls12", ProftpdOptions::Tls::Implicit, "1.2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessary
