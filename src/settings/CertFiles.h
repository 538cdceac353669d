#pragma once

#include <string>

namespace tessary {

// The certificate configuration "certfiles.cfg" (section "certificate").
// File names are passed on as written; the FTP client resolves them against
// the program's folder.
struct TCertFiles {
  std::string RootCertFile;
  std::string CertFile;
  std::string KeyFile;
  std::string SSLPassword;  // password of the key file, in clear
};

inline constexpr const char* kCertFilesName = "certfiles.cfg";

// Reads the configuration; a missing file or key gives empty values. An
// existing file that cannot be read raises TIniReadError.
TCertFiles ReadCertFiles(const std::string& fileName);

}  // namespace tessary
