#include "settings/TaskSection.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <set>

#include "BuildConfig.h"
#include "crypto/PasswordCodec.h"
#include "environment/StrUtils.h"

namespace tessary {

namespace {

// Passwords are padded to this length before encryption, which hides the
// length of the usual short ones.
constexpr int kPasswordFillLength = 64;

// The codec key is built for each use and wiped afterwards.
class CodecKey {
 public:
  CodecKey() : key_(BuildCodecKey(buildconfig::kCodecKeyText)) {}
  ~CodecKey() { OPENSSL_cleanse(key_.data(), key_.size()); }
  CodecKey(const CodecKey&) = delete;
  CodecKey& operator=(const CodecKey&) = delete;
  const std::string& get() const { return key_; }

 private:
  std::string key_;
};

// Indexes below `count` of the file entries ("File" + ZeroPad(i, 3)) that the
// section holds, in order. Visiting only these, rather than every index below
// the stored count, keeps a damaged count from stalling the loader.
std::set<int> FileEntryIndexes(const TUnicodeIniFile& ini, std::string_view section, int count) {
  std::set<int> indexes;
  for (const std::string& key : ini.ReadSection(section)) {
    if (key.size() < 7 || !SameText(std::string_view(key).substr(0, 4), "File")) continue;
    const std::string_view digits = std::string_view(key).substr(4);
    if (digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::int64_t index = 0;
    for (char c : digits) index = index * 10 + (c - '0');
    if (index < count && ZeroPad(index, 3) == digits) indexes.insert(static_cast<int>(index));
  }
  return indexes;
}

}  // namespace

std::string TaskSectionName(int index) {
  return "Task" + ZeroPad(index, 2);
}

std::string EncodeStoredPassword(const std::string& password) {
  if (password.empty()) return {};
  // A password longer than the usual fill length is stored whole rather than
  // cut: readers take its length from the stored prefix either way.
  const int fill = std::max(kPasswordFillLength, static_cast<int>(password.size()));
  CodecKey key;
  return EncryptPassword(key.get(), password, fill, false);
}

std::string DecodeStoredPassword(const std::string& text) {
  if (text.empty()) return {};
  try {
    CodecKey key;
    return DecryptPassword(key.get(), text, false);
  } catch (const std::exception&) {
    // A damaged text must never stop the loading of the tasks.
    return {};
  }
}

void ReadTaskSection(TUnicodeIniFile& ini, std::string_view section, TCopySettings& task) {
  task.Source = ini.ReadString(section, "SourceDir", "");
  task.Prefix = ini.ReadString(section, "Prefix", "");
  task.Exclude = ini.ReadString(section, "Exclude", "");

  const int fileCount = ini.ReadInteger(section, "FileCount", 0);
  for (const int i : FileEntryIndexes(ini, section, fileCount)) {
    std::string entry = ini.ReadString(section, "File" + ZeroPad(i, 3), "");
    if (!entry.empty()) task.SFiles.push_back(std::move(entry));
  }

  TFtpParams& ftp = task.FtpPar;
  ftp.Host = ini.ReadString(section, "Host", "");
  ftp.Port = ini.ReadInteger(section, "Port", 21);
  ftp.Username = ini.ReadString(section, "Username", "");
  ftp.Password = DecodeStoredPassword(ini.ReadString(section, "Password", ""));
  ftp.Directory = ini.ReadString(section, "Directory", "");
  ftp.SecureMode = ini.ReadInteger(section, "UseFTPS", 0);
  ftp.Passive = ini.ReadBool(section, "Passive", false);
  ftp.UseHost = ini.ReadBool(section, "UseHost", false);
  ftp.ForceUtf8 = ini.ReadBool(section, "ForceUtf8", false);
  const int caseMode = ini.ReadInteger(section, "ChangeNames", 0);
  ftp.CaseMode =
      caseMode >= tcNone && caseMode <= tcUpper ? static_cast<TTextChange>(caseMode) : tcNone;

  if (!ftp.Host.empty() && !ftp.Username.empty()) {
    ftp.Proxy.Server = ini.ReadString(section, "ProxyServer", "");
    ftp.Proxy.Port = ini.ReadInteger(section, "ProxyPort", 2121);
    ftp.Proxy.Username = ini.ReadString(section, "ProxyUsername", "");
    ftp.Proxy.Password = DecodeStoredPassword(ini.ReadString(section, "ProxyPassword", ""));
    const int mode = ini.ReadInteger(section, "ProxyType", 0);
    ftp.Proxy.Mode = mode >= fpcmNone && mode <= fpcmUserHostFireWallID
                         ? static_cast<FtpProxyType>(mode)
                         : fpcmNone;
  }

  if (ini.ValueExists(section, "CheckTimeStamp")) {
    task.OvWrMode =
        ini.ReadBool(section, "CheckTimeStamp", true) ? kOverwriteNewer : kOverwriteAlways;
    ini.DeleteKey(section, "CheckTimeStamp");
  } else {
    task.OvWrMode = ini.ReadInteger(section, "Overwrite", kOverwriteNewer);
  }

  task.Rename = ini.ReadBool(section, "Rename", false);
  task.NewName = ini.ReadString(section, "DestFile", "");

  // The server certificate the user trusted for this task.
  ftp.CertVerify = ini.ReadInteger(section, "CertVerify", 0);
  ftp.Fingerprint = ini.ReadString(section, "Fingerprint", "");
  // The server's clock set by hand (minutes east of UTC).
  ftp.UseTimeOffset = ini.ReadBool(section, "UseTimeOffset", false);
  ftp.TimeOffset = ini.ReadInteger(section, "TimeOffset", 0);
  // A damaged count is taken as the nearest one a run can use (read wide, so
  // that a long number is not cut into a small one); text that is no number
  // counts as missing.
  ftp.Connections = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(ini.ReadInt64(section, "Connections", 1), 1, kMaxConnections));
}

void WriteTaskSection(TUnicodeIniFile& ini, std::string_view section, const TCopySettings& task) {
  ini.WriteString(section, "TaskName", task.TaskName);
  ini.WriteString(section, "SourceDir", task.Source);
  ini.WriteString(section, "Prefix", task.Prefix);
  ini.WriteString(section, "Exclude", task.Exclude);
  ini.WriteInteger(section, "FileCount", static_cast<std::int32_t>(task.SFiles.size()));
  for (size_t i = 0; i < task.SFiles.size(); ++i) {
    ini.WriteString(section, "File" + ZeroPad(static_cast<int64_t>(i), 3), task.SFiles[i]);
  }

  const TFtpParams& ftp = task.FtpPar;
  ini.WriteString(section, "Host", ftp.Host);
  ini.WriteInteger(section, "Port", ftp.Port);
  ini.WriteString(section, "Username", ftp.Username);
  ini.WriteString(section, "Password", EncodeStoredPassword(ftp.Password));
  ini.WriteString(section, "Directory", ftp.Directory);
  ini.WriteInteger(section, "UseFTPS", ftp.SecureMode);
  ini.WriteBool(section, "Passive", ftp.Passive);
  ini.WriteBool(section, "UseHost", ftp.UseHost);
  ini.WriteBool(section, "ForceUtf8", ftp.ForceUtf8);
  ini.WriteInteger(section, "ChangeNames", ftp.CaseMode);
  ini.WriteString(section, "ProxyServer", ftp.Proxy.Server);
  ini.WriteInteger(section, "ProxyPort", ftp.Proxy.Port);
  ini.WriteString(section, "ProxyUsername", ftp.Proxy.Username);
  ini.WriteString(section, "ProxyPassword", EncodeStoredPassword(ftp.Proxy.Password));
  ini.WriteInteger(section, "ProxyType", ftp.Proxy.Mode);
  ini.WriteInteger(section, "Overwrite", task.OvWrMode);
  ini.WriteBool(section, "Rename", task.Rename);
  ini.WriteString(section, "DestFile", task.NewName);
  // Later additions go last, so that older readers, which ignore keys they
  // do not know, read everything before them as ever.
  ini.WriteInteger(section, "CertVerify", ftp.CertVerify);
  ini.WriteString(section, "Fingerprint", ftp.Fingerprint);
  ini.WriteBool(section, "UseTimeOffset", ftp.UseTimeOffset);
  ini.WriteInteger(section, "TimeOffset", ftp.TimeOffset);
  ini.WriteInteger(section, "Connections", ftp.Connections);
}

}  // namespace tessary
