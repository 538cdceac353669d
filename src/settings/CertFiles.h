#pragma once

#include <string>

namespace tessary {

// The certificate configuration "certfiles.cfg" (section "certificate").
// File names are passed on as written; the FTP client resolves names that
// are not absolute against Folder, the folder the file was found in.
struct TCertFiles {
  std::string RootCertFile;  // empty: the system's trusted CAs
  std::string CertFile;      // client certificate and its key: both or neither
  std::string KeyFile;
  std::string SSLPassword;  // password of the key file, in clear
  std::string Folder;       // with a trailing "/"; empty when no file was found
};

inline constexpr const char* kCertFilesName = "certfiles.cfg";

// Reads the configuration; a missing file or key gives empty values. An
// existing file that cannot be read raises TIniReadError.
TCertFiles ReadCertFiles(const std::string& fileName);

// The configuration of a user: "certfiles.cfg" in the configuration folder,
// else the one beside the program; empty values (and Folder) when neither
// exists. Either folder may be empty (unknown).
TCertFiles FindCertFiles(const std::string& configFolder, const std::string& programFolder);

}  // namespace tessary
