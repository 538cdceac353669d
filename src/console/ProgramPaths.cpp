/*
 * Finds two folders from the process's surroundings and reports one it cannot determine as an
 * empty string, which callers have to check for.
 */
#include "console/ProgramPaths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tessary {

std::string GetProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  std::string folder = exe.parent_path().string();
  // The root already ends in a slash: "/app" gives "/", while "/opt/x/app" gives "/opt/x/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string GetConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    std::string folder = home;
    if (folder.back() != '/') folder += '/';
    return folder + ".config";
  }
  return {};
}

}  // namespace tessary
