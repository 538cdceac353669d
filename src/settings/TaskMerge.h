#pragma once

#include <functional>
#include <string>

#include "settings/TaskFile.h"

namespace tessary {

// A deep copy of a task list.
TTaskVector CopyTasks(const TTaskVector& tasks);

// True when both tasks would be stored alike (passwords compared in clear).
bool SameStoredTask(const TCopySettings& a, const TCopySettings& b);

// Merges the tasks of one window into the tasks another program wrote in
// the meantime. `base` is the list this window read (or last wrote),
// `mine` the list it holds now and `theirs` the list the file holds now.
// Tasks are matched by name without regard to case. Only this window's own
// changes are applied to `theirs`:
// - a task added here is appended (or replaces one of that name added there);
// - a task edited here replaces the one there (the last writer wins, also
//   over an edit there, and brings back a task removed there);
// - a task removed here is removed there (also when it was edited there);
// - a task this window left alone stays as the file has it, removed when
//   the file no longer holds it.
// The result keeps the order of `theirs`, with additions at the end.
TTaskVector MergeTasks(const TTaskVector& base, const TTaskVector& mine, const TTaskVector& theirs);

// Writes the tasks of this window to `fileName` under its lock: the file
// is read again, `mine` merged into its tasks as MergeTasks does, and the
// result written with "LastTask" on the task named `lastTaskName` (none when
// the merged list does not hold it). Sections other than the tasks stay;
// `writeMore` may add its own before the file is written. Returns the list
// written. Throws TIniFileError when the file cannot be read or written (the
// old file is then unchanged).
TTaskVector WriteTasksMerged(const std::string& fileName, const TTaskVector& base,
                             const TTaskVector& mine, const std::string& lastTaskName,
                             const std::function<void(TUnicodeIniFile&)>& writeMore = {});

// An exclusive lock of a settings file for one read-merge-write: a lock on
// "<file>.lock" beside it, held until the object goes. A lock file that
// cannot be made (a folder that may not be written) leaves the object
// unlocked; the write itself then reports why it failed.
class TSettingsFileLock {
 public:
  explicit TSettingsFileLock(const std::string& fileName);
  ~TSettingsFileLock();
  TSettingsFileLock(const TSettingsFileLock&) = delete;
  TSettingsFileLock& operator=(const TSettingsFileLock&) = delete;

  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tessary
