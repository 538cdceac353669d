/*
 * Stateless helpers over strings and task lists, which touch no widget. One scan of the entries
 * yields the flags for the dependent controls. Removal brings both sides to the backslash form
 * first, so callers may pass either spelling.
 */
#include "gui/MainRules.h"

#include <algorithm>

#include "environment/StrUtils.h"

namespace tessary {

TFileListState FileListState(const std::vector<std::string>& entries, bool hasTarget) {
  bool masks = false;
  bool folders = false;
  for (const std::string& entry : entries) {
    masks = masks || entry.find_first_of("*?") != std::string::npos;
    // Both separators count: entries written on Windows use "\".
    folders = folders || entry.find_first_of("\\/") != std::string::npos;
  }
  TFileListState state;
  // A lone "a.txt" can be renamed; "*.txt", "dir\a.txt" or two plain names cannot, as one new name
  // fits one file.
  state.Rename = entries.size() == 1 && !masks && !folders;
  state.Remove = !entries.empty();
  state.Exclude = masks;
  state.Copy = hasTarget && !entries.empty();
  return state;
}

std::string ShownEntry(const std::string& stored) {
  std::string shown = stored;
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

std::string StoredEntry(const std::string& shown) {
  std::string stored = shown;
  std::replace(stored.begin(), stored.end(), '/', '\\');
  return stored;
}

int RemoveEntries(std::vector<std::string>& entries, const std::vector<std::string>& chosen) {
  int removed = 0;
  for (const std::string& entry : chosen) {
    const std::string stored = StoredEntry(entry);
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
      return SameText(StoredEntry(e), stored);
    });
    // An entry without a match is skipped and not counted; a match erases only the first of
    // several duplicates.
    if (found == entries.end()) continue;
    entries.erase(found);
    ++removed;
  }
  return removed;
}

TTaskNameCheck CheckNewTaskName(const TTaskVector& tasks, const std::string& name) {
  if (Trim(name).empty()) return TTaskNameCheck::Empty;
  for (const auto& task : tasks)
    if (SameText(task->TaskName, name)) return TTaskNameCheck::Taken;
  return TTaskNameCheck::Ok;
}

int SelectionAfterRemoval(int removed, int countAfter) {
  if (countAfter <= 0) return -1;
  // With 3 entries left, removing index 3 selects 2, while removing index 1 keeps 1.
  return std::min(std::max(removed, 0), countAfter - 1);
}

}  // namespace tessary
