#pragma once

// The main window's rules, apart from its widgets: which controls a task's
// file list enables, how entries are shown and removed, and which names a
// new task may take.

#include <string>
#include <vector>

#include "settings/TaskFile.h"

namespace tessary {

// The controls that depend on a task's file entries and target.
struct TFileListState {
  bool Rename = false;   // one plain file name: it may be uploaded under another name
  bool Remove = false;   // entries to remove or clear
  bool Exclude = false;  // a mask among the entries: exclusions apply
  bool Copy = false;     // entries and a target: the task can run
  bool operator==(const TFileListState&) const = default;
};
TFileListState FileListState(const std::vector<std::string>& entries, bool hasTarget);

// File entries are stored with "\" between folders, as the settings file
// has them everywhere; the window shows and takes them with "/".
std::string ShownEntry(const std::string& stored);
std::string StoredEntry(const std::string& shown);

// Removes one entry for each of `chosen` (shown or stored form), matched
// without regard to case; returns how many went.
int RemoveEntries(std::vector<std::string>& entries, const std::vector<std::string>& chosen);

// Whether a name can be given to a new task.
enum class TTaskNameCheck { Ok, Empty, Taken };
TTaskNameCheck CheckNewTaskName(const TTaskVector& tasks, const std::string& name);

// The entry selected after the one at `removed` left a list of `countAfter`
// entries: the one that took its place, or the new last one; -1 for none.
int SelectionAfterRemoval(int removed, int countAfter);

}  // namespace tessary
