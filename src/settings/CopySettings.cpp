/*
 * Creates tasks under a given name, fresh or as a copy, and writes a task's server address as a
 * URL.
 */
#include "settings/CopySettings.h"

#include <utility>

namespace tessary {

TCopySettings::TCopySettings(std::string name) : TaskName(std::move(name)) {}

// Delegates to the copy constructor, so fields added later are copied too.
TCopySettings::TCopySettings(std::string name, const TCopySettings& from) : TCopySettings(from) {
  TaskName = std::move(name);
}

TCopySettings::~TCopySettings() = default;

std::string GetFtpUrl(const TFtpParams& ftpPar, bool withDir) {
  std::string url = ftpPar.SecureMode <= 0 ? "ftp" : "ftps";
  url += "://";
  url += ftpPar.Host;
  url += ':';
  url += std::to_string(ftpPar.Port);
  if (withDir) {
    url += '/';
    url += ftpPar.Directory;
  }
  return url;
}

}  // namespace tessary
