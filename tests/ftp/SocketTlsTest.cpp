// The socket layer alone against an in-process OpenSSL server on loopback:
// data connections resume the control connection's session, one after the
// other, under TLS 1.2 and 1.3, whether the server ends them with
// close_notify or with a plain close; their first ClientHello carries the
// key share the server wants; an upload's end reaches a server that waits
// for the end of the stream.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/obj_mac.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ftp/FtpErrors.h"
#include "ftp/FtpTls.h"
#include "ftp/Socket.h"
#include "support/TestCerts.h"

namespace tessary {
namespace {

// Accepts one control connection and then `dataConnections` data
// connections, each with its own TLS handshake, and notes which of them
// resumed a session. Every data connection carries its number; the odd ones
// end without close_notify. With `receive` the data connections are uploads
// instead: the server reads up to the client's close_notify, then waits for
// the end of the TCP stream before it answers anything (as vsftpd does).
class InProcessTlsServer {
 public:
  // groups: the key exchange groups the server takes, e.g. "P-256" (empty:
  // the library's).
  InProcessTlsServer(int version, bool statefulTickets, int dataConnections,
                     const char* groups = "", bool receive = false)
      : dataConnections_(dataConnections), receive_(receive) {
    const test::TestCerts& certs = test::GetTestCerts();
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx_, version);
    SSL_CTX_set_max_proto_version(ctx_, version);
    SSL_CTX_use_certificate_chain_file(ctx_, certs.serverCert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, certs.serverKey.c_str(), SSL_FILETYPE_PEM);
    static const unsigned char kContext[] = "tessary-test";
    SSL_CTX_set_session_id_context(ctx_, kContext, sizeof kContext - 1);
    if (statefulTickets) SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
    if (*groups != '\0') SSL_CTX_set1_groups_list(ctx_, groups);
    SSL_CTX_set_msg_callback(ctx_, &InProcessTlsServer::CountHellos);
    SSL_CTX_set_msg_callback_arg(ctx_, this);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~InProcessTlsServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  int Port() const { return port_; }
  // After the server is done: one entry per data connection.
  std::vector<bool> Reused() {
    Join();
    return reused_;
  }
  // After the server is done: the ClientHellos of each data connection (two
  // after a HelloRetryRequest).
  std::vector<int> Hellos() {
    Join();
    return hellos_;
  }
  // After the server is done, with `receive`: what each upload brought, and
  // whether the end of its TCP stream came before the server answered.
  std::vector<std::string> Received() {
    Join();
    return received_;
  }
  std::vector<bool> EndedBeforeAnswer() {
    Join();
    return endedBeforeAnswer_;
  }

