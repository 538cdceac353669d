#pragma once

// Version texts of the program. The version comes from the build (the
// project version); a file other than the running executable has no version
// block here.

#include <string>

namespace tessary {

struct TFileVersionInfo {
  std::string Company;
  std::string Description;
  std::string Version;  // four components, e.g. "1.0.0.0"
  std::string InternalName;
  std::string Copyright;
  std::string Comments;  // after InitProgVersion: "Version 1.0.0"
};

// The program-wide version record, filled by InitProgVersion.
TFileVersionInfo& VersInfo();

// The version block of fileName: the running executable's is compiled in;
// every other file has none (false, fields empty).
bool ReadVersionInfo(const std::string& fileName, TFileVersionInfo& info);
// The file's version without its last component ("1.0.0.0" gives "1.0.0"),
// else defaultText.
std::string GetFileVersionText(const std::string& fileName, const std::string& defaultText);
// "Version" (translated), a blank, and the version cut to n components when
// it has more.
std::string FormatVersion(const std::string& version, int n);
// Fills VersInfo() from exeFile (empty: the running executable), with the
// fallbacks when it has no version block; Comments gets the version text.
// nameLine: "<InternalName> (<version text>)"; dateLine: the executable's
// modification date in the user's short date format.
void InitProgVersion(const std::string& name, const std::string& fallbackVersion,
                     const std::string& fallbackNotice, int n, std::string& nameLine,
                     std::string& dateLine, const std::string& exeFile = std::string());

}  // namespace tessary
