#pragma once

#include <memory>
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

}  // namespace tessary
