#include "support/FtpServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "support/TestCerts.h"

namespace tessary::test {

namespace {

using namespace std::chrono_literals;

const char* kPython = "/usr/bin/python3";

std::string PercentEncode(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

std::string MakeUrl(const std::string& user, const std::string& password, const std::string& host,
                    int port) {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "ftp://" + PercentEncode(user) + ":" + PercentEncode(password) + "@" + h + ":" +
         std::to_string(port) + "/";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Waits for the server's first output line "LISTENING <port>".
int WaitForPort(BackgroundProcess& p, const std::string& what) {
  if (p.WaitForOutput("\n", 20s)) {
    std::string out = p.Stdout();
    const std::string tag = "LISTENING ";
    if (out.rfind(tag, 0) == 0) {
      int port = std::atoi(out.c_str() + tag.size());
      if (port > 0) return port;
    }
  }
  ProcessResult r = p.Stop();
  throw std::runtime_error(what + " did not start: " + r.Describe());
}

}  // namespace

PyFtpServer::PyFtpServer(PyFtpOptions options) : options_(std::move(options)) {
  root_ = options_.root.empty() ? work_.MakeDir("root") : options_.root;
  host_ = options_.ipv6 ? "::1" : "127.0.0.1";
  commandLog_ = work_.Write("commands.log", "");

  ProcessOptions p;
  p.env["PYTHONDONTWRITEBYTECODE"] = "1";
  p.env["PYTHONUNBUFFERED"] = "1";
  auto& a = p.args;
  a = {std::string(TESSARY_FIXTURES_DIR) + "/ftpserver.py",
       "--root",
       root_,
       "--user",
       options_.user,
       "--password",
       options_.password,
       "--host",
       host_,
       "--command-log",
       commandLog_};
  if (options_.tls != PyFtpOptions::Tls::None) {
    const TestCerts& certs = GetTestCerts();
    a.insert(a.end(),
             {"--tls", options_.tls == PyFtpOptions::Tls::Explicit ? "explicit" : "implicit",
              "--cert", options_.certFile.empty() ? certs.serverCert : options_.certFile, "--key",
              options_.keyFile.empty() ? certs.serverKey : options_.keyFile});
    if (options_.tlsRequired) a.push_back("--tls-required");
    if (!options_.clientCaFile.empty()) a.insert(a.end(), {"--client-ca", options_.clientCaFile});
    if (!options_.tlsMin.empty()) a.insert(a.end(), {"--tls-min", options_.tlsMin});
    if (!options_.tlsMax.empty()) a.insert(a.end(), {"--tls-max", options_.tlsMax});
  }
  if (!options_.mlsd) a.push_back("--no-mlsd");
  if (!options_.mfmt) a.push_back("--no-mfmt");
  for (const auto& cmd : options_.disabled) a.insert(a.end(), {"--disable", cmd});
  if (options_.acceptOptsUtf8) a.push_back("--opts-utf8");
  if (options_.closeDataAfterBytes >= 0)
    a.insert(a.end(), {"--close-data-after", std::to_string(options_.closeDataAfterBytes),
                       "--close-data-times", std::to_string(options_.closeDataTimes)});
  if (options_.storReply)
    a.insert(a.end(), {"--stor-reply", std::to_string(options_.storReply), "--stor-reply-times",
                       std::to_string(options_.storReplyTimes)});
  if (options_.dropAfterCommands >= 0)
    a.insert(a.end(), {"--drop-after", std::to_string(options_.dropAfterCommands)});
  if (!options_.dropOnCommand.empty()) a.insert(a.end(), {"--drop-on", options_.dropOnCommand});
  if (options_.dropAfterCommands >= 0 || !options_.dropOnCommand.empty())
    a.insert(a.end(), {"--drop-times", std::to_string(options_.dropTimes)});
  if (!options_.pasvAddress.empty()) a.insert(a.end(), {"--pasv-address", options_.pasvAddress});
  if (options_.verbose) a.push_back("--verbose");

  process_ = std::make_unique<BackgroundProcess>(kPython, p);
  port_ = WaitForPort(*process_, "pyftpdlib server");
}

PyFtpServer::~PyFtpServer() {
  if (process_) process_->Stop();
}

std::string PyFtpServer::Url() const {
  return MakeUrl(options_.user, options_.password, host_, port_);
}

std::vector<std::string> PyFtpServer::Commands() const {
  std::vector<std::string> commands;
  for (auto& line : SplitLines(ReadFile(commandLog_)))
    if (line != "#CONNECT") commands.push_back(line);
  return commands;
}

int PyFtpServer::Connections() const {
  int n = 0;
  for (auto& line : SplitLines(ReadFile(commandLog_)))
    if (line == "#CONNECT") ++n;
  return n;
}

std::string PyFtpServer::Output() const {
  return process_ ? process_->Stdout() + process_->Stderr() : std::string();
}

int FindFreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace tessary::test
