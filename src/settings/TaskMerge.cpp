/*
 * Saves a task list without losing what another program has stored since it was loaded.
 * WriteTasksMerged locks the settings file, reads its present tasks and merges them with the
 * caller's list, using the list as first loaded (base) to tell who changed what. It then rewrites
 * the task sections and returns the merged list. Tasks are matched by folded name, so renaming one
 * counts as removing it and adding another.
 */
#include "settings/TaskMerge.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <unordered_map>

#include "environment/StrUtils.h"
#include "settings/TaskSection.h"

namespace tessary {
namespace {

// Takes the task by value, so clearing the passwords leaves the caller's alone. The fixed section
// name keeps a task's place in the list out of the comparison, and only what WriteTaskSection
// stores counts, besides the name.
std::string StoredText(TCopySettings task) {
  // Stored passwords are encrypted with a random fill: compared apart.
  task.FtpPar.Password.clear();
  task.FtpPar.Proxy.Password.clear();
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(std::string());
  WriteTaskSection(ini, "Task", task);
  return task.TaskName + "\n" + ini.ToText();
}

// Folded name -> the task of that name (the first one).
std::unordered_map<std::string, const TCopySettings*> ByName(const TTaskVector& tasks) {
  std::unordered_map<std::string, const TCopySettings*> index;
  for (const std::unique_ptr<TCopySettings>& task : tasks)
    index.try_emplace(UpperCase(task->TaskName), task.get());
  return index;
}

const TCopySettings* Find(const std::unordered_map<std::string, const TCopySettings*>& index,
                          const std::string& name) {
  const auto it = index.find(UpperCase(name));
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

TTaskVector CopyTasks(const TTaskVector& tasks) {
  TTaskVector copy;
  copy.reserve(tasks.size());
  for (const std::unique_ptr<TCopySettings>& task : tasks)
    copy.push_back(std::make_unique<TCopySettings>(*task));
  return copy;
}

bool SameStoredTask(const TCopySettings& a, const TCopySettings& b) {
  // The passwords are compared in clear here because StoredText leaves them out.
  return a.FtpPar.Password == b.FtpPar.Password &&
         a.FtpPar.Proxy.Password == b.FtpPar.Proxy.Password && StoredText(a) == StoredText(b);
}

// Keeps the order of the file and appends tasks found only here. The result holds copies, so it
// shares no task with the three lists.
TTaskVector MergeTasks(const TTaskVector& base, const TTaskVector& mine,
                       const TTaskVector& theirs) {
  const auto baseIndex = ByName(base);
  const auto mineIndex = ByName(mine);
  // What this window did to a task of its own list.
  auto changedHere = [&](const TCopySettings& task) {
    const TCopySettings* before = Find(baseIndex, task.TaskName);
    return before == nullptr || !SameStoredTask(*before, task);
  };

  TTaskVector merged;
  std::unordered_map<std::string, bool> placed;
  for (const std::unique_ptr<TCopySettings>& there : theirs) {
    const std::string key = UpperCase(there->TaskName);
    // Of several tasks with the same folded name, only the first is kept.
    if (placed.count(key) != 0) continue;
    const TCopySettings* here = Find(mineIndex, there->TaskName);
    if (here == nullptr) {
      // Removed here: it goes. Never known here: it stays.
      if (Find(baseIndex, there->TaskName) != nullptr) continue;
      merged.push_back(std::make_unique<TCopySettings>(*there));
    } else {
      // A change made here wins even when the file's task changed too: with port 21 in base, 2121
      // here and 990 in the file, the result is 2121. Had it stayed 21 here, the file's 990 would
      // be taken.
      merged.push_back(std::make_unique<TCopySettings>(changedHere(*here) ? *here : *there));
    }
    placed[key] = true;
  }
  for (const std::unique_ptr<TCopySettings>& here : mine) {
    const std::string key = UpperCase(here->TaskName);
    if (placed.count(key) != 0) continue;
    // Not in the file: added here, or removed there. A removal there holds
    // unless this window changed the task since.
    if (!changedHere(*here)) continue;
    merged.push_back(std::make_unique<TCopySettings>(*here));
    placed[key] = true;
  }
  return merged;
}

TTaskVector WriteTasksMerged(const std::string& fileName, const TTaskVector& base,
                             const TTaskVector& mine, const std::string& lastTaskName,
                             const std::function<void(TUnicodeIniFile&)>& writeMore) {
  // Locked before the file is read and, being declared first, released after everything else here
  // is gone. A save by another program between reading and writing would otherwise be lost.
  TSettingsFileLock lock(fileName);
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
  TTaskVector merged = MergeTasks(base, mine, ReadTasks(ini));
  // Searched by name because merging can move tasks; stays -1 when the selected task is gone.
  int lastTask = -1;
  for (size_t i = 0; i < merged.size() && !lastTaskName.empty(); ++i) {
    if (SameText(merged[i]->TaskName, lastTaskName)) {
      lastTask = static_cast<int>(i);
      break;
    }
  }
  EraseTaskSections(ini);
  WriteTasks(ini, merged, lastTask);
  if (writeMore) writeMore(ini);
  ini.UpdateFile();
  return merged;
}

TSettingsFileLock::TSettingsFileLock(const std::string& fileName) {
  const std::string lockName = fileName + ".lock";
  // The lock sits on a file of its own, since replacing the settings file by a rename would leave
  // a lock on the old one. O_CLOEXEC keeps started programs from inheriting the descriptor and
  // with it the lock. If opening fails, the caller goes on without a lock.
  fd_ = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  // Waits until the lock is free; a signal only restarts the wait. A second lock object for the
  // same file in one thread would wait for the first forever.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

TSettingsFileLock::~TSettingsFileLock() {
  // Closing releases the lock; the lock file itself stays for the next user.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tessary
