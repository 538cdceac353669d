/*
 * Looks for the certificate configuration in the user's folder, then in the program's, and reads
 * the first one found. FindCertFiles leaves the reading to ReadCertFiles and adds the folder
 * itself, which the file does not hold.
 */
#include "settings/CertFiles.h"

#include <sys/stat.h>

#include "settings/UnicodeIniFile.h"

namespace tessary {

namespace {

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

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

TCertFiles FindCertFiles(const std::string& configFolder, const std::string& programFolder) {
  for (const std::string& folder : {WithSlash(configFolder), WithSlash(programFolder)}) {
    // An empty folder would turn the name into a path relative to the working directory.
    if (folder.empty()) continue;
    const std::string name = folder + kCertFilesName;
    struct stat st {};
    // One that exists but cannot be read is an error worth reporting, not a
    // silent switch to the next one.
    if (::stat(name.c_str(), &st) != 0) continue;
    TCertFiles files = ReadCertFiles(name);
    files.Folder = folder;
    return files;
  }
  return {};
}

}  // namespace tessary
