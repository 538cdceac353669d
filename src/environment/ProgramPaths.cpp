#include "environment/ProgramPaths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "environment/FileUtils.h"

namespace tessary {

std::string GetProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  std::string folder = exe.parent_path().string();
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

std::string GetAppDataPath(std::string_view subFolder, bool create) {
  const std::string base = GetConfigFolder();
  if (base.empty()) return GetProgramFolder();
  const std::string folder = AddPathDelimiter(AddPathDelimiter(base) + std::string(subFolder));
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) return GetProgramFolder();
  }
  return folder;
}

std::string GetLogFolder() {
  auto absolute = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
  };
  auto withSlash = [](std::string folder) {
    if (folder.back() != '/') folder += '/';
    return folder;
  };
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0')
    return withSlash(tmp);
  if (std::string runtime = absolute("XDG_RUNTIME_DIR"); !runtime.empty())
    return withSlash(runtime);
  std::string state = absolute("XDG_STATE_HOME");
  if (state.empty()) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') state = withSlash(home) + ".local/state";
  }
  return state.empty() ? "/tmp/" : withSlash(state);
}

}  // namespace tessary
