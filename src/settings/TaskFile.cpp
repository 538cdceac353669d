/*
 * Loads and stores the task list of a settings file and answers questions to settle before the
 * file is overwritten. Reading goes from the section names in the file to sorted indexes and then
 * to tasks, while writing numbers the sections afresh by place in the list. WriteTasks leaves
 * sections beyond the new count alone, so a caller whose list may have shrunk calls
 * EraseTaskSections first.
 */
#include "settings/TaskFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "environment/StrUtils.h"
#include "settings/TaskSection.h"

namespace tessary {
namespace {

constexpr const char* kConfigSection = "Config";

// Index of a task section name as TaskSectionName writes it ("Task07",
// "Task123"; "Task7" and "Task007" are not task sections), or -1.
std::int64_t TaskSectionIndex(const std::string& section) {
  constexpr std::string_view kPrefix = "Task";
  // Allows 2 to 9 digits; the largest index, 999999999, still fits the int that TaskSectionName is
  // given.
  if (section.size() < kPrefix.size() + 2 || section.size() > kPrefix.size() + 9) return -1;
  if (!SameText(std::string_view(section).substr(0, kPrefix.size()), kPrefix)) return -1;
  std::int64_t index = 0;
  for (size_t i = kPrefix.size(); i < section.size(); ++i) {
    if (section[i] < '0' || section[i] > '9') return -1;
    index = index * 10 + (section[i] - '0');
  }
  return SameText(TaskSectionName(static_cast<int>(index)), section) ? index : -1;
}

}  // namespace

TTaskVector ReadTasks(TUnicodeIniFile& ini) {
  const std::int64_t count = ini.ReadInteger(kConfigSection, "TaskCount", 0);
  // Visit the task sections the file holds, in index order, instead of
  // every index below TaskCount: a damaged count must not keep us looping.
  std::set<std::int64_t> indexes;
  for (const std::string& section : ini.ReadSections()) {
    std::int64_t index = TaskSectionIndex(section);
    // The set sorts the indexes and drops repeats. With a count of 3, the sections Task05, Task02
    // and Task00 give 0 and 2.
    if (index >= 0 && index < count) indexes.insert(index);
  }
  TTaskVector tasks;
  for (std::int64_t index : indexes) {
    const std::string section = TaskSectionName(static_cast<int>(index));
    std::string name = ini.ReadString(section, "TaskName", "");
    // Skipping closes the gap: if Task01 has no name, Task02 becomes the second task in the list,
    // so a place there need not equal the section's number.
    if (name.empty()) continue;
    auto task = std::make_unique<TCopySettings>(name);
    ReadTaskSection(ini, section, *task);
    tasks.push_back(std::move(task));
  }
  return tasks;
}

void WriteTasks(TUnicodeIniFile& ini, const TTaskVector& tasks, int lastTask) {
  const int count = static_cast<int>(tasks.size());
  ini.WriteInteger(kConfigSection, "TaskCount", count);
  ini.WriteInteger(kConfigSection, "LastTask", lastTask);
  for (int i = 0; i < count; ++i) WriteTaskSection(ini, TaskSectionName(i), *tasks[i]);
}

void EraseTaskSections(TUnicodeIniFile& ini) {
  for (const std::string& section : ini.ReadSections())
    if (TaskSectionIndex(section) >= 0) ini.EraseSection(section);
}

TTaskFileCheck CheckTaskFile(const TUnicodeIniFile& ini, const TTaskVector& tasks) {
  TTaskFileCheck check;
  const bool saysEmpty = ini.ValueExists(kConfigSection, "TaskCount") &&
                         ini.ReadInteger(kConfigSection, "TaskCount", -1) == 0;
  // A file of 0 bytes is not unreadable: there is nothing in it to lose.
  check.Unreadable = ini.LoadedSize() > 0 && tasks.empty() && !saysEmpty;
  // 077 covers the rights of group and others: mode 0640 leaves 040 and is looked into, 0600
  // leaves 0.
  if ((ini.LoadedMode() & 077) != 0) {
    for (const std::string& section : ini.ReadSections()) {
      if (!ini.ReadString(section, "Password", "").empty() ||
          !ini.ReadString(section, "ProxyPassword", "").empty()) {
        check.ExposesPasswords = true;
        break;
      }
    }
  }
  return check;
}

std::string FreeSettingsFileName(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  // A dot in a folder name is no extension, nor is one that starts the file name after a slash:
  // "/a.d/tasks" and "/a/.tasks" get "-1" at the end, while "/a/tasks.ini" becomes
  // "/a/tasks-1.ini".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExt ? fileName.substr(0, dot) : fileName;
  const std::string ext = hasExt ? fileName.substr(dot) : std::string();
  for (int i = 1; i < 1000; ++i) {
    const std::string name = stem + "-" + std::to_string(i) + ext;
    struct stat st {};
    // lstat also sees a symbolic link whose target is missing, so that name counts as taken.
    // Errors other than ENOENT do not prove a name free.
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return {};
}

}  // namespace tessary
