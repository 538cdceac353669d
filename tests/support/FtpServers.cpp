/*
 * Starts FTP servers as child processes on the loopback address and reads back what they logged.
 * The constructors prepare folders and settings and return once the server accepts connections or
 * has printed its port, so Url() is usable at once. The vsftpd, ProFTPD and pure-ftpd classes pick
 * a free port first and start again if it was taken meanwhile, while the Python server reports its
 * own. Commands() reads the log afresh on every call. Destructors stop the process before its
 * folders go. SilentServer is the exception: it has no process, just a listening socket.
 */
#include "support/FtpServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/TestCerts.h"

namespace tessary::test {

namespace {

using namespace std::chrono_literals;

const char* kPython = "/usr/bin/python3";

// Works byte by byte, so a UTF-8 character becomes several escapes. Letters, digits and "-._~"
// stay as they are: "a b@c" gives "a%20b%40c". Without this, a "@", ":" or "/" in a password would
// be read as a part of the URL's structure.
std::string PercentEncode(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  // The unsigned type matters: a negative char would be invalid for isalnum and would give a
  // negative index in the shift below.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      // High half first: "@" is 0x40, so hex[4] and hex[0] give "%40".
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

std::string MakeUrl(const std::string& user, const std::string& password, const std::string& host,
                    int port) {
  // A colon marks an IPv6 address, which needs brackets so that its colons are not mistaken for
  // the one before the port: "::1" with port 2121 becomes "[::1]:2121".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "ftp://" + PercentEncode(user) + ":" + PercentEncode(password) + "@" + h + ":" +
         std::to_string(port) + "/";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // A newline at the very end adds no empty line, but blank lines in the middle are kept.
  while (std::getline(in, line)) {
    // getline removes only the "\n", so the "\r" of a CRLF ending is taken off here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Waits for the server's first output line "LISTENING <port>".
int WaitForPort(BackgroundProcess& p, const std::string& what) {
  // Waiting for the newline ensures that the number is complete: reading earlier could see
  // "LISTENING 21" of "LISTENING 2121".
  if (p.WaitForOutput("\n", 20s)) {
    std::string out = p.Stdout();
    const std::string tag = "LISTENING ";
    // rfind with position 0 tests for a prefix, so output that begins with anything else, such as
    // an error message, counts as a failed start.
    if (out.rfind(tag, 0) == 0) {
      // atoi stops at the line end and gives 0 when no number follows, which falls through to the
      // error below.
      int port = std::atoi(out.c_str() + tag.size());
      if (port > 0) return port;
    }
  }
  // All failures end here: timeout, wrong first line, bad port. Stopping the process leaves no
  // server behind and yields its output for the message.
  ProcessResult r = p.Stop();
  throw std::runtime_error(what + " did not start: " + r.Describe());
}

std::string VsftpdBinary() {
  return std::string(TESSARY_DEPS_DIR) + "/vsftpd/usr/sbin/vsftpd";
}

// WhyNoVsftpd() looks for a file of this name in /etc/pam.d and Start() puts the same name into
// the configuration, so the two cannot drift apart.
const char* kVsftpdPamService = "tessary-vsftpd-test";

// True once something accepts connections on 127.0.0.1:port (or [::1]:port).
bool Accepts(int port, bool ipv6 = false) {
  // Close-on-exec keeps the socket out of server processes started by other threads at the same
  // moment.
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok;
  if (ipv6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    addr.sin6_addr = in6addr_loopback;
    ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ::close(fd);
  // The connection is already closed here without a byte sent. A server may still log it, which is
  // why PureFtpdServer counts its probe.
  return ok;
}

// The processes of a process group (a server and what it forked), from /proc.
std::vector<pid_t> ProcessGroupMembers(pid_t group) {
  std::vector<pid_t> members;
  std::error_code ec;
  // With the error code, a /proc that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the purely numeric entries of /proc are processes; "self" or "meminfo" are passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (command) state ppid pgrp ...": the command may hold blanks and ")".
    std::string stat;
    try {
      stat = ReadFile(entry.path().string() + "/stat");
    } catch (const std::exception&) {
      continue;  // ended in between
    }
    // Parsing starts after the last ")": "12 (a) b) S 1 12" leaves " S 1 12", so state is S, ppid
    // 1 and pgrp 12. With no ")" at all, npos + 1 wraps to 0 and the whole text is parsed.
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::string state;
    long ppid = 0, pgrp = 0;
    // A line too short to hold all three fields fails the extraction, and the process is left out.
    if (rest >> state >> ppid >> pgrp && pgrp == group) members.push_back(std::stoi(name));
  }
  return members;
}

// Waits until a server just started accepts connections on the port; false
// when it ended first or took longer than 10 s.
bool WaitUntilAccepting(BackgroundProcess& server, int port, bool ipv6 = false) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Checking Running() as well ends the wait as soon as the server dies, for instance because its
  // port was taken, instead of using up the 10 seconds.
  while (server.Running() && std::chrono::steady_clock::now() < deadline) {
    if (Accepts(port, ipv6)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string ProftpdDir() {
  return std::string(TESSARY_DEPS_DIR) + "/proftpd";
}

std::string PureFtpdDir() {
  return std::string(TESSARY_DEPS_DIR) + "/pureftpd";
}

// A folder of its own below the test user's home, owned by that user.
std::string MakeUserFolder(const char* user) {
  // getpwnam returns a pointer to static storage that the next call may overwrite, so the entry is
  // used up within this function and not kept.
  const passwd* pw = ::getpwnam(user);
  if (!pw) throw std::runtime_error(std::string("no user ") + user);
  std::string tmpl = std::string(pw->pw_dir) + "/run-XXXXXX";
  // mkdtemp replaces the X's in place, so from here on tmpl holds the real path. It creates the
  // folder with mode 0700 for the calling user, hence the change of owner and mode that follows.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make " + tmpl);
  if (::chown(tmpl.c_str(), pw->pw_uid, pw->pw_gid) != 0 || ::chmod(tmpl.c_str(), 0755) != 0) {
    // The caller never learns the path when this throws, so the folder has to be removed here.
    RemoveTree(tmpl);
    throw std::runtime_error(std::string("cannot hand ") + tmpl + " to " + user);
  }
  return tmpl;
}

// "user:hash:uid:gid:" for the local test user with a SHA-512 crypt hash of
// the password: how the lines of ProFTPD's and pure-ftpd's password files
// begin.
std::string PasswdLineStart(const char* user, const char* password) {
  const passwd* pw = ::getpwnam(user);
  if (!pw) throw std::runtime_error(std::string("no user ") + user);
  ProcessOptions hashOptions;
  // "-6" selects SHA-512 crypt. openssl picks a random salt, so two calls with the same password
  // give different hashes.
  hashOptions.args = {"passwd", "-6", password};
  ProcessResult hash = RunProcess("/usr/bin/openssl", hashOptions);
  if (hash.exitCode != 0) throw std::runtime_error("openssl passwd failed: " + hash.Describe());
  // SplitLines drops the newline after the hash, which would otherwise cut the password line in
  // two. If openssl printed nothing, at(0) throws.
  return std::string(user) + ":" + SplitLines(hash.out).at(0) + ":" + std::to_string(pw->pw_uid) +
         ":" + std::to_string(pw->pw_gid) + ":";
}

// For servers without a setting for the highest TLS version: an OpenSSL
// configuration with it ("1.2"), for OPENSSL_CONF. Returns its path.
std::string WriteTlsMaxConfig(const TempDir& work, const std::string& tlsMax) {
  // Each setting names the next section: openssl_conf leads to [conf], ssl_conf to [ssl],
  // system_default to [sys], where the limit stands. "1.2" becomes "MaxProtocol = TLSv1.2". The
  // file lives in the work folder, so it must outlast the server process that reads it.
  return work.Write("openssl.cnf",
                    "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = sys\n"
                    "[sys]\nMaxProtocol = TLSv" +
                        tlsMax + "\n");
}

}  // namespace

// Turns the options into the script's command line, passing a flag only where an option asks for
// it. For options tested with ">= 0", zero is a real value and a negative number means off; those
// tested with "> 0" or for non-zero are off at 0.
PyFtpServer::PyFtpServer(PyFtpOptions options) : options_(std::move(options)) {
  root_ = options_.root.empty() ? work_.MakeDir("root") : options_.root;
  host_ = options_.ipv6 ? "::1" : "127.0.0.1";
  // The log is created empty beforehand so that Commands() and Connections() can read it even
  // before the first client connects.
  commandLog_ = work_.Write("commands.log", "");

  ProcessOptions p;
  p.env["PYTHONDONTWRITEBYTECODE"] = "1";
  // Python usually holds back output that goes to a pipe. The LISTENING line could then stay in
  // its buffer until WaitForPort() gives up.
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
  // The TLS details, from certificate to version limits, are passed on only inside this block;
  // with Tls::None they have no effect.
  if (options_.tls != PyFtpOptions::Tls::None) {
    const TestCerts& certs = GetTestCerts();
    // An empty certFile or keyFile falls back to the shared test certificate separately, so a test
    // that sets one of them has to set the matching other one too.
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
  for (const auto& reply : options_.replies) a.insert(a.end(), {"--reply", reply});
  if (options_.replySplitAt > 0)
    a.insert(a.end(), {"--reply-split", std::to_string(options_.replySplitAt)});
  // With closeDataAfterBytes at 0 the flag is still passed, as "--close-data-after 0"; -1 leaves
  // out both flags, and closeDataTimes is then ignored.
  if (options_.closeDataAfterBytes >= 0)
    a.insert(a.end(), {"--close-data-after", std::to_string(options_.closeDataAfterBytes),
                       "--close-data-times", std::to_string(options_.closeDataTimes)});
  if (options_.closeRetrAfterBytes >= 0)
    a.insert(a.end(), {"--close-retr-after", std::to_string(options_.closeRetrAfterBytes)});
  if (options_.listReply) a.insert(a.end(), {"--list-reply", std::to_string(options_.listReply)});
  // The reply code is the switch: at 0 neither flag is passed, whatever storReplyTimes says.
  if (options_.storReply)
    a.insert(a.end(), {"--stor-reply", std::to_string(options_.storReply), "--stor-reply-times",
                       std::to_string(options_.storReplyTimes)});
  if (options_.dropAfterCommands >= 0)
    a.insert(a.end(), {"--drop-after", std::to_string(options_.dropAfterCommands)});
  if (!options_.dropOnCommand.empty()) a.insert(a.end(), {"--drop-on", options_.dropOnCommand});
  // One count serves both triggers above, so it is passed once even when both are set and left out
  // when neither is.
  if (options_.dropAfterCommands >= 0 || !options_.dropOnCommand.empty())
    a.insert(a.end(), {"--drop-times", std::to_string(options_.dropTimes)});
  if (!options_.dropReply.empty()) a.insert(a.end(), {"--drop-reply", options_.dropReply});
  if (options_.maxConnectionsPerIp > 0)
    a.insert(a.end(), {"--max-per-ip", std::to_string(options_.maxConnectionsPerIp)});
  if (options_.noCloseNotify) a.push_back("--no-close-notify");
  // The delay is the switch for all three values: at 0, dripDataBytes and dripDataTimes are
  // ignored.
  if (options_.dripDataMs > 0)
    a.insert(a.end(), {"--drip-data", std::to_string(options_.dripDataMs), "--drip-bytes",
                       std::to_string(options_.dripDataBytes), "--drip-times",
                       std::to_string(options_.dripDataTimes)});
  if (options_.discardAhead) a.push_back("--discard-ahead");
  if (options_.localTimes) a.push_back("--local-times");
  if (options_.stallStorAfterBytes >= 0)
    a.insert(a.end(), {"--stall-stor-after", std::to_string(options_.stallStorAfterBytes),
                       "--stall-stor-times", std::to_string(options_.stallStorTimes)});
  // Here the count itself is the switch: 0 is still passed to the script, and only a negative
  // number leaves the flag out.
  if (options_.stallListTimes >= 0)
    a.insert(a.end(), {"--stall-list-times", std::to_string(options_.stallListTimes)});
  if (options_.refuseDataTls >= 0)
    a.insert(a.end(), {"--refuse-data-tls", std::to_string(options_.refuseDataTls)});
  if (!options_.pasvAddress.empty()) a.insert(a.end(), {"--pasv-address", options_.pasvAddress});
  if (options_.verbose) a.push_back("--verbose");

  process_ = std::make_unique<BackgroundProcess>(kPython, p);
  // If this throws, the destructor does not run, but WaitForPort() has already stopped the
  // process.
  port_ = WaitForPort(*process_, "pyftpdlib server");
}

PyFtpServer::~PyFtpServer() {
  // The members, among them the work folder with the command log, are destroyed only after this
  // body, so the server ends while its files still exist.
  if (process_) process_->Stop();
}

std::string PyFtpServer::Url() const {
  return MakeUrl(options_.user, options_.password, host_, port_);
}

// The log mixes commands with a "#CONNECT" line per connection. For "#CONNECT", "USER a",
// "#CONNECT" this returns just "USER a", and Connections() returns 2.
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

// ---------------------------------------------------------------------------

// Where every server is required (scripts/test as root, after
// scripts/setup), a server that cannot run is no reason to skip: the test
// goes on and fails with the reason when it starts the server.
static std::string SkipUnlessRequired(std::string why) {
  const char* required = std::getenv("TESSARY_REQUIRE_SERVERS");
  // An empty result means that the test runs. Any non-empty value of the variable counts as set,
  // even "0"; an empty one counts as unset.
  return required != nullptr && *required != '\0' ? std::string() : why;
}

std::string VsftpdServer::SkipReason() {
  return SkipUnlessRequired(WhyNoVsftpd());
}

// Returns the first obstacle found, or an empty string when vsftpd can run. Being root comes first
// because the server cannot be used without it, however complete the installation is.
std::string VsftpdServer::WhyNoVsftpd() {
  if (::geteuid() != 0) return "vsftpd needs root";
  if (::access(VsftpdBinary().c_str(), X_OK) != 0)
    return VsftpdBinary() + " is missing (run scripts/setup)";
  if (!::getpwnam(kUser)) return std::string("user ") + kUser + " is missing (run scripts/setup)";
  std::string pam = std::string("/etc/pam.d/") + kVsftpdPamService;
  if (::access(pam.c_str(), R_OK) != 0) return pam + " is missing (run scripts/setup)";
  return {};
}

VsftpdServer::VsftpdServer(VsftpdOptions options) : options_(std::move(options)) {
  // Asks WhyNoVsftpd() and not SkipReason(), which may hold the reason back. This is where a test
  // on a machine that requires all servers fails with it.
  std::string why = WhyNoVsftpd();
  if (!why.empty()) throw std::runtime_error("vsftpd cannot run: " + why);
  const passwd* pw = ::getpwnam(kUser);
  // The user's own folder for this server; vsftpd locks the session into it.
  std::string tmpl = std::string(pw->pw_dir) + "/run-XXXXXX";
  // Fills in the X's of tmpl, so the path is copied to root_ only afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make " + tmpl);
  root_ = tmpl;
  if (::chown(root_.c_str(), pw->pw_uid, pw->pw_gid) != 0 || ::chmod(root_.c_str(), 0755) != 0) {
    RemoveTree(root_);
    throw std::runtime_error("cannot hand " + root_ + " to " + kUser);
  }
  // vsftpd's unprivileged helper (user nobody) must be able to enter these.
  ::chmod(work_.Path().c_str(), 0755);
  work_.MakeDir("empty");
  logFile_ = work_.Write("vsftpd.log", "");
  try {
    Start();
  } catch (...) {
    // A constructor that throws gets no destructor call, and root_ lies in the user's home,
    // outside the work folder, so it must be removed here.
    RemoveTree(root_);
    throw;
  }
}

void VsftpdServer::Start() {
  // The pointer doubles as the TLS switch: null means that no TLS settings are written and no test
  // certificates are asked for.
  const TestCerts* certs = options_.tls != VsftpdOptions::Tls::None ? &GetTestCerts() : nullptr;
  // Retries happen for attempts 0, 1 and 2, so there are at most four starts. Each round writes
  // the configuration anew because the port is part of it.
  for (int attempt = 0;; ++attempt) {
    port_ = FindFreePort();
    // Several settings carry the rest of the class: background=NO keeps vsftpd as the child that
    // process_ watches and stops, log_ftp_protocol=YES produces the lines Commands() parses, and
    // allow_writeable_chroot=YES is needed because the session is locked into root_, which the
    // user may write to.
    std::vector<std::string> conf = {
        "listen=YES",
        "listen_ipv6=NO",
        "listen_address=127.0.0.1",
        "listen_port=" + std::to_string(port_),
        "background=NO",
        "seccomp_sandbox=NO",
        "isolate=NO",
        "isolate_network=NO",
        "anonymous_enable=NO",
        "local_enable=YES",
        "write_enable=YES",
        "local_umask=022",
        "mdtm_write=YES",
        "chroot_local_user=YES",
        "allow_writeable_chroot=YES",
        "local_root=" + root_,
        "secure_chroot_dir=" + work_.Path("empty"),
        std::string("pam_service_name=") + kVsftpdPamService,
        "tcp_wrappers=NO",
        "userlist_enable=NO",
        "pasv_enable=YES",
        "port_enable=YES",
        "connect_from_port_20=NO",
        "utf8_filesystem=YES",
        "use_localtime=NO",
        "xferlog_enable=YES",
        "xferlog_std_format=NO",
        "log_ftp_protocol=YES",
        "syslog_enable=NO",
        "vsftpd_log_file=" + logFile_,
        "ftpd_banner=Tessary test vsftpd ready.",
        "idle_session_timeout=120",
        "data_connection_timeout=60",
    };
    if (certs) {
      // Indexed by a bool: false is 0 and gives "NO", true is 1 and gives "YES".
      const char* yesNo[] = {"NO", "YES"};
      conf.insert(
          conf.end(),
          {"ssl_enable=YES",
           "rsa_cert_file=" + (options_.certFile.empty() ? certs->serverCert : options_.certFile),
           "rsa_private_key_file=" +
               (options_.keyFile.empty() ? certs->serverKey : options_.keyFile),
           "ssl_sslv2=NO", "ssl_sslv3=NO", "ssl_tlsv1=YES",
           // vsftpd's own default names a single obsolete cipher.
           "ssl_ciphers=HIGH:!aNULL:!MD5", "debug_ssl=YES",
           std::string("require_ssl_reuse=") + yesNo[options_.requireSslReuse],
           std::string("force_local_logins_ssl=") + yesNo[options_.tlsRequired],
           std::string("force_local_data_ssl=") + yesNo[options_.tlsRequired],
           std::string("implicit_ssl=") + yesNo[options_.tls == VsftpdOptions::Tls::Implicit]});
      // A CA file switches on the whole chain: the client certificate is requested, required and
      // checked against that CA. Without one it is not even requested.
      if (!options_.clientCaFile.empty())
        conf.insert(conf.end(), {"ssl_request_cert=YES", "require_cert=YES", "validate_cert=YES",
                                 "ca_certs_file=" + options_.clientCaFile});
      else
        conf.push_back("ssl_request_cert=NO");
    }
    // Appended last, so a test's own lines are read after the defaults above.
    conf.insert(conf.end(), options_.extraConfig.begin(), options_.extraConfig.end());
    std::string text;
    for (const auto& line : conf) text += line + "\n";
    configFile_ = work_.Write("vsftpd.conf", text);

    ProcessOptions p;
    p.args = {configFile_};
    // The limit reaches vsftpd through OpenSSL's configuration file, which the library reads from
    // the path in this variable.
    if (!options_.tlsMax.empty()) p.env["OPENSSL_CONF"] = WriteTlsMaxConfig(work_, options_.tlsMax);
    if (!options_.timeZone.empty()) p.env["TZ"] = options_.timeZone;
    process_ = std::make_unique<BackgroundProcess>(VsftpdBinary(), p);
    if (WaitUntilAccepting(*process_, port_)) return;
    // Stop() also returns the collected output, which tells a port that was taken from any other
    // failure.
    ProcessResult r = process_->Stop();
    process_.reset();
    // Another program may have taken the port in between: try another one.
    if (attempt < 3 && (r.out + r.err).find("bind") != std::string::npos) continue;
    throw std::runtime_error("vsftpd did not start: " + r.Describe() + "\n" + ReadFile(logFile_));
  }
}

VsftpdServer::~VsftpdServer() {
  if (process_) process_->Stop();
  // An exception leaving a destructor would end the whole test program, so a folder that cannot be
  // removed is left behind silently.
  try {
    RemoveTree(root_);
  } catch (...) {
  }
}

std::string VsftpdServer::Url() const {
  return MakeUrl(kUser, kPassword, host_, port_);
}

std::string VsftpdServer::Log() const {
  return ReadFile(logFile_);
}

std::vector<std::string> VsftpdServer::Commands() const {
  // Lines look like: ... FTP command: Client "127.0.0.1", "STOR a.txt"
  std::vector<std::string> commands;
  const std::string tag = "FTP command: Client \"";
  for (const auto& line : SplitLines(Log())) {
    auto at = line.find(tag);
    if (at == std::string::npos) continue;
    // The search begins behind the tag, so it finds the end of the client address and not an
    // earlier comma in the line.
    auto open = line.find(", \"", at + tag.size());
    // The length check keeps the opening quote from being taken for the closing one: a line that
    // ends right after the comma, blank and quote has open + 3 characters and is skipped.
    // Otherwise the subtraction below would wrap around.
    if (open == std::string::npos || line.size() < open + 4 || line.back() != '"') continue;
    // The comma, blank and quote take 3 characters and the closing quote 1. For NOOP the line has
    // open + 8 characters, so 8 - 4 = 4 are copied from open + 3.
    commands.push_back(line.substr(open + 3, line.size() - open - 4));
  }
  return commands;
}

std::string VsftpdServer::Output() const {
  return process_ ? process_->Stdout() + process_->Stderr() + Log() : Log();
}

// ---------------------------------------------------------------------------

std::string ProftpdServer::SkipReason() {
  return SkipUnlessRequired(WhyNoProftpd());
}

std::string ProftpdServer::WhyNoProftpd() {
  if (::geteuid() != 0) return "proftpd needs root";
  // The TLS module is demanded even for a server without TLS, so a partial installation is noticed
  // by every ProFTPD test.
  for (const char* part : {"/usr/sbin/proftpd", "/usr/lib/proftpd/mod_tls.so"}) {
    std::string path = ProftpdDir() + part;
    if (::access(path.c_str(), R_OK) != 0) return path + " is missing (run scripts/setup)";
  }
  if (!::getpwnam(kUser)) return std::string("user ") + kUser + " is missing (run scripts/setup)";
  return {};
}

ProftpdServer::ProftpdServer(ProftpdOptions options) : options_(std::move(options)) {
  std::string why = WhyNoProftpd();
  if (!why.empty()) throw std::runtime_error("proftpd cannot run: " + why);
  host_ = options_.ipv6 ? "::1" : "127.0.0.1";
  root_ = MakeUserFolder(kUser);
  try {
    home_ = root_;
    // The optional home is one level below root_, since mkdir creates no parents. It is made by
    // root and therefore handed to the test user; root_ remains the folder that is removed at the
    // end.
    if (!options_.homeSubdir.empty()) {
      home_ = root_ + "/" + options_.homeSubdir;
      const passwd* pw = ::getpwnam(kUser);
      if (::mkdir(home_.c_str(), 0755) != 0 || ::chown(home_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot make " + home_);
    }
    // Created up front so that the log readers find a file even if the server never writes to it,
    // as with the TLS log when TLS is off.
    tlsLog_ = work_.Write("tls.log", "");
    commandLog_ = work_.Write("commands.log", "");
    systemLog_ = work_.Write("system.log", "");
    Start();
  } catch (...) {
    // Covers the home folder as well as Start(), because the destructor does not run after a
    // throw.
    RemoveTree(root_);
    throw;
  }
}

void ProftpdServer::Start() {
  // ProFTPD's own password file format: name:hash:uid:gid:gecos:home:shell.
  std::string passwdLine = PasswdLineStart(kUser, kPassword) + ":" + home_ + ":/bin/sh\n";
  // The start of the line already ends in a colon, so the one added after it leaves the gecos
  // field empty: "user:hash:uid:gid::home:/bin/sh". The file does not depend on the port and is
  // written once, before the attempts.
  std::string passwdFile = work_.Write("ftpd.passwd", passwdLine);
  ::chmod(passwdFile.c_str(), 0600);

  for (int attempt = 0;; ++attempt) {
    port_ = FindFreePort();
    // AuthOrder limits logins to the password file above, so the system's own passwords play no
    // part. The "%r" log format writes the bare command line, which lets Commands() return the
    // log's lines unparsed.
    std::vector<std::string> conf = {
        "ServerName \"Tessary test ProFTPD\"",
        "ServerType standalone",
        "DefaultServer on",
        "Port " + std::to_string(port_),
        std::string("UseIPv6 ") + (options_.ipv6 ? "on" : "off"),
        "DefaultAddress " + host_,
        "SocketBindTight on",
        "User nobody",
        "Group nogroup",
        "PidFile " + work_.Path("proftpd.pid"),
        "ScoreboardFile " + work_.Path("proftpd.scoreboard"),
        "WtmpLog off",
        "UseReverseDNS off",
        "DelayEngine off",
        "AuthUserFile " + passwdFile,
        "AuthOrder mod_auth_file.c",
        "RequireValidShell off",
        "AllowOverwrite on",
        "Umask 022",
        "MaxInstances 50",
        "TimeoutIdle 120",
        "SystemLog " + systemLog_,
        "TransferLog none",
        "LogFormat commands \"%r\"",
        "ExtendedLog " + commandLog_ + " ALL commands",
        "ModulePath " + ProftpdDir() + "/usr/lib/proftpd",
    };
    // Locks the session into the home folder. LoginDir() relies on the same option and has to
    // change along with this line.
    if (options_.chroot) conf.push_back("DefaultRoot ~");
    if (options_.tls != ProftpdOptions::Tls::None) {
      const TestCerts& certs = GetTestCerts();
      // LoadModule stands first because ProFTPD knows the TLS directives only once the module is
      // loaded, and ModulePath above tells it where to look. A tlsMax of "1.2" offers TLS 1.2
      // alone; any other value, including an empty one, offers 1.2 and 1.3.
      conf.insert(
          conf.end(),
          {"LoadModule mod_tls.c", "TLSEngine on", "TLSRequired on", "TLSLog " + tlsLog_,
           std::string("TLSProtocol ") + (options_.tlsMax == "1.2" ? "TLSv1.2" : "TLSv1.2 TLSv1.3"),
           "TLSRSACertificateFile " +
               (options_.certFile.empty() ? certs.serverCert : options_.certFile),
           "TLSRSACertificateKeyFile " +
               (options_.keyFile.empty() ? certs.serverKey : options_.keyFile),
           "TLSVerifyClient off"});
      // TLSOptions stays at its default: data connections must reuse the
      // control connection's session.
      if (options_.tls == ProftpdOptions::Tls::Implicit)
        conf.push_back("TLSOptions UseImplicitSSL");
    }
    std::string text;
    for (const auto& line : conf) text += line + "\n";
    std::string configFile = work_.Write("proftpd.conf", text);

    ProcessOptions p;
    // "-n" keeps ProFTPD in the foreground. If it detached, the process watched here would end at
    // once and the start would count as failed.
    p.args = {"-n", "-c", configFile};
    process_ = std::make_unique<BackgroundProcess>(ProftpdDir() + "/usr/sbin/proftpd", p);
    // The probe must use the same address family as host_, since the server listens on that
    // address alone.
    if (WaitUntilAccepting(*process_, port_, options_.ipv6)) return;
    ProcessResult r = process_->Stop();
    process_.reset();
    // ProFTPD may report a port conflict in its system log and not on its output, so both are
    // searched for "in use".
    std::string log = ReadFile(systemLog_);
    // Another program may have taken the port in between: try another one.
    if (attempt < 3 && (r.out + r.err + log).find("in use") != std::string::npos) continue;
    throw std::runtime_error("proftpd did not start: " + r.Describe() + "\n" + log);
  }
}

ProftpdServer::~ProftpdServer() {
  if (process_) process_->Stop();
  try {
    RemoveTree(root_);
  } catch (...) {
  }
}

std::string ProftpdServer::LoginDir() const {
  // The folder as the client sees it after login: "/" when locked into the home, otherwise the
  // full path on disk, including homeSubdir.
  return options_.chroot ? "/" : home_;
}

std::string ProftpdServer::Url() const {
  return MakeUrl(kUser, kPassword, host_, port_);
}

std::vector<std::string> ProftpdServer::Commands() const {
  return SplitLines(ReadFile(commandLog_));
}

std::string ProftpdServer::TlsLog() const {
  return ReadFile(tlsLog_);
}

// Counts the refusals in mod_tls's own log. Without TLS that file stays empty and the result is 0.
int ProftpdServer::RefusedDataConnections() const {
  int n = 0;
  for (const auto& line : SplitLines(TlsLog()))
    if (line.find("rejecting data connection") != std::string::npos) ++n;
  return n;
}

std::string ProftpdServer::Output() const {
  std::string out = process_ ? process_->Stdout() + process_->Stderr() : std::string();
  return out + ReadFile(systemLog_) + ReadFile(tlsLog_);
}

// ---------------------------------------------------------------------------

std::string PureFtpdServer::SkipReason() {
  return SkipUnlessRequired(WhyNoPureFtpd());
}

std::string PureFtpdServer::WhyNoPureFtpd() {
  if (::geteuid() != 0) return "pure-ftpd needs root";
  for (const char* part : {"/usr/sbin/pure-ftpd", "/usr/bin/pure-pw"}) {
    std::string path = PureFtpdDir() + part;
    if (::access(path.c_str(), X_OK) != 0) return path + " is missing (run scripts/setup)";
  }
  // The library is needed at every start, since Log() depends on it.
  if (::access(TESSARY_SYSLOG_PRELOAD, R_OK) != 0)
    return std::string(TESSARY_SYSLOG_PRELOAD) + " is missing (build the tests)";
  if (!::getpwnam(kUser)) return std::string("user ") + kUser + " is missing (run scripts/setup)";
  return {};
}

PureFtpdServer::PureFtpdServer(PureFtpdOptions options) : options_(std::move(options)) {
  std::string why = WhyNoPureFtpd();
  if (!why.empty()) throw std::runtime_error("pure-ftpd cannot run: " + why);
  root_ = MakeUserFolder(kUser);
  try {
    Start();
  } catch (...) {
    // Start() can throw before or after the server has been launched; in either case the user's
    // folder is still there and no destructor will remove it.
    RemoveTree(root_);
    throw;
  }
}

void PureFtpdServer::Start() {
  // A virtual user of pure-ftpd's own database, working as the local test
  // user. The password file has pure-pw's layout; "/./" ends the home where
  // the session is locked in. A SHA-512 crypt hash checks in no time, where
  // pure-pw's own Argon2 hashes take seconds per login.
  std::string passwdLine = PasswdLineStart(kUser, kPassword) + ":" + root_ + "/./::::::::::::\n";
  std::string passwdFile = work_.Write("pureftpd.passwd", passwdLine);
  ::chmod(passwdFile.c_str(), 0600);
  // pure-ftpd looks users up in this compiled database and not in the text file, so pure-pw has to
  // build it before the first start. One build serves all attempts.
  database_ = work_.Path("pureftpd.pdb");
  ProcessOptions mkdb;
  mkdb.args = {"mkdb", database_, "-f", passwdFile};
  ProcessResult made = RunProcess(PureFtpdDir() + "/usr/bin/pure-pw", mkdb);
  if (made.exitCode != 0) throw std::runtime_error("pure-pw mkdb failed: " + made.Describe());

  std::string certArg;
  if (options_.tls != PureFtpdOptions::Tls::None) {
    const TestCerts& certs = GetTestCerts();
    // The "-2" option takes both paths as one argument, separated by a comma.
    certArg = certs.serverCert + "," + certs.serverKey;
  }
  for (int attempt = 0;; ++attempt) {
    port_ = FindFreePort();
    ProcessOptions p;
    // Without "-B" pure-ftpd stays in the foreground, so the child started here is the listener
    // itself. The doubled "-d" matters to Commands(), which parses the debug lines.
    p.args = {"-S", host_ + "," + std::to_string(port_),
              "-l", "puredb:" + database_,
              "-E",                                // no anonymous login
              "-H",                                // no name look-ups
              "-A",                                // every session locked into its home
              "-d", "-d",                          // commands and replies into the log
              "-g", work_.Path("pure-ftpd.pid")};  // not /var/run
    // With "-Y 3" pure-ftpd refuses sessions without TLS on both control and data connections;
    // with "-Y 1" it accepts plain and encrypted ones.
    if (options_.tls != PureFtpdOptions::Tls::None)
      p.args.insert(p.args.end(), {"-Y", options_.tlsRequired ? "3" : "1", "-2", certArg});
    // The two numbers are the most entries in a listing and the deepest recursion: a listLimit of
    // 100 gives "100:5".
    if (options_.listLimit > 0)
      p.args.insert(p.args.end(), {"-L", std::to_string(options_.listLimit) + ":5"});
    // pure-ftpd logs through syslog, whereas Log() reads the process's stderr. Log(), and with it
    // the start check below, depends on this library.
    p.env["LD_PRELOAD"] = TESSARY_SYSLOG_PRELOAD;
    if (!options_.tlsMax.empty()) p.env["OPENSSL_CONF"] = WriteTlsMaxConfig(work_, options_.tlsMax);
    process_ = std::make_unique<BackgroundProcess>(PureFtpdDir() + "/usr/sbin/pure-ftpd", p);
    // The probe that found the port open is a connection in the log too;
    // Connections() leaves it out once it is there.
    if (WaitUntilAccepting(*process_, port_) && WaitForLog("[INFO] New connection from ")) {
      // Set only after the probe's line is in the log: Connections() then starts at -1, the line
      // brings it to 0, and a test's first connection counts as 1.
      probes_ = 1;
      return;
    }
    // Also reached when the port answered but the log line never came, as happens when another
    // program holds the port and took the probe.
    ProcessResult r = process_->Stop();
    process_.reset();
    // Another program may have taken the port in between: try another one.
    if (attempt < 3 && (r.out + r.err).find("in use") != std::string::npos) continue;
    throw std::runtime_error("pure-ftpd did not start: " + r.Describe());
  }
}

PureFtpdServer::~PureFtpdServer() {
  if (process_) {
    // Each session keeps a status file for pure-ftpwho named after its
    // process; pure-ftpd has no setting for where, and a killed session
    // leaves its file behind.
    std::vector<pid_t> members = ProcessGroupMembers(process_->Pid());
    // The whole process group: the listener and every session's two processes.
    process_->Stop();
    // The list was taken before Stop(), because ended processes no longer appear in /proc. It
    // includes processes without a status file, so a failing unlink is ignored.
    for (pid_t pid : members) {
      char status[64];
      // The process number is padded with zeros to eight digits: 4321 gives "client-00004321".
      std::snprintf(status, sizeof status, "/var/run/pure-ftpd/client-%08lu",
                    static_cast<unsigned long>(pid));
      ::unlink(status);
    }
  }
  try {
    RemoveTree(root_);
  } catch (...) {
  }
}

std::string PureFtpdServer::Url() const {
  return MakeUrl(kUser, kPassword, host_, port_);
}

std::string PureFtpdServer::Log() const {
  return process_ ? process_->Stderr() : std::string();
}

// Reads the log before looking at the clock, so text that is already there is found even with a
// timeout of zero. It searches the log from its start, so a line from an earlier step satisfies it
// too.
bool PureFtpdServer::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Log().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<std::string> PureFtpdServer::Commands() const {
  // Lines look like: (?@127.0.0.1) [DEBUG] Command [stor] [a.txt]
  std::vector<std::string> commands;
  const std::string tag = "[DEBUG] Command [";
  for (const auto& line : SplitLines(Log())) {
    auto at = line.find(tag);
    if (at == std::string::npos) continue;
    // Takes the first "] [" after the verb, so an argument that contains the same characters stays
    // whole.
    auto verbEnd = line.find("] [", at + tag.size());
    if (verbEnd == std::string::npos || line.back() != ']') continue;
    std::string command = line.substr(at + tag.size(), verbEnd - at - tag.size());
    // The log has the verb in lower case. Only the verb is raised, so that tests can compare with
    // "STOR"; the argument is added afterwards unchanged.
    for (char& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Three characters separate verb and argument, and one bracket ends the line. In "[stor]
    // [a.txt]" 9 characters remain from verbEnd, so 9 - 4 = 5 are copied. For "[pwd] []" the
    // length is 0 and the command is just "PWD".
    std::string argument = line.substr(verbEnd + 3, line.size() - verbEnd - 4);
    if (!argument.empty()) command += " " + argument;
    commands.push_back(command);
  }
  return commands;
}

int PureFtpdServer::Connections() const {
  // Starts below zero to cancel the probe made by Start(), which the log records like a client's
  // connection.
  int n = -probes_;
  for (const auto& line : SplitLines(Log()))
    if (line.find("[INFO] New connection from ") != std::string::npos) ++n;
  return n;
}

std::string PureFtpdServer::Output() const {
  return process_ ? process_->Stdout() + process_->Stderr() : std::string();
}

// Listens but never accepts. The kernel completes the handshake for connections waiting in the
// queue, so a client connects successfully and then waits for a greeting that does not come.
SilentServer::SilentServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The chain stops at the first failing step. The port in the address is 0, so bind lets the
  // kernel choose one, and getsockname then writes the chosen port back into the same structure.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // The destructor does not run after a throw here, so the socket is closed by hand.
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(a.sin_port);
}

SilentServer::~SilentServer() {
  ::close(fd_);
}

// Binds to port 0, notes the port the kernel chose and releases it again. The port is therefore
// free only at that moment, and another program can take it before the server binds; callers must
// be ready to try again, as the Start() methods are.
int FindFreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr;
  // Zeroing also sets the port to 0, the request for any free port.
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
  // The kernel reports the port in network byte order; without the conversion, 2121 would come out
  // as 18696 on a little-endian machine.
  return ntohs(addr.sin_port);
}

}  // namespace tessary::test
