// TExtFtp connecting, TLS modes, certificate checks and recovery after lost
// connections, against real servers started on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "environment/DateTime.h"
#include "ftp/ExtFtp.h"
#include "ftp/ExtFtpTestSupport.h"
#include "settings/CopySettings.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"

namespace tessary {
namespace {

using test::CommandsSince;
using test::CountPrefix;
using test::PyFtpOptions;
using test::PyFtpServer;

using test::BaseName;
using test::DirName;
using test::MakeTlsClient;

// Uploads a small file and answers whether it arrived intact.
bool UploadWorks(TExtFtp& ftp, const std::string& root, const std::string& name) {
  std::istringstream data("payload of " + name);
  if (ftp.Flush(data, name, false) != 0) return false;
  // Read from the server's folder on disk and not through the client, so a file that was cut or
  // changed on the way is noticed even when Flush reports success.
  return test::ReadFile(root + "/" + name) == "payload of " + name;
}

TEST(ExtFtpConnect, DoConnectLogsInAndReadsTheLoginDirectory) {
  PyFtpServer server;
  TExtFtp ftp;
  test::PointAt(ftp, server);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
  EXPECT_TRUE(ftp.Connected());
  EXPECT_EQ(ftp.RemoteDir(), "/");
  EXPECT_NE(ftp.CapabilitiesString().find("MFMT"), std::string::npos);
  // UsingSFTP tells whether the connection is encrypted: it is false here and true in the TLS
  // tests below.
  EXPECT_FALSE(ftp.UsingSFTP());
  EXPECT_TRUE(UploadWorks(ftp, server.Root(), "plain.txt"));
  ftp.Disconnect();
  EXPECT_FALSE(ftp.Connected());
}

TEST(ExtFtpConnect, DoConnectMakesAtLeastOneAndAtMostNRepeatAttempts) {
  PyFtpOptions o;
  o.dropAfterCommands = 0;  // every connection breaks at its first command
  // Zero sets no limit to the number of drops, so a repeated attempt fails like the first.
  o.dropTimes = 0;
  PyFtpServer server(o);
  test::TempDir dir;
  const struct {
    int repeat;
    int attempts;
  } cases[] = {{3, 3}, {1, 1}, {0, 1}, {-2, 1}};
  // The server counts connections across all cases. The difference to the count before gives the
  // attempts of one case: 3 for NRepeat 3, and still 1 for 0 and -2.
  int before = 0;
  for (const auto& c : cases) {
    TExtFtp ftp;
    test::PointAt(ftp, server);
    ftp.SetLogname(dir.Path("log" + std::to_string(c.repeat) + ".txt"));
    ftp.SetWriteLogFile(true);
    EXPECT_FALSE(ftp.DoConnect(c.repeat, false));
    int connections = server.Connections();
    EXPECT_EQ(connections - before, c.attempts) << "NRepeat " << c.repeat;
    before = connections;
    std::string error = ftp.IndyError();
    EXPECT_EQ(error.rfind("Reported error: ", 0), 0u) << error;
    // Logging is switched off first so that the log is closed when it is read.
    ftp.SetWriteLogFile(false);
    std::string log = test::ReadFile(ftp.Logname());
    EXPECT_NE(log.find("Connection to FTP server: 127.0.0.1:" + std::to_string(server.Port())),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("*** Reported error: "), std::string::npos) << log;
  }
}

// These modes insist on TLS, which the client cannot speak without certificate files. It must give
// up before opening a connection: Connect throws, DoConnect answers false, and even three allowed
// attempts leave the server's count at 0.
TEST(ExtFtpConnect, RequiredTlsWithoutCertificateFilesSendsNothing) {
  PyFtpServer server;
  for (int mode : {2, 3, 5}) {
    TExtFtp ftp;  // no certificate files
    test::PointAt(ftp, server);
    ftp.SetSecureTransfer(mode);
    EXPECT_THROW(ftp.Connect(), FtpError) << "mode " << mode;
    EXPECT_FALSE(ftp.DoConnect(3, false)) << "mode " << mode;
    EXPECT_FALSE(ftp.Connected());
  }
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_TRUE(server.Commands().empty());
}

TEST(ExtFtpConnect, IfAvailableFallsBackToPlainFtp) {
  PyFtpServer server;  // offers no AUTH
  for (bool withCerts : {false, true}) {
    // Two ways lead to the fallback: the first client has no certificate files, the second could
    // speak TLS but the server does not offer it. Both must end in a working plain connection.
    std::unique_ptr<TExtFtp> ftp = withCerts ? MakeTlsClient() : std::make_unique<TExtFtp>();
    test::PointAt(*ftp, server);
    ftp->SetSecureTransfer(1);
    ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->IndyError();
    EXPECT_FALSE(ftp->UsingSFTP());
    EXPECT_EQ(ftp->DataPortProtection, ftpdpsClear);
    EXPECT_TRUE(UploadWorks(*ftp, server.Root(), withCerts ? "c.txt" : "n.txt"));
  }
  // PROT P asks for encrypted data connections, which makes no sense after a plain login.
  EXPECT_FALSE(test::Contains(server.Commands(), "PROT P"));
}

// The first two fields set up the server, its kind of TLS and whether it insists on it; the mode
// is the client's SecureTransfer setting.
struct TlsCase {
  PyFtpOptions::Tls serverTls;
  bool required;
  int mode;
};

// Empty, because it only ties the test to its parameter type.
class ExtFtpTlsModes : public ::testing::TestWithParam<TlsCase> {};

TEST_P(ExtFtpTlsModes, ConnectsEncryptedAndRecordsTheCertificate) {
  const TlsCase& c = GetParam();
  PyFtpOptions o;
  o.tls = c.serverTls;
  o.tlsRequired = c.required;
  PyFtpServer server(o);
  std::unique_ptr<TExtFtp> ftp = MakeTlsClient();
  test::PointAt(*ftp, server);
  ftp->SetSecureTransfer(c.mode);
  ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->IndyError();
  EXPECT_TRUE(ftp->UsingSFTP());
  EXPECT_EQ(ftp->DataPortProtection, ftpdpsPrivate);
  const test::TestCerts& certs = test::GetTestCerts();
  // The certificate must be recorded even though it is trusted and nobody is asked about it. The
  // expected fingerprints come from the test certificates, not from the client.
  EXPECT_EQ(ftp->Fingerprint(), certs.sha256FingerprintServer);
  EXPECT_EQ(ftp->CertInfo().Fingerprint, certs.sha256FingerprintServer);
  EXPECT_EQ(ftp->CertInfo().Md5Fingerprint, certs.md5FingerprintServer);
  EXPECT_TRUE(ftp->CertInfo().Trusted);
  EXPECT_EQ(ftp->CertInfo().Problem, "");
  EXPECT_EQ(ftp->ServerName(), "ftps://127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(ftp->CertInfo().Server, "ftps://127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(ftp->CertInfo().Version, 3);
  EXPECT_GT(ftp->CertInfo().ValidUntil, Now() + 365);  // valid for ten years
  EXPECT_NE(ftp->CertInfo().Issuer, "");
  EXPECT_TRUE(UploadWorks(*ftp, server.Root(), "secret.txt"));
}

// An explicit server starts in plain text and switches after AUTH TLS, an implicit one speaks TLS
// from the first byte. A mode of the wrong kind would not get through the handshake, so modes 1
// and 2 meet explicit servers, 3 and 7 implicit ones.
INSTANTIATE_TEST_SUITE_P(PyFtp, ExtFtpTlsModes,
                         ::testing::Values(TlsCase{PyFtpOptions::Tls::Explicit, false, 1},
                                           TlsCase{PyFtpOptions::Tls::Explicit, true, 2},
                                           TlsCase{PyFtpOptions::Tls::Implicit, false, 3},
                                           TlsCase{PyFtpOptions::Tls::Implicit, false, 7}));

TEST(ExtFtpConnect, RequiredTlsAgainstAPlainServerFails) {
  PyFtpServer server;
  std::unique_ptr<TExtFtp> ftp = MakeTlsClient();
  test::PointAt(*ftp, server);
  ftp->SetSecureTransfer(2);
  EXPECT_FALSE(ftp->DoConnect(1, false));
  // The client has to stop before USER, otherwise the login would travel in plain text although
  // TLS was required.
  EXPECT_EQ(CountPrefix(server.Commands(), "USER"), 0);
}

// Options of an explicit-TLS server that shows this certificate of the test
// server key.
PyFtpOptions ShowingCertificate(const std::string& certFile) {
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  o.certFile = certFile;
  // The certificates passed in belong to this key. With another key the server could not complete
  // the handshake, and the certificate check would not be reached.
  o.keyFile = test::GetTestCerts().serverKey;
  return o;
}

TEST(ExtFtpConnect, UntrustedCertificateIsRefusedBeforeTheLogin) {
  PyFtpServer server(ShowingCertificate(test::GetTestCerts().untrustedCert));
  std::unique_ptr<TExtFtp> ftp = MakeTlsClient();
  test::PointAt(*ftp, server);
  // Mode 1 may fall back to plain FTP when TLS is not offered, but not when the certificate is
  // refused: the missing USER shows that no plain login follows.
  ftp->SetSecureTransfer(1);
  EXPECT_FALSE(ftp->DoConnect(1, false));
  EXPECT_EQ(CountPrefix(server.Commands(), "USER"), 0);
  EXPECT_EQ(ftp->IndyError().rfind("Reported error: ", 0), 0u);
}

// Each reason a certificate is not trusted is named, also when the host name
// check, which comes last, fails as well.
TEST(ExtFtpConnect, EveryReasonOfAnUntrustedCertificateIsNamed) {
  const test::TestCerts& certs = test::GetTestCerts();
  const struct {
    std::string cert;
    std::vector<std::string> named, notNamed;
  } cases[] = {
      {certs.selfSignedCert, {"self-signed"}, {"mismatch"}},
      {certs.wrongHostCert, {"IP address mismatch"}, {"self-signed"}},
      {certs.selfSignedWrongHostCert, {"self-signed", "IP address mismatch"}, {}},
      {certs.untrustedCert, {"unable to verify"}, {"mismatch"}},
  };
  for (const auto& c : cases) {
    PyFtpServer server(ShowingCertificate(c.cert));
    std::unique_ptr<TExtFtp> ftp = MakeTlsClient();
    test::PointAt(*ftp, server);
    ftp->SetSecureTransfer(2);
    std::string problem;
    // The callback receives the problem text that a user would see. Answering false keeps the
    // refusal, so Connect throws.
    ftp->SetOnConfirmCert([&](const TCerticateInfo& info) {
      problem = info.Problem;
      return false;
    });
    EXPECT_THROW(ftp->Connect(), FtpCertificateRefused) << c.cert;
    for (const std::string& word : c.named)
      EXPECT_THAT(problem, ::testing::HasSubstr(word)) << c.cert;
    for (const std::string& word : c.notNamed)
      EXPECT_THAT(problem, ::testing::Not(::testing::HasSubstr(word))) << c.cert;
    // An empty problem would be found in any text. The named words checked above, at least one in
    // each case, rule that out.
    EXPECT_THAT(ftp->IndyError(), ::testing::HasSubstr(problem)) << c.cert;
  }
}

// The check comes with the TLS handshake, before USER, whatever Verify says;
// Verify only allows the callback to be asked.
TEST(ExtFtpConnect, CertificateCheckBeforeTheLogin) {
  const test::TestCerts& certs = test::GetTestCerts();
  std::string lower = certs.sha256FingerprintServer;
  // The cast is needed because tolower is undefined for negative values, which a plain char may
  // hold.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  enum Callback { kNone, kAccept, kReject };
  // The mode and the expected fingerprint go into the client, verify is the second argument of
  // DoConnect. With mode 1 and kAccept the connection passes when verify is true, but fails when
  // it is false, because the willing callback is then not asked.
  const struct {
    int mode;
    std::string expected;
    Callback callback;
    bool verify;
    bool passes;
  } cases[] = {
      {2, certs.sha256FingerprintServer, kNone, true, true},
      {2, lower, kNone, true, true},                       // compared ignoring case
      {2, certs.md5FingerprintServer, kNone, true, true},  // the MD5 form of older settings
      {2, certs.sha256FingerprintServer, kNone, false, true},
      {2, certs.md5FingerprintWrongHost, kNone, true, false},
      {2, certs.md5FingerprintWrongHost, kNone, false, false},  // Verify off checks too
      {2, certs.md5FingerprintWrongHost, kAccept, true, true},  // the user trusts it anyway
      {2, "", kNone, true, false},
      {1, "", kAccept, true, true},
      {1, "", kAccept, false, false},  // a recovery round never asks
      {1, "", kReject, true, false},
      {1, "", kNone, true, false},
      {0, "", kReject, true, true},  // mode 0: a trusted certificate needs no question
  };
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  PyFtpServer server(o);
  for (const auto& c : cases) {
    std::unique_ptr<TExtFtp> ftp = MakeTlsClient();
    test::PointAt(*ftp, server);
    ftp->SetSecureTransfer(1);
    ftp->SetVerifyPeerMode(c.mode);
    ftp->SetPeerFingerprint(c.expected);
    std::string seen;
    // Without a callback nobody can overrule the check, so an untrusted or different certificate
    // ends the attempt.
    if (c.callback != kNone) {
      // The fingerprint is noted when the question comes, so an empty text afterwards proves that
      // nobody was asked.
      ftp->SetOnConfirmCert([&seen, &c](const TCerticateInfo& info) {
        seen = info.Fingerprint;
        return c.callback == kAccept;
      });
    }
    std::string label = "mode " + std::to_string(c.mode) + " expected '" + c.expected +
                        "' verify " + std::to_string(c.verify);
    // One server serves all cases and keeps adding to its command list. Only what comes after this
    // index belongs to the current case.
    const std::size_t before = server.Commands().size();
    EXPECT_EQ(ftp->DoConnect(1, c.verify), c.passes) << label;
    EXPECT_EQ(ftp->Connected(), c.passes) << label;
    // This condition fits the table: mode 2 has a callback just in the case where the fingerprint
    // differs, and mode 0 trusts the certificate without asking.
    if (c.callback != kNone && c.verify && c.mode != 0) {
      EXPECT_EQ(seen, certs.sha256FingerprintServer) << label;
    } else {
      EXPECT_EQ(seen, "") << label;
    }
    // The message depends on the mode, a fingerprint that does not match in mode 2 and a failed
    // verification in mode 1. Both must name the fingerprint the server really showed, and USER
    // must not have been sent.
    if (!c.passes) {
      const std::string error = ftp->IndyError();
      EXPECT_THAT(error, ::testing::StartsWith(c.mode == 2 ? "Reported error: The server's "
                                                             "certificate does not match"
                                                           : "Reported error: Error verifying"))
          << label;
      EXPECT_THAT(error,
                  ::testing::HasSubstr("SHA-256 fingerprint: " + certs.sha256FingerprintServer))
          << label;
      EXPECT_EQ(CountPrefix(CommandsSince(server.Commands(), before), "USER"), 0) << label;
    }
  }
}

// A self-signed certificate: refused with the reason, the fingerprint and how
// to trust it, nothing sent after AUTH TLS; trusted by the callback it holds
// for the reconnects of the run without a second question, and data
// connections speak to that same server. Another certificate on a later run
// is asked about again.
TEST(ExtFtpConnect, SelfSignedCertificateIsRefusedOrTrustedForTheRun) {
  const test::TestCerts& certs = test::GetTestCerts();
  PyFtpServer server(ShowingCertificate(certs.selfSignedCert));
  std::unique_ptr<TExtFtp> ftp = MakeTlsClient();
  test::PointAt(*ftp, server);
  ftp->SetSecureTransfer(2);

  // No callback is set yet, so nobody can accept the certificate and the refusal stands.
  EXPECT_THROW(ftp->Connect(), FtpCertificateRefused);
  ASSERT_FALSE(server.Commands().empty());
  EXPECT_EQ(server.Commands().back(), "AUTH TLS");  // the last word the server heard
  const std::string error = ftp->IndyError();
  for (const std::string& part :
       {std::string("Reported error: The server's certificate is not trusted (self-signed"),
        "SHA-256 fingerprint: " + certs.sha256FingerprintSelfSigned,
        "Fingerprint=" + certs.sha256FingerprintSelfSigned, std::string("CertVerify=2"),
        std::string("RootCertFile in certfiles.cfg")}) {
    EXPECT_THAT(error, ::testing::HasSubstr(part));
  }

  // Both callbacks of this test write into this list, so its size counts the questions over the
  // whole test.
  std::vector<TCerticateInfo> asked;
  ftp->SetOnConfirmCert([&](const TCerticateInfo& info) {
    asked.push_back(info);
    return true;
  });
  // The same client object connects again after the refusal, which therefore must not leave it in
  // a state that blocks a new attempt.
  ASSERT_NO_THROW(ftp->Connect()) << ftp->IndyError();
  ASSERT_EQ(asked.size(), 1u);
  const TCerticateInfo& info = asked.front();
  EXPECT_EQ(info.Fingerprint, certs.sha256FingerprintSelfSigned);
  EXPECT_FALSE(info.Trusted);
  EXPECT_THAT(info.Problem, ::testing::HasSubstr("self-signed"));
  EXPECT_THAT(info.Subject, ::testing::HasSubstr("CN=localhost"));
  // A self-signed certificate names itself as its issuer, so both names are equal.
  EXPECT_EQ(info.Subject, info.Issuer);
  EXPECT_LT(info.ValidFrom, Now());
  EXPECT_GT(info.ValidUntil, Now() + 365);
  EXPECT_EQ(info.Server, "ftps://127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_TRUE(UploadWorks(*ftp, server.Root(), "trusted.txt"));
  // A recovery round: same certificate, no question.
  ftp->Disconnect();
  ASSERT_TRUE(ftp->ReConnect("/", false, false)) << ftp->IndyError();
  EXPECT_EQ(asked.size(), 1u);

  // A second server with a different self-signed certificate. The trust given before belongs to
  // the first fingerprint, so the number of questions has to rise from 1 to 2, and the new answer,
  // no, must count.
  PyFtpServer other(ShowingCertificate(certs.otherSelfSignedCert));
  test::PointAt(*ftp, other);
  ftp->SetOnConfirmCert([&](const TCerticateInfo& info) {
    asked.push_back(info);
    return false;
  });
  EXPECT_THROW(ftp->Connect(), FtpCertificateRefused);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked.back().Fingerprint, certs.sha256FingerprintOtherSelfSigned);
  EXPECT_EQ(CountPrefix(other.Commands(), "USER"), 0);
}

TEST(ExtFtpConnect, FingerprintCheckNeverPassesAPlainConnection) {
  PyFtpServer server;
  std::unique_ptr<TExtFtp> ftp = MakeTlsClient();
  test::PointAt(*ftp, server);
  ftp->SetSecureTransfer(1);  // the server offers no TLS
  ftp->SetVerifyPeerMode(2);
  // A connection without TLS has no certificate. The empty expected fingerprint must not be taken
  // as equal to the missing one.
  ftp->SetPeerFingerprint("");
  EXPECT_FALSE(ftp->DoConnect(1, true));
}

TEST(ExtFtpConnect, KeyPasswordComesFromTheCallbackOrTheConstructor) {
  const test::TestCerts& c = test::GetTestCerts();
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  o.clientCaFile = c.caCert;  // the server insists on our client certificate
  PyFtpServer server(o);
  for (bool viaCallback : {false, true}) {
    // The file names are relative to the folder in the first argument. The key is encrypted, so
    // the wrong password of the second round makes the connection depend on the callback.
    TExtFtp ftp(DirName(c.caCert), BaseName(c.caCert), BaseName(c.clientCert),
                BaseName(c.clientKeyEncrypted), viaCallback ? "wrong" : c.clientKeyPassword);
    int asked = 0;
    if (viaCallback) {
      // The callback hands the password back through its reference parameter.
      ftp.SetOnSSLPassword([&](std::string& password) {
        ++asked;
        password = c.clientKeyPassword;
      });
    }
    test::PointAt(ftp, server);
    ftp.SetSecureTransfer(2);
    EXPECT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
    // At least one question is expected with a callback. How often the TLS library asks is left
    // open.
    EXPECT_EQ(asked > 0, viaCallback);
  }
}

TEST(ExtFtpConnect, SetParamsAppliesTheConnectionRecord) {
  test::TempDir dir;
  TExtFtp ftp;
  ftp.SetLogname(dir.Path("params.log"));
  TFtpParams p;
  p.Host = "ftp.example.org";
  // 65536 + 2121 is 67657, and its low 16 bits are 2121 again, the port expected below.
  p.Port = 65536 + 2121;  // only the low 16 bits count
  p.Username = "someone";
  p.Password = "not applied";
  p.Directory = "/not/applied";
  p.Passive = false;
  p.UseHost = false;
  p.ForceUtf8 = true;
  p.UseOpts = true;
  p.UseExts = true;
  p.KeepAlive = 2;
  p.UseIPv6 = true;
  p.CertVerify = 2;
  p.Fingerprint = "aa:bb";
  p.WriteLog = true;
  p.CaseMode = tcUpper;
  p.Quotes = true;
  p.InvalidChars = ":*";
  p.TimeOffset = -30;
  p.UseTimeOffset = true;
  p.ConnTimeout = 1234;
  p.ResponseTimeOut = 5678;
  p.SecureMode = 1;
  // Set to a value other than zero beforehand, so that the reset to 0 by SetParams can be seen.
  ftp.TransferTimeout = 99;
  ftp.SetParams(p);
  EXPECT_EQ(ftp.Host, "ftp.example.org");
  EXPECT_EQ(ftp.Port, 2121);
  EXPECT_EQ(ftp.Username, "someone");
  // The password in the record is not taken over; whoever uses SetParams has to set it separately.
  EXPECT_EQ(ftp.Password, "");
  EXPECT_FALSE(ftp.Passive);
  EXPECT_FALSE(ftp.UseHOST);
  EXPECT_TRUE(ftp.ForceUtf8());
  EXPECT_TRUE(ftp.UseOpts());
  EXPECT_TRUE(ftp.UseExts());
  // One flag of the record reaches two places, the client's own setting and the IP version used
  // for connecting.
  EXPECT_TRUE(ftp.UseIPv6());
  EXPECT_EQ(ftp.IPVersion, FtpIpVersion::IPv6);
  EXPECT_EQ(ftp.VerifyPeerMode(), 2);
  EXPECT_EQ(ftp.PeerFingerprint(), "aa:bb");
  EXPECT_EQ(ftp.CaseMode(), tcUpper);
  EXPECT_TRUE(ftp.UseQuotes());
  EXPECT_EQ(ftp.ReplaceChars(), ":*");
  EXPECT_EQ(ftp.TimeOffset(), -30);
  EXPECT_EQ(ftp.ConnectTimeout, 1234);
  // The response timeout goes into both the read and the listen timeout.
  EXPECT_EQ(ftp.ReadTimeout, 5678);
  EXPECT_EQ(ftp.ListenTimeout, 5678);
  EXPECT_EQ(ftp.TransferTimeout, 0);
  EXPECT_EQ(ftp.SecureTransfer(), 1);
  EXPECT_EQ(ftp.UseTLS, utNoTLSSupport);                  // no certificate files
  EXPECT_TRUE(test::PathExists(dir.Path("params.log")));  // the log was opened
  p.WriteLog = false;
  ftp.SetParams(p);
  EXPECT_NO_THROW(ftp.SetLogname(dir.Path("other.log")));  // closed again
}

// The client first asks with "OPTS UTF8 ON" and tries "OPTS UTF-8 NLST" only when that is refused.
// With ForceUtf8 on, it uses UTF-8 after either answer.
TEST(ExtFtpConnect, EncodingSwitchesWithOpts) {
  const struct {
    bool serverAccepts;
    std::vector<std::string> sent;
  } cases[] = {
      {true, {"OPTS UTF8 ON"}},
      {false, {"OPTS UTF8 ON", "OPTS UTF-8 NLST"}},
  };
  for (const auto& c : cases) {
    PyFtpOptions o;
    o.acceptOptsUtf8 = c.serverAccepts;
    PyFtpServer server(o);
    TExtFtp ftp;
    test::PointAt(ftp, server);
    ftp.SetForceUtf8(true);
    ftp.SetUseOpts(true);
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
    std::vector<std::string> opts;
    for (const std::string& cmd : server.Commands()) {
      if (cmd.rfind("OPTS", 0) == 0) opts.push_back(cmd);
    }
    EXPECT_EQ(opts, c.sent);
    EXPECT_EQ(ftp.Encoding(), feUtf8);
    EXPECT_EQ(ftp.ControlEncoding, FtpControlEncoding::Utf8);

    std::size_t before = server.Commands().size();
    ftp.SetEncoding(feUtf8);  // unchanged: nothing sent
    EXPECT_EQ(server.Commands().size(), before);
    // Going back to 8 bit is also told to the server as long as UseOpts is on.
    ftp.SetEncoding(fe8Bit);
    EXPECT_EQ(server.Commands().back(), "OPTS UTF8 OFF");
    EXPECT_EQ(ftp.Encoding(), fe8Bit);
    ftp.SetUseOpts(false);
    // With UseOpts off the change stays local: the control encoding switches, and the last command
    // on the server is still the earlier one.
    ftp.SetEncoding(feASCII);
    EXPECT_EQ(server.Commands().back(), "OPTS UTF8 OFF");  // nothing new
    EXPECT_EQ(ftp.ControlEncoding, FtpControlEncoding::Ascii);
  }
}

TEST(ExtFtpConnect, RefusedUtf8SwitchDoesNotFailTheConnection) {
  PyFtpServer server;  // lists UTF8 but refuses "OPTS UTF8 ON"
  TExtFtp ftp;
  test::PointAt(ftp, server);
  ftp.SetUseOpts(true);
  EXPECT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
  // Proves that the switch was really sent and refused; without it, a client that never tried
  // would pass as well.
  EXPECT_TRUE(test::Contains(server.Commands(), "OPTS UTF8 ON"));
  EXPECT_TRUE(ftp.Connected());
}

TEST(ExtFtpConnect, ConnectsOverIpv6) {
  PyFtpOptions o;
  o.ipv6 = true;
  PyFtpServer server(o);
  TExtFtp ftp;
  test::PointAt(ftp, server);
  ftp.SetUseIPv6(true);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
  // The address stands in brackets because its own colons could not be told from the one before
  // the port.
  EXPECT_EQ(ftp.ServerName(), "ftp://[::1]:" + std::to_string(server.Port()));
  EXPECT_TRUE(UploadWorks(ftp, server.Root(), "six.txt"));
}

// ---- recovery ----

class ExtFtpRecoveryTest : public ::testing::Test {
 protected:
  // Brings the client into "/work" on a new server, so that a reconnect landing in the login
  // directory "/" can be noticed. A failed ASSERT leaves only this method, and the calling test
  // goes on.
  void Start(PyFtpOptions o) {
    server = std::make_unique<PyFtpServer>(o);
    test::PointAt(ftp, *server);
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
    ASSERT_TRUE(ftp.ForceDir("work")) << ftp.IndyError();
    ASSERT_EQ(ftp.CurrentDir(), "/work");
  }
  // Path of a file on the server's disk, which lets tests prepare and check files without sending
  // FTP commands that could trigger a drop.
  std::string Disk(const std::string& relative) const { return server->Root() + "/" + relative; }
  // Declared before the client and therefore destroyed after it, so the client is closed while its
  // server still exists.
  std::unique_ptr<PyFtpServer> server;
  TExtFtp ftp;
};

TEST_F(ExtFtpRecoveryTest, ListingRepeatsInTheSameDirectoryAfterADrop) {
  PyFtpOptions o;
  // The server cuts the connection when this command arrives, by default a single time, so the
  // repeated listing gets through on the second connection.
  o.dropOnCommand = "MLSD";
  Start(o);
  // One file lies in "/work", the other in the login directory. Which of them the listing contains
  // shows where it was repeated.
  test::WriteAt(Disk("work/there.txt"), "x");
  test::WriteAt(Disk("elsewhere.txt"), "y");
  ASSERT_TRUE(ftp.GetFileList()) << ftp.IndyError();
  EXPECT_EQ(server->Connections(), 2);
  EXPECT_TRUE(ftp.FtpFileExists("there.txt"));
  EXPECT_FALSE(ftp.FtpFileExists("elsewhere.txt"));
  EXPECT_EQ(ftp.CurrentDir(), "/work");
  // And the work goes on there.
  EXPECT_TRUE(UploadWorks(ftp, server->Root() + "/work", "next.txt"));
}

TEST_F(ExtFtpRecoveryTest, CommandsAreRepeatedAfterADrop) {
  // How many commands it takes to get into "work": the command after them is
  // the first one of the operation under test.
  Start({});
  // Counted before Disconnect, so a command sent on closing is not included. The cases without a
  // named command use this number to place the drop right after the set-up.
  const int setupCommands = static_cast<int>(server->Commands().size());
  ftp.Disconnect();

  const struct {
    const char* dropOn;  // nullptr: drop the first command after the set-up
    // Runs the operation and answers whether the client reports success; onDisk then checks the
    // effect on the server's side, or returns true where the operation changes no file.
    std::function<bool(TExtFtp&)> run;
    std::function<bool(const std::string& root)> onDisk;
  } cases[] = {
      {"DELE", [](TExtFtp& f) { return f.DeleteFile("del.txt", true); },
       [](const std::string& r) { return !test::PathExists(r + "/work/del.txt"); }},
      {"RNFR", [](TExtFtp& f) { return f.RenameFile("del.txt", "moved.txt", true); },
       [](const std::string& r) {
         return test::PathExists(r + "/work/moved.txt") && !test::PathExists(r + "/work/del.txt");
       }},
      {"STOR",
       [](TExtFtp& f) {
         // The file must hold exactly "stored", so the repeated upload has to send the whole
         // stream, whatever the lost attempt already took from it.
         std::istringstream data("stored");
         return f.Flush(data, "stored.txt", false) == 0;
       },
       [](const std::string& r) { return test::ReadFile(r + "/work/stored.txt") == "stored"; }},
      {nullptr, [](TExtFtp& f) { return f.ChangeToDir("sub") && f.CurrentDir() == "/work/sub"; },
       [](const std::string&) { return true; }},
      {nullptr, [](TExtFtp& f) { return f.GetCurrentDir() == "/work"; },
       [](const std::string&) { return true; }},
      {nullptr, [](TExtFtp& f) { return f.FtpFileExists("del.txt"); },
       [](const std::string&) { return true; }},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropOn ? c.dropOn : "case " + std::to_string(index));
    ++index;
    PyFtpOptions o;
    if (c.dropOn) {
      o.dropOnCommand = c.dropOn;
    } else {
      o.dropAfterCommands = setupCommands;
    }
    Start(o);
    // The files are made after Start, because each round has a new server and the folder "work" is
    // created there.
    test::WriteAt(Disk("work/del.txt"), "d");
    test::MakeDirs(Disk("work/sub"));
    ASSERT_EQ(server->Connections(), 1);  // the drop comes with the operation below
    EXPECT_TRUE(c.run(ftp)) << ftp.IndyError();
    EXPECT_TRUE(c.onDisk(server->Root()));
    // One lost connection and one reconnect. A third would mean that the repeat itself failed.
    EXPECT_EQ(server->Connections(), 2);
    // Ends the session before the next Start replaces the server.
    ftp.Disconnect();
  }
}

TEST_F(ExtFtpRecoveryTest, WorkNeverGoesOnInAnotherDirectoryThanTheLostOne) {
  // The directory vanishes while the connection is lost: the reconnect lands
  // in the login directory, and the operation must not run there.
  const struct {
    const char* dropOn;
    std::function<bool(TExtFtp&)> run;
  } cases[] = {
      {"DELE", [](TExtFtp& f) { return f.DeleteFile("same.txt", true); }},
      {"STOR",
       [](TExtFtp& f) {
         std::istringstream data("new");
         return f.Flush(data, "same.txt", false) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropOn);
    PyFtpOptions o;
    o.dropOnCommand = c.dropOn;
    Start(o);
    // The bait: a file of the same name in the login directory. An operation that went on there
    // after the reconnect would delete or overwrite it.
    test::WriteAt(Disk("same.txt"), "login directory");
    test::MakeDirs(Disk("work/sub"));
    ASSERT_TRUE(ftp.ChangeToDir("sub")) << ftp.IndyError();
    // Removed behind the client's back after it has entered the folder, so the reconnect cannot
    // return to it.
    std::filesystem::remove_all(Disk("work/sub"));
    ftp.IndyError();
    EXPECT_FALSE(c.run(ftp));
    EXPECT_EQ(test::ReadFile(Disk("same.txt")), "login directory");
    // The client does reconnect once, but finding the folder gone ends the operation instead of
    // starting further rounds.
    EXPECT_EQ(server->Connections(), 2);
    ftp.Disconnect();
  }
}

TEST_F(ExtFtpRecoveryTest, AServerThatAlwaysDropsEndsAfterTheBound) {
  PyFtpOptions o;
  o.dropOnCommand = "MLSD";
  // Zero means that each MLSD is cut off. Every reconnect works and the repeated command then
  // fails, so nothing but the bound on the rounds can end this.
  o.dropTimes = 0;
  Start(o);
  test::TempDir dir;
  ftp.SetLogname(dir.Path("ftp.log"));
  ftp.SetWriteLogFile(true);
  ftp.IndyError();
  EXPECT_FALSE(ftp.GetFileList());
  // The first connection plus one for each permitted round.
  EXPECT_EQ(server->Connections(), 1 + TExtFtp::kMaxReconnectRounds);
  std::string error = ftp.IndyError();
  EXPECT_EQ(error.rfind("Reported error: ", 0), 0u) << error;
  ftp.SetWriteLogFile(false);
  std::string log = test::ReadFile(dir.Path("ftp.log"));
  int reconnects = 0;
  // Counts the reconnect lines by searching on from one character after the last hit. The number
  // must agree with the connections the server saw.
  for (std::size_t pos = 0;
       (pos = log.find("*** Trying to reconnect - ", pos)) != std::string::npos; ++pos) {
    ++reconnects;
  }
  EXPECT_EQ(reconnects, TExtFtp::kMaxReconnectRounds);
  // The log was on during the repeated logins and must not reveal the password.
  EXPECT_EQ(log.find("PASS secret"), std::string::npos);
}

TEST_F(ExtFtpRecoveryTest, AFailedReconnectEndsTheOperationWithTheFirstError) {
  PyFtpOptions o;
  o.dropOnCommand = "DELE";
  Start(o);
  test::WriteAt(Disk("work/del.txt"), "d");
  // Changed while the session is still open: it does not disturb the current connection, but the
  // reconnect after the drop goes to this port and is refused.
  ftp.Port = static_cast<std::uint16_t>(test::FindFreePort());  // nobody listens now
  ftp.IndyError();
  EXPECT_FALSE(ftp.DeleteFile("del.txt", true));
  std::string error = ftp.IndyError();
  // The user should learn why the operation broke off. The refused reconnect is only a consequence
  // and must not replace the first error.
  EXPECT_EQ(error.find("refused"), std::string::npos) << error;
  EXPECT_EQ(error.rfind("Reported error: ", 0), 0u) << error;
  // The connection was cut before the server carried out the command, so the reported failure
  // agrees with the disk.
  EXPECT_TRUE(test::PathExists(Disk("work/del.txt")));
}

}  // namespace
}  // namespace tessary
