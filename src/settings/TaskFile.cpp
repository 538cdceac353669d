#include "settings/TaskFile.h"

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
    if (index >= 0 && index < count) indexes.insert(index);
  }
  TTaskVector tasks;
  for (std::int64_t index : indexes) {
    const std::string section = TaskSectionName(static_cast<int>(index));
    std::string name = ini.ReadString(section, "TaskName", "");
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

}  // namespace tessary
