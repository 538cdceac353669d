/*
 * Lists the files of a series of folder entries on a background thread, ahead of the caller that
 * takes the results by index. Run stores each finished scan and counts its names in held_, then
 * pauses while that count is over the limit; Take hands a scan out and lowers the count, which
 * lets Run go on. The counters, the results and the end flag are shared under mutex_, and changed_
 * signals changes in both directions.
 */
#include "transfer/LocalScan.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "environment/FileUtils.h"
#include "environment/StrUtils.h"

namespace tessary {

namespace {

// Files whose times are read between two looks at a stop request.
constexpr std::size_t kTimesBetweenStopChecks = 256;

}  // namespace

TEntryScan ScanEntry(const TScanEntry& entry, const std::string& exclude, bool readTimes,
                     std::stop_token stop) {
  TEntryScan scan;
  scan.Error = FindLocalFiles(entry.Dir, entry.Mask, scan.Found);
  if (scan.Error != 0) return scan;
  scan.ExcludedBy.reserve(scan.Found.size());
  for (const std::string& name : scan.Found)
    scan.ExcludedBy.push_back(MatchingMask(name, exclude, ','));
  // Times runs parallel to Found; 0 stays for excluded names, for times not asked for and for
  // those after a stop.
  scan.Times.assign(scan.Found.size(), 0);
  if (!readTimes) return scan;
  // Relative to the folder, opened once; by the whole path when it cannot be.
  const int dirFd =
      ::open(entry.Dir.empty() ? "." : entry.Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; i < scan.Found.size(); ++i) {
    // Tested before the exclusion check, at indexes 0, 256, 512 and so on, so a long run of
    // excluded names cannot delay a stop.
    if (i % kTimesBetweenStopChecks == 0 && stop.stop_requested()) break;
    if (!scan.ExcludedBy[i].empty()) continue;
    const std::string& name = scan.Found[i];
    scan.Times[i] = dirFd >= 0 ? GetFileUtcDateTimeAt(dirFd, name)
                               : GetFileUtcDateTime(JoinPath(entry.Dir, name), true);
  }
  if (dirFd >= 0) ::close(dirFd);
  return scan;
}

TLocalScan::TLocalScan(std::vector<TScanEntry> entries, std::string exclude, bool readTimes,
                       std::size_t maxHeldNames)
    : entries_(std::move(entries)),
      exclude_(std::move(exclude)),
      readTimes_(readTimes),
      maxHeldNames_(maxHeldNames),
      results_(entries_.size()),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

TLocalScan::~TLocalScan() {
  Stop();
}

void TLocalScan::Run(const std::stop_token& stop) {
  for (const TScanEntry& entry : entries_) {
    if (stop.stop_requested()) break;
    TEntryScan scan = ScanEntry(entry, exclude_, readTimes_, stop);
    // A result cut short by the stop is never taken.
    if (stop.stop_requested()) break;
    // The scan itself ran without the lock, so Take and Done are not held up by a slow folder.
    // With a limit of 1000, folders of 600 and 700 names are both stored (held_ is 1300), then Run
    // waits until Take(0) brings it to 700.
    std::unique_lock lock(mutex_);
    held_ += scan.Found.size();
    results_[done_++] = std::move(scan);
    changed_.notify_all();
    // Many large folders ahead of the run are not held at once.
    if (!changed_.wait(lock, stop, [this] { return held_ <= maxHeldNames_; })) break;
  }
  // Reached on every way out of the loop, so a Take waiting for an index that will not come
  // returns nullopt.
  const std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

// Take indexes in ascending order: while earlier results keep held_ over the limit, Run does not
// go on to later ones. A finished result is still handed out after the thread has ended.
std::optional<TEntryScan> TLocalScan::Take(std::size_t index, std::chrono::milliseconds poll,
                                           const std::function<bool()>& keepWaiting) {
  std::unique_lock lock(mutex_);
  while (done_ <= index) {
    if (ended_) return std::nullopt;
    if (changed_.wait_for(lock, poll, [&] { return done_ > index || ended_; })) continue;
    // Unlocked so that Run can store results during the callback; the loop then tests done_ again.
    lock.unlock();
    const bool wait = keepWaiting();
    lock.lock();
    if (!wait) return std::nullopt;
  }
  held_ -= results_[index].Found.size();
  changed_.notify_all();
  return std::move(results_[index]);
}

std::size_t TLocalScan::Done() {
  const std::lock_guard lock(mutex_);
  return done_;
}

void TLocalScan::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop.
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace tessary
