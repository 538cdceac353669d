#include "console/TaskList.h"

#include <cstdint>
#include <set>
#include <string_view>

#include "environment/StrUtils.h"
#include "settings/TaskSection.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {
namespace {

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

bool TNoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return CompareText(a, b) < 0;
}

bool TTaskList::Add(std::unique_ptr<TCopySettings> task) {
  std::string name = task->TaskName;
  return tasks_.try_emplace(std::move(name), std::move(task)).second;
}

TCopySettings* TTaskList::Find(const std::string& name) const {
  auto it = tasks_.find(name);
  return it == tasks_.end() ? nullptr : it->second.get();
}

std::vector<std::string> TTaskList::Names() const {
  std::vector<std::string> names;
  names.reserve(tasks_.size());
  for (const auto& entry : tasks_) names.push_back(entry.first);
  return names;
}

TTaskList LoadTaskList(const std::string& settingsFile) {
  TTaskList list;
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(settingsFile);
  const std::int64_t count = ini.ReadInteger("Config", "TaskCount", 0);

  // Visit the task sections the file holds, in index order, instead of
  // every index below TaskCount: a damaged count must not keep us looping.
  std::set<std::int64_t> indexes;
  for (const std::string& section : ini.ReadSections()) {
    std::int64_t index = TaskSectionIndex(section);
    if (index >= 0 && index < count) indexes.insert(index);
  }
  for (std::int64_t index : indexes) {
    const std::string section = TaskSectionName(static_cast<int>(index));
    std::string name = ini.ReadString(section, "TaskName", "");
    if (name.empty()) continue;
    auto task = std::make_unique<TCopySettings>(name);
    ReadTaskSection(ini, section, *task);
    list.Add(std::move(task));
  }
  return list;
}

}  // namespace tessary
