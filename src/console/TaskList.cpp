/*
 * Keeps tasks in a map whose comparison ignores case, so lookup, sorting and the detection of
 * duplicates all follow the one rule in TNoCaseLess.
 */
#include "console/TaskList.h"

#include "environment/StrUtils.h"
#include "settings/TaskFile.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {

bool TNoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return CompareText(a, b) < 0;
}

bool TTaskList::Add(std::unique_ptr<TCopySettings> task) {
  // Copied before the call, because the task itself is moved in the same call.
  std::string name = task->TaskName;
  // For a name already present, the rejected task is destroyed with the parameter on return.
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
  // Add's result is ignored on purpose: the first task of a name stays.
  for (std::unique_ptr<TCopySettings>& task : ReadTasks(ini)) list.Add(std::move(task));
  return list;
}

}  // namespace tessary
