/*
 * Builds the version and date lines shown for the program. InitProgVersion picks the executable,
 * lets ReadVersionInfo fill the record shared through VersInfo(), puts in the caller's fallbacks
 * when that fails, and then forms both lines from the record and the file's date. Only the running
 * file gets the compiled-in block, so a question about another file ends in the fallbacks.
 */
#include "gui/VersionInfo.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <filesystem>
#include <system_error>

#include "BuildConfig.h"
#include "gui/Translate.h"

namespace tessary {

namespace {

std::string RunningExecutable() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

bool IsRunningExecutable(const std::string& fileName) {
  std::error_code ec;
  const std::string exe = RunningExecutable();
  // Compares the files themselves, not the spelling of their paths, so a symbolic link to the
  // executable matches too. A path that cannot be examined sets ec and counts as no match.
  return !fileName.empty() && !exe.empty() && std::filesystem::equivalent(fileName, exe, ec) && !ec;
}

std::string DropLastComponent(const std::string& version) {
  const size_t dot = version.rfind('.');
  return dot == std::string::npos ? version : version.substr(0, dot);
}

}  // namespace

TFileVersionInfo& VersInfo() {
  static TFileVersionInfo info;
  return info;
}

bool ReadVersionInfo(const std::string& fileName, TFileVersionInfo& info) {
  info = TFileVersionInfo();
  if (!IsRunningExecutable(fileName)) return false;
  info.Company = "The Tessary project";
  info.Description = "Uploads chosen local files to an FTP or FTPS server";
  info.Version = std::string(buildconfig::kVersion) + ".0";
  info.InternalName = buildconfig::kProductName;
  info.Copyright = "Copyright (C) the Tessary authors";
  return true;
}

std::string GetFileVersionText(const std::string& fileName, const std::string& defaultText) {
  TFileVersionInfo info;
  if (!ReadVersionInfo(fileName, info)) return defaultText;
  return DropLastComponent(info.Version);
}

std::string FormatVersion(const std::string& version, int n) {
  std::string cut = version;
  int dots = 0;
  for (char c : version) dots += c == '.';
  for (int i = 0; n >= 0 && i < dots - n + 1; ++i) cut = DropLastComponent(cut);
  return _("Version").toStdString() + " " + cut;
}

void InitProgVersion(const std::string& name, const std::string& fallbackVersion,
                     const std::string& fallbackNotice, int n, std::string& nameLine,
                     std::string& dateLine, const std::string& exeFile) {
  const std::string exe = exeFile.empty() ? RunningExecutable() : exeFile;
  TFileVersionInfo& info = VersInfo();
  if (ReadVersionInfo(exe, info)) {
    if (info.InternalName.empty()) info.InternalName = name;
  } else {
    info.InternalName = name;
    info.Version = fallbackVersion;
    info.Copyright = fallbackNotice;
  }
  const std::string version =
      !info.Version.empty() ? info.Version : GetFileVersionText(exe, "0.0.0.0");
  info.Comments = FormatVersion(version, n);
  nameLine = info.InternalName + " (" + info.Comments + ")";
  const QDateTime modified = QFileInfo(QString::fromStdString(exe)).lastModified();
  dateLine = QLocale().toString(modified.date(), QLocale::ShortFormat).toStdString();
}

}  // namespace tessary
