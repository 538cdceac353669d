#include "settings/CertFiles.h"

#include "settings/UnicodeIniFile.h"

namespace tessary {

TCertFiles ReadCertFiles(const std::string& fileName) {
  constexpr const char* kSection = "certificate";
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
  TCertFiles files;
  files.RootCertFile = ini.ReadString(kSection, "RootCertFile", "");
  files.CertFile = ini.ReadString(kSection, "CertFile", "");
  files.KeyFile = ini.ReadString(kSection, "KeyFile", "");
  files.SSLPassword = ini.ReadString(kSection, "SSLPassword", "");
  return files;
}

}  // namespace tessary