 private:
  void Join() {
    thread_.join();
    thread_ = std::thread([] {});
  }
  static void CountHellos(int written, int, int type, const void* message, std::size_t length,
                          SSL*, void* self) {
    if (!written && type == SSL3_RT_HANDSHAKE && length > 0 &&
        *static_cast<const unsigned char*>(message) == SSL3_MT_CLIENT_HELLO) {
      ++static_cast<InProcessTlsServer*>(self)->hellosSeen_;
    }
  }
  SSL* AcceptTls() {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return nullptr;
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ::close(fd);
      return nullptr;
    }
    return ssl;
  }
  static void End(SSL* ssl, bool closeNotify) {
    int fd = SSL_get_fd(ssl);
    // Quiet: the connection counts as closed properly (the session stays
    // resumable), but no close_notify is sent.
    if (!closeNotify) SSL_set_quiet_shutdown(ssl, 1);
    SSL_shutdown(ssl);
    ::shutdown(fd, SHUT_WR);
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
    SSL_free(ssl);
    ::close(fd);
  }
  void Receive(SSL* data) {
    std::string got;
    char buffer[4096];
    int n;
    while ((n = SSL_read(data, buffer, sizeof buffer)) > 0) got.append(buffer, n);
    received_.push_back(got);
    // Bounded by the receive time-out of AcceptTls.
    const int fd = SSL_get_fd(data);
    char c;
    endedBeforeAnswer_.push_back(::recv(fd, &c, 1, 0) == 0);
    SSL_shutdown(data);
    SSL_free(data);
    ::close(fd);
  }
  void Serve() {
    SSL* control = AcceptTls();
    if (!control) return;
    SSL_write(control, "ready\n", 6);  // carries the TLS 1.3 tickets along
    for (int i = 0; i < dataConnections_; ++i) {
      hellosSeen_ = 0;
      SSL* data = AcceptTls();
      hellos_.push_back(hellosSeen_);
      if (!data) {
        reused_.push_back(false);
        continue;
      }
      reused_.push_back(SSL_session_reused(data) == 1);
      if (receive_) {
        Receive(data);
        continue;
      }
      const std::string payload = "data " + std::to_string(i);
      SSL_write(data, payload.data(), static_cast<int>(payload.size()));
      End(data, i % 2 == 0);
    }
    End(control, true);
  }

  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  int dataConnections_;
  bool receive_;
  std::vector<bool> reused_;
  std::vector<std::string> received_;
  std::vector<bool> endedBeforeAnswer_;
  std::vector<int> hellos_;
  int hellosSeen_ = 0;  // the server thread's own
  std::thread thread_;
};

// The control connection: TLS from the start, and the server's first line
// read, which carries the TLS 1.3 tickets along.
void OpenControl(Socket& control, const InProcessTlsServer& server, TlsContext& context) {
  control.Connect("127.0.0.1", static_cast<std::uint16_t>(server.Port()), AF_INET, 5000);
  control.SetTimeouts(5000, 5000);
  control.StartTls(context, "127.0.0.1", nullptr);
  char line[6];
  ASSERT_EQ(control.Read(line, sizeof line), 6u);
}

void OpenData(Socket& data, const InProcessTlsServer& server, TlsContext& context,
              const Socket& control) {
  TlsSessionPtr session = control.Session();
  ASSERT_TRUE(session);
  data.Connect("127.0.0.1", static_cast<std::uint16_t>(server.Port()), AF_INET, 5000);
  data.SetTimeouts(5000, 5000);
  data.StartTls(context, "127.0.0.1", session.get(), true);
}

FtpTlsSettings TestTlsSettings() {
  FtpTlsSettings settings;
  settings.RootCertFile = test::GetTestCerts().caCert;
  return settings;
}

std::string ReadAll(Socket& s) {
  std::string all;
  char buffer[256];
  while (std::size_t n = s.Read(buffer, sizeof buffer)) all.append(buffer, n);
  return all;
}

struct SocketTlsCase {
  const char* name;
  int version;
  bool statefulTickets;
};

class SocketTlsTest : public ::testing::TestWithParam<SocketTlsCase> {};

TEST_P(SocketTlsTest, FiveDataConnectionsEachResumeTheControlSession) {
  constexpr int kData = 5;
  InProcessTlsServer server(GetParam().version, GetParam().statefulTickets, kData);
  TlsContext context(TestTlsSettings());
  Socket control;
  OpenControl(control, server, context);

  for (int i = 0; i < kData; ++i) {
    SCOPED_TRACE(i);
    Socket data;
    OpenData(data, server, context, control);
    EXPECT_TRUE(data.SessionReused()) << i;
    // A plain close after the data (odd i) ends the data like close_notify.
    EXPECT_EQ(ReadAll(data), "data " + std::to_string(i)) << i;
    data.Close();
  }
  EXPECT_EQ(ReadAll(control), "");
  control.Close();
  EXPECT_EQ(server.Reused(), std::vector<bool>(kData, true));
}

INSTANTIATE_TEST_SUITE_P(Versions, SocketTlsTest,
                         ::testing::Values(SocketTlsCase{"Tls12", TLS1_2_VERSION, false},
                                           SocketTlsCase{"Tls13", TLS1_3_VERSION, false},
                                           SocketTlsCase{"Tls12SessionIds", TLS1_2_VERSION, true},
                                           SocketTlsCase{"Tls13Stateful", TLS1_3_VERSION, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the allowance for data connections, a plain end of a TLS stream
// is a lost connection, not the end of the data.
TEST(SocketTls, PlainEndOfAControlStreamIsALostConnection) {
  InProcessTlsServer server(TLS1_3_VERSION, false, 2);
  TlsContext context(TestTlsSettings());
  Socket control;
  OpenControl(control, server, context);
  Socket first;  // ends with close_notify
  first.Connect("127.0.0.1", static_cast<std::uint16_t>(server.Port()), AF_INET, 5000);
  first.SetTimeouts(5000, 5000);
  first.StartTls(context, "127.0.0.1", control.Session().get(), false);
  EXPECT_EQ(ReadAll(first), "data 0");
  first.Close();
  Socket second;  // ends with a plain close
  second.Connect("127.0.0.1", static_cast<std::uint16_t>(server.Port()), AF_INET, 5000);
  second.SetTimeouts(5000, 5000);
  second.StartTls(context, "127.0.0.1", control.Session().get(), false);
  EXPECT_THROW(ReadAll(second), FtpConnectionClosed);
  second.Close();
  control.Close();
}

// A server that takes only P-256 (as vsftpd) answers a ClientHello with
// another key share by asking for one in a HelloRetryRequest: a round trip
// more per data connection. Offering the control connection's group first
// leaves it out; the case without shows that the count sees the retry.
TEST(SocketTls, DataConnectionsOfferTheKeyShareOfTheControlConnection) {
  struct Case {
    bool offerControlGroup;
    int hellos;
  };
  for (const Case& tc : {Case{false, 2}, Case{true, 1}}) {
    SCOPED_TRACE(tc.offerControlGroup);
    constexpr int kData = 3;
    InProcessTlsServer server(TLS1_3_VERSION, false, kData, "P-256");
    TlsContext context(TestTlsSettings());
    Socket control;
    OpenControl(control, server, context);
    EXPECT_EQ(control.KeyExchangeGroup(), NID_X9_62_prime256v1);
    for (int i = 0; i < kData; ++i) {
      Socket data;
      if (tc.offerControlGroup) data.SetKeyShareGroup(control.KeyExchangeGroup());
      OpenData(data, server, context, control);
      EXPECT_TRUE(data.SessionReused()) << i;
      EXPECT_EQ(data.KeyExchangeGroup(), NID_X9_62_prime256v1) << i;
      EXPECT_EQ(ReadAll(data), "data " + std::to_string(i)) << i;
    }
    control.Close();
    EXPECT_EQ(server.Hellos(), std::vector<int>(kData, tc.hellos));
    EXPECT_EQ(server.Reused(), std::vector<bool>(kData, true));
  }
}

// The end of an upload: close_notify and the end of the TCP stream go out
// together, so that a server that answers only once the stream ended does
// not wait for the client to read its answer first. The client's wait for
// that answer (20 s) is longer than the server's for the end (10 s): were
// the end held back, the server would give up waiting and say so.
TEST(SocketTls, UploadEndsWithCloseNotifyAndTheEndOfTheStream) {
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    InProcessTlsServer server(version, false, 1, "", true);
    TlsContext context(TestTlsSettings());
    Socket control;
    OpenControl(control, server, context);
    Socket data;
    OpenData(data, server, context, control);
    const std::string payload(100000, 'u');
    data.WriteAll(payload.data(), payload.size());
    data.ShutdownTls(20000);
    data.Close();
    control.Close();
    EXPECT_EQ(server.Received(), std::vector<std::string>{payload});
    EXPECT_EQ(server.EndedBeforeAnswer(), std::vector<bool>{true});
  }
}

}  // namespace
}  // namespace tessary
