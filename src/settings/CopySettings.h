#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "environment/StrUtils.h"
#include "settings/FtpProxyType.h"

namespace tessary {

struct TFtpProxyParams {
  std::string Server;
  std::string Username;
  std::string Password;  // in clear while in memory; stored encrypted
  std::int32_t Port = 2121;
  FtpProxyType Mode = fpcmNone;  // the FTP client's proxy method
};

// Connection parameters of a task. Only some of them are stored in the
// settings file; the rest travel with the record while the program runs.
struct TFtpParams {
  std::string Caption;
  std::string Host;
  std::string Username;
  std::string Directory;  // "/" separated
  std::string InvalidChars;
  std::string Fingerprint;
  std::string Password;  // in clear while in memory; stored encrypted
  std::int32_t Port = 21;
  std::int32_t SecureMode = 0;  // 0 none, 1 explicit if available, 2 explicit required, 3 implicit
  std::int32_t TimeOffset = 0;  // minutes, only with UseTimeOffset
  std::int32_t ConnTimeout = 60000;
  std::int32_t ConnAttempts = 1;
  std::int32_t ResponseTimeOut = 0;
  std::int32_t CertVerify = 0;
  std::int32_t KeepAlive = 0;
  std::int32_t KeepAliveCmd = 0;
  // Connections a run uploads through at once (1 to kMaxConnections).
  std::int32_t Connections = 1;
  bool UseTimeOffset = false;
  bool Quotes = false;
  bool Passive = true;
  bool UseHost = false;
  bool WriteLog = false;
  bool ForceUtf8 = false;
  bool UseIPv6 = false;
  bool UseExts = false;
  bool UseOpts = false;
  TTextChange CaseMode = tcNone;
  TFtpProxyParams Proxy;
};

// Most connections a task uploads through at once.
inline constexpr std::int32_t kMaxConnections = 8;

// Overwrite modes of a task.
inline constexpr std::int32_t kOverwriteAlways = 0;
inline constexpr std::int32_t kOverwriteNewer = 1;
inline constexpr std::int32_t kOverwriteNever = 2;

// One copy task: which local files go to which server directory, and how.
class TCopySettings {
 public:
  // A new task with the default parameters and no file entries.
  explicit TCopySettings(std::string name);
  // A new task named `name` with every other field copied from `from`.
  TCopySettings(std::string name, const TCopySettings& from);
  virtual ~TCopySettings();

  TCopySettings(const TCopySettings&) = default;
  TCopySettings& operator=(const TCopySettings&) = default;
  TCopySettings(TCopySettings&&) = default;
  TCopySettings& operator=(TCopySettings&&) = default;

  std::string TaskName;
  std::string Source;   // local directory, ends with "/"
  std::string Prefix;   // put in front of each entry's directory part on the server
  std::string Exclude;  // masks separated by ",", used as written
  TFtpParams FtpPar;
  std::vector<std::string> SFiles;  // names or masks, optionally with a relative directory
  std::int32_t OvWrMode = kOverwriteNewer;
  bool Rename = false;  // upload the first entry as NewName
  std::string NewName;
};

// "ftp://host:port" ("ftps" with any TLS mode), with "/" and the directory
// appended when withDir is set. The host is never bracketed.
std::string GetFtpUrl(const TFtpParams& ftpPar, bool withDir);

}  // namespace tessary
