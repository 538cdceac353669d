#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/CopySettings.h"

namespace tessary {

// Orders names without regard to case.
struct TNoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The tasks of a settings file by name, sorted and searched without regard
// to case. The list owns its tasks.
class TTaskList {
 public:
  // Adds the task under its name; a name that is already there (in any case)
  // leaves the list unchanged and the result is false.
  bool Add(std::unique_ptr<TCopySettings> task);
  // The task of that name in any case, or nullptr.
  TCopySettings* Find(const std::string& name) const;
  size_t Count() const { return tasks_.size(); }
  // Names in sorted order.
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, std::unique_ptr<TCopySettings>, TNoCaseLess> tasks_;
};

// Loads every task section ("Task00", "Task01", ... up to "TaskCount" of
// section "Config") of a settings file; sections without a name are skipped
// and of two with the same name the lower-numbered one is kept. A missing
// file gives an empty list.
TTaskList LoadTaskList(const std::string& settingsFile);

}  // namespace tessary
