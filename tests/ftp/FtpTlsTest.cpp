// FTPS with the FTP client component against pyftpdlib: explicit, required
// and implicit TLS, protocol versions, certificate checks, client
// certificates and the peer-check callback.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "environment/DateTime.h"
#include "ftp/FtpClient.h"
#include "ftp/FtpErrors.h"
#include "ftp/FtpTls.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"

namespace tessary {
namespace {

using test::GetTestCerts;
using test::PyFtpOptions;
using test::PyFtpServer;
using test::RandomBytes;
using test::ReadFile;

void Configure(FtpClient& c, const PyFtpServer& srv, FtpUseTls mode) {
  c.Host = srv.Host();
  c.Port = static_cast<std::uint16_t>(srv.Port());
  c.Username = srv.User();
  c.Password = srv.Password();
  c.ReadTimeout = 10000;
  c.ConnectTimeout = 10000;
  c.UseTLS = mode;
  c.DataPortProtection = ftpdpsPrivate;
  c.TLS.RootCertFile = GetTestCerts().caCert;
}

bool Sent(const std::vector<std::string>& commands, const std::string& prefix) {
  return std::any_of(commands.begin(), commands.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// ---- many uploads in a row: each must arrive whole ----

struct UploadCase {
  const char* name;
  PyFtpOptions::Tls serverTls;
  FtpUseTls clientTls;
  const char* tlsMax;
  bool passive;
};

void PrintTo(const UploadCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpTlsUploadTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(FtpTlsUploadTest, ThirtyUploadsArriveByteIdentical) {
  const UploadCase& tc = GetParam();
  PyFtpOptions o;
  o.tls = tc.serverTls;
  o.tlsMax = tc.tlsMax;
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv, tc.clientTls);
  c.Passive = tc.passive;
  c.Connect();
  ASSERT_TRUE(c.UsingSFTP());
  for (int i = 0; i < 30; ++i) {
    // Sizes around block and record boundaries, and an empty file.
    const std::size_t size = i == 0 ? 0 : static_cast<std::size_t>(i) * 37 * 1024 + i * 313;
    const std::string content = RandomBytes(size, static_cast<unsigned>(i + 1));
    const std::string name = "f" + std::to_string(i) + ".bin";
    std::istringstream in(content);
    c.Put(in, name);
    ASSERT_EQ(ReadFile(srv.Root() + "/" + name), content) << name;
  }
  std::ostringstream back;
  c.Get("f29.bin", back);
  EXPECT_EQ(back.str(), ReadFile(srv.Root() + "/f29.bin"));
  c.List();
  EXPECT_EQ(c.DirectoryListing().size(), 30u);
  c.Disconnect();

  const auto commands = srv.Commands();
  EXPECT_EQ(Sent(commands, "AUTH TLS"), tc.clientTls != utUseImplicitTLS);
  EXPECT_TRUE(Sent(commands, "PBSZ 0"));
  EXPECT_TRUE(Sent(commands, "PROT P"));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FtpTlsUploadTest,
    ::testing::Values(
        UploadCase{"ExplicitTls13", PyFtpOptions::Tls::Explicit, utUseExplicitTLS, "", true},
        UploadCase{"ExplicitTls12", PyFtpOptions::Tls::Explicit, utUseExplicitTLS, "1.2", true},
        UploadCase{"RequiredTls13Active", PyFtpOptions::Tls::Explicit, utUseRequireTLS, "", false},
        UploadCase{"ImplicitTls13", PyFtpOptions::Tls::Implicit, utUseImplicitTLS, "", true},
        UploadCase{"ImplicitTls12", PyFtpOptions::Tls::Implicit, utUseImplicitTLS, "1.2", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- an upload cut off by the server ----

// The server keeps the first KiB of the upload, then resets the data
// connection and answers 426. A small file has left the client whole (data,
// close_notify and the end of the stream) before the reset: only the
// server's reply tells that it did not arrive; a large one fails while it is
// written. Either way the upload fails and the next one goes through.
TEST(FtpTls, UploadCutOffByTheServerFails) {
  for (const std::size_t size : {std::size_t(4096), std::size_t(8) << 20}) {
    SCOPED_TRACE(size);
    PyFtpOptions o;
    o.tls = PyFtpOptions::Tls::Explicit;
    o.closeDataAfterBytes = 1024;
    PyFtpServer srv(o);
    FtpClient c;
    Configure(c, srv, utUseRequireTLS);
    c.Connect();
    const std::string content = RandomBytes(size, 21);
    std::istringstream in(content);
    EXPECT_THROW(c.Put(in, "cut.bin"), FtpError);
    EXPECT_NE(ReadFile(srv.Root() + "/cut.bin"), content);
    std::istringstream again(content);
    c.Put(again, "cut.bin");
    EXPECT_EQ(ReadFile(srv.Root() + "/cut.bin"), content);
  }
}

// ---- TLS offered or not ----

TEST(FtpTls, ExplicitFallsBackToPlainButRequiredRefuses) {
  PyFtpServer plain;
  {
    FtpClient c;
    Configure(c, plain, utUseExplicitTLS);
    c.Connect();
    EXPECT_FALSE(c.UsingSFTP());
    std::istringstream in("clear");
    c.Put(in, "clear.txt");  // no PROT P was agreed: a clear data connection
    EXPECT_EQ(ReadFile(plain.Root() + "/clear.txt"), "clear");
    EXPECT_FALSE(Sent(plain.Commands(), "PROT"));
  }
  PyFtpServer plain2;
  FtpClient c;
  Configure(c, plain2, utUseRequireTLS);
  EXPECT_THROW(c.Connect(), FtpTlsError);
  EXPECT_FALSE(c.Connected());
  EXPECT_FALSE(Sent(plain2.Commands(), "USER"));  // no login in clear
}

TEST(FtpTls, ClearDataChannelWhenAsked) {
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv, utUseExplicitTLS);
  c.DataPortProtection = ftpdpsClear;
  c.Connect();
  EXPECT_TRUE(c.UsingSFTP());
  std::istringstream in("clear data");
  c.Put(in, "c.txt");
  EXPECT_EQ(ReadFile(srv.Root() + "/c.txt"), "clear data");
  EXPECT_FALSE(Sent(srv.Commands(), "PROT P"));
}

// ---- certificates the client must refuse ----

struct RefusalCase {
  const char* name;
  std::string test::TestCerts::*cert;
  const char* tlsMax;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpTlsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FtpTlsRefusalTest, HandshakeFailsAndNoLoginIsSent) {
  const RefusalCase& tc = GetParam();
  const auto& certs = GetTestCerts();
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  if (tc.cert) {
    o.certFile = certs.*(tc.cert);
    o.keyFile = certs.serverKey;
  }
  if (*tc.tlsMax) {
    o.tlsMin = tc.tlsMax;
    o.tlsMax = tc.tlsMax;
  }
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv, utUseExplicitTLS);
  EXPECT_THROW(c.Connect(), FtpTlsError);
  EXPECT_FALSE(c.Connected());
  EXPECT_FALSE(Sent(srv.Commands(), "USER"));
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, FtpTlsRefusalTest,
    ::testing::Values(RefusalCase{"WrongHostName", &test::TestCerts::wrongHostCert, ""},
                      RefusalCase{"UntrustedCa", &test::TestCerts::untrustedCert, ""},
                      RefusalCase{"Expired", &test::TestCerts::expiredCert, ""},
                      RefusalCase{"OnlyTls11", nullptr, "1.1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FtpTls, HostNameIsCheckedForNamesToo) {
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  PyFtpServer srv(o);
  FtpClient c;
  Configure(c, srv, utUseExplicitTLS);
  c.Host = "localhost";  // in the certificate as a DNS name
  c.Connect();
  EXPECT_TRUE(c.UsingSFTP());
}

// ---- trusted roots and availability ----

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Without a root file the system's trusted CAs decide, as OpenSSL finds
// them: SSL_CERT_FILE and SSL_CERT_DIR are honoured. A root file replaces them.
TEST(FtpTls, SystemTrustedCasUnlessARootFileIsNamed) {
  const auto& certs = GetTestCerts();
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  PyFtpServer srv(o);
  test::TempDir empty("tessary-nocerts");
  const struct {
    const char* label;
    std::string certFile;  // SSL_CERT_FILE
    std::string rootFile;  // the configured root file
    bool trusted;
  } cases[] = {
      {"test CA as the system's", certs.caCert, "", true},
      {"system's without the test CA", empty.Write("none.pem", ""), "", false},
      {"root file replaces the system's", certs.caCert, certs.untrustedCaCert, false},
      {"root file alone", empty.Path("none.pem"), certs.caCert, true},
  };
  ScopedEnv dir("SSL_CERT_DIR", empty.Path());
  for (const auto& c : cases) {
    ScopedEnv file("SSL_CERT_FILE", c.certFile);
    FtpClient client;
    Configure(client, srv, utUseRequireTLS);
    client.TLS.RootCertFile = c.rootFile;
    const std::size_t before = srv.Commands().size();
    if (c.trusted) {
      EXPECT_NO_THROW(client.Connect()) << c.label;
      EXPECT_TRUE(client.UsingSFTP()) << c.label;
    } else {
      EXPECT_THROW(client.Connect(), FtpCertificateRefused) << c.label;
      const std::vector<std::string> all = srv.Commands();
      EXPECT_FALSE(Sent(
          std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), "USER"))
          << c.label;
    }
  }
}

TEST(FtpTls, AvailabilityAndTheSettingsOfACertificateConfiguration) {
  const auto& certs = GetTestCerts();
  const std::string folder = certs.dir + "/";
  auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };

  FtpTlsSettings s = TlsSettingsFor(folder, "", "", "", "");
  EXPECT_EQ(s.RootCertFile, "");  // the system's CAs
  EXPECT_EQ(s.CertFile + s.KeyFile, "");
  s = TlsSettingsFor(folder, name(certs.caCert), name(certs.clientCert), "", "");
  EXPECT_EQ(s.RootCertFile, certs.caCert);
  EXPECT_EQ(s.CertFile + s.KeyFile, "");  // a certificate without its key is not presented
  s = TlsSettingsFor(folder, certs.caCert, name(certs.clientCert), name(certs.clientKey), "pw");
  EXPECT_EQ(s.RootCertFile, certs.caCert);  // absolute names stay as they are
  EXPECT_EQ(s.CertFile, certs.clientCert);
  EXPECT_EQ(s.KeyFile, certs.clientKey);
  ASSERT_TRUE(s.OnGetPassword);
  EXPECT_EQ(s.OnGetPassword(), "pw");

  const struct {
    const char* label;
    std::string root, cert, key, password;
    bool available;
    std::string reasonPart;
  } cases[] = {
      {"nothing configured", "", "", "", "", true, ""},
      {"root file", name(certs.caCert), "", "", "", true, ""},
      {"client certificate", "", name(certs.clientCert), name(certs.clientKey), "", true, ""},
      {"encrypted key", "", name(certs.clientCert), name(certs.clientKeyEncrypted),
       certs.clientKeyPassword, true, ""},
      {"missing root file", "no-such-ca.pem", "", "", "", false, folder + "no-such-ca.pem"},
      {"missing key", "", name(certs.clientCert), "no-such.key", "", false, "no-such.key"},
      {"missing certificate", "", "no-such.pem", name(certs.clientKey), "", false, "no-such.pem"},
      // A key password may still come from a callback: checked when needed.
      {"wrong key password", "", name(certs.clientCert), name(certs.clientKeyEncrypted), "wrong",
       true, ""},
  };
  for (const auto& c : cases) {
    const TlsAvailability a =
        CheckTlsAvailability(TlsSettingsFor(folder, c.root, c.cert, c.key, c.password));
    EXPECT_EQ(a.Available, c.available) << c.label;
    if (c.available) {
      EXPECT_EQ(a.Reason, "") << c.label;
    } else {
      EXPECT_NE(a.Reason.find(c.reasonPart), std::string::npos) << c.label << ": " << a.Reason;
    }
  }
}

// Whether TLS is available is asked for every task, plain ones too: the
// answer must not cost reading the system's CA store, which only a TLS
// connection needs (and then reads). SSL_CERT_FILE points the library at a
// store of its own, whose opening inotify sees.
TEST(FtpTls, AvailabilityDoesNotReadTheSystemStore) {
  test::TempDir dir("tessary-store");
  const std::string store = dir.Write("store.pem", ReadFile(GetTestCerts().caCert));
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, store.c_str(), IN_OPEN), 0);
  auto opened = [watch] {
    alignas(inotify_event) char events[4096];
    return read(watch, events, sizeof events) > 0;
  };
  const char* before = std::getenv("SSL_CERT_FILE");
  const std::string saved = before ? before : "";
  setenv("SSL_CERT_FILE", store.c_str(), 1);
  const TlsAvailability a = CheckTlsAvailability(FtpTlsSettings{});
  const bool openedByTheCheck = opened();
  { TlsContext connection{FtpTlsSettings{}}; }
  const bool openedByAConnection = opened();
  if (before) {
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
  close(watch);
  EXPECT_TRUE(a.Available) << a.Reason;
  EXPECT_FALSE(openedByTheCheck);
  EXPECT_TRUE(openedByAConnection);
}

// ---- the peer-check callback ----

TEST(FtpTls, PeerCheckSeesTheChainAndCanRefuse) {
  const auto& certs = GetTestCerts();
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  PyFtpServer srv(o);
  std::vector<FtpCertificateInfo> seen;
  std::vector<bool> verdicts;
  FtpClient c;
  Configure(c, srv, utUseExplicitTLS);
  c.TLS.OnVerifyPeer = [&](const FtpCertificateInfo& info, bool ok) {
    seen.push_back(info);
    verdicts.push_back(ok);
    return true;
  };
  c.Connect();
  ASSERT_FALSE(seen.empty());
  const FtpCertificateInfo& server = seen.back();  // the server's own comes last
  EXPECT_EQ(server.Depth, 0);
  EXPECT_TRUE(verdicts.back());
  EXPECT_EQ(server.Fingerprint, certs.sha256FingerprintServer);
  EXPECT_EQ(server.Md5Fingerprint, certs.md5FingerprintServer);
  EXPECT_LT(server.NotBefore, Now());
  EXPECT_EQ(server.Version, 3);
  EXPECT_NE(server.Issuer.find("CN="), std::string::npos);
  EXPECT_NE(server.Subject.find("CN=localhost"), std::string::npos);
  ASSERT_FALSE(server.SerialNumber.empty());
  for (std::size_t i = 0; i < server.SerialNumber.size(); ++i) {
    const char ch = server.SerialNumber[i];
    if (i % 3 == 2) {
      EXPECT_EQ(ch, ':') << server.SerialNumber;
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(ch)) && !std::islower(ch))
          << server.SerialNumber;
    }
  }
  EXPECT_GT(server.NotAfter, Now() + 365);  // valid for years
  EXPECT_LT(server.NotAfter, Now() + 20 * 366);
  c.Disconnect();

  // A refusal by the callback ends the handshake.
  FtpClient d;
  Configure(d, srv, utUseExplicitTLS);
  d.TLS.OnVerifyPeer = [](const FtpCertificateInfo&, bool) { return false; };
  EXPECT_THROW(d.Connect(), FtpTlsError);
  EXPECT_FALSE(d.Connected());

  // Accepting cannot overrule a certificate the library refuses.
  PyFtpOptions bad = o;
  bad.certFile = certs.untrustedCert;
  bad.keyFile = certs.serverKey;
  PyFtpServer untrusted(bad);
  FtpClient e;
  Configure(e, untrusted, utUseExplicitTLS);
  bool sawRefusal = false;
  e.TLS.OnVerifyPeer = [&](const FtpCertificateInfo&, bool ok) {
    sawRefusal = sawRefusal || !ok;
    return true;
  };
  EXPECT_THROW(e.Connect(), FtpTlsError);
  EXPECT_TRUE(sawRefusal);
}

// ---- client certificates ----

TEST(FtpTls, ClientCertificateWithEncryptedKey) {
  const auto& certs = GetTestCerts();
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  o.clientCaFile = certs.caCert;
  o.tlsMax = "1.2";  // the refusal of a missing certificate shows in the handshake
  PyFtpServer srv(o);

  FtpClient c;
  Configure(c, srv, utUseExplicitTLS);
  c.TLS.CertFile = certs.clientCert;
  c.TLS.KeyFile = certs.clientKeyEncrypted;
  int asked = 0;
  c.TLS.OnGetPassword = [&] {
    ++asked;
    return certs.clientKeyPassword;
  };
  c.Connect();
  EXPECT_EQ(asked, 1);
  std::istringstream in("signed");
  c.Put(in, "s.txt");
  EXPECT_EQ(ReadFile(srv.Root() + "/s.txt"), "signed");
  c.Disconnect();

  FtpClient wrongPassword;
  Configure(wrongPassword, srv, utUseExplicitTLS);
  wrongPassword.TLS.CertFile = certs.clientCert;
  wrongPassword.TLS.KeyFile = certs.clientKeyEncrypted;
  wrongPassword.TLS.OnGetPassword = [] { return std::string("not it"); };
  EXPECT_THROW(wrongPassword.Connect(), FtpTlsError);

  FtpClient noCertificate;
  Configure(noCertificate, srv, utUseExplicitTLS);
  EXPECT_THROW(noCertificate.Connect(), FtpError);
  EXPECT_FALSE(noCertificate.Connected());
}

}  // namespace
}  // namespace tessary
