/*
 * Finds the program, configuration, state and log folders from the environment and the link of the
 * running executable, asking anew at each call. GetAppDataPath builds on GetConfigFolder and falls
 * back to GetProgramFolder, and GetLogFolder turns to GetStateFolder when no temporary or runtime
 * folder is set. An absolute XDG value comes back as it was set, so a slash has to be added before
 * a name is appended.
 */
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
    // The error_code form keeps a failure from throwing. Any failure here gives the program folder
    // itself, without subFolder.
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) return GetProgramFolder();
  }
  return folder;
}

namespace {

// folder must not be empty, because back() has no defined result then; each caller tests for that
// first.
std::string WithSlash(std::string folder) {
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string GetStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return WithSlash(home) + ".local/state";
  return {};
}

std::string GetLogFolder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0')
    return WithSlash(tmp);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    return WithSlash(runtime);
  const std::string state = GetStateFolder();
  return state.empty() ? "/tmp/" : WithSlash(state);
}

}  // namespace tessary
