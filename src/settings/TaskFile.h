#pragma once

#include <memory>
#include <string>
#include <vector>

#include "settings/CopySettings.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {

// The tasks of a settings file, as both programs read and write them.
using TTaskVector = std::vector<std::unique_ptr<TCopySettings>>;

// Every task section ("Task00", "Task01", ... below "TaskCount" of section
// "Config") in index order; sections without a name are skipped. Only the
// sections the file holds are visited, so a damaged count costs nothing.
TTaskVector ReadTasks(TUnicodeIniFile& ini);

// Writes "TaskCount" and "LastTask" (the selected entry, -1 for none) to
// section "Config" and each task to the section of its place in the list.
void WriteTasks(TUnicodeIniFile& ini, const TTaskVector& tasks, int lastTask);

// Removes every task section ("Task00", ...) whatever "TaskCount" says.
void EraseTaskSections(TUnicodeIniFile& ini);

// What a loaded settings file needs the user to know before it is written.
struct TTaskFileCheck {
  // The file holds bytes but no task, and does not say that it has none
  // ("TaskCount" 0): it is in a form this program cannot read, and writing
  // the tasks in memory over it would lose the tasks it holds.
  bool Unreadable = false;
  // Other users may read the file, and it holds a stored password.
  bool ExposesPasswords = false;
};
TTaskFileCheck CheckTaskFile(const TUnicodeIniFile& ini, const TTaskVector& tasks);

// A name next to `fileName` that no file has yet: "<name>-1.ini",
// "<name>-2.ini", ... (the extension kept). Empty when none is free.
std::string FreeSettingsFileName(const std::string& fileName);

}  // namespace tessary
