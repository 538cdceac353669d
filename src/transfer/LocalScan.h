#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tessary {

// One file entry of a task as the local side sees it: the folder its files
// are read from and the mask they match.
struct TScanEntry {
  std::string Dir;
  std::string Mask;
};

// What one entry found in its local folder.
struct TEntryScan {
  // 0, or the error number of the search (ENOENT: nothing matches).
  int Error = 0;
  // The names found, in the order the folder lists them.
  std::vector<std::string> Found;
  // For each found name: the exclusion mask it matches, "" when it is to be
  // decided.
  std::vector<std::string> ExcludedBy;
  // For each found name: its UTC last-write time when times were asked for
  // and it could be read, else 0.
  std::vector<double> Times;
};

// Reads an entry's folder: the matching names, the exclusion mask of each
// (exclude: comma-separated masks) and, with readTimes, the last-write time
// of each name that is not excluded. A stop request ends it early; its
// result is then incomplete.
TEntryScan ScanEntry(const TScanEntry& entry, const std::string& exclude, bool readTimes,
                     std::stop_token stop = {});

// Reads the local folders of a task's entries on a thread of their own,
// one entry after the other, while the run connects and lists the server;
// the run takes each entry's result when it gets to it. The thread shows
// nothing: whatever it found is told by the run, in the run's order. It
// holds the names of at most maxHeldNames files (or of one entry, if more)
// that the run has not taken, then waits for the run.
class TLocalScan {
 public:
  static constexpr std::size_t kMaxHeldNames = 100000;

  TLocalScan(std::vector<TScanEntry> entries, std::string exclude, bool readTimes,
             std::size_t maxHeldNames = kMaxHeldNames);
  // Stops the scan and waits for its thread.
  ~TLocalScan();
  TLocalScan(const TLocalScan&) = delete;
  TLocalScan& operator=(const TLocalScan&) = delete;

  // The result of entry `index`, each taken once. Waits for it; while it
  // waits, keepWaiting is called every `poll`, and when it answers false the
  // wait ends without a result. Nothing either once the scan was stopped
  // before it got there.
  std::optional<TEntryScan> Take(std::size_t index, std::chrono::milliseconds poll,
                                 const std::function<bool()>& keepWaiting);

  // How many entries have been read so far.
  std::size_t Done();

  // Ends the scan after the file under way and waits for its thread.
  void Stop();

 private:
  void Run(const std::stop_token& stop);

  const std::vector<TScanEntry> entries_;
  const std::string exclude_;
  const bool readTimes_;
  const std::size_t maxHeldNames_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // Guarded by mutex_: the results of the entries before done_, the names
  // in those not taken yet, and whether the thread has ended.
  std::vector<TEntryScan> results_;
  std::size_t done_ = 0;
  std::size_t held_ = 0;
  bool ended_ = false;
  // Last: the thread starts once everything above is set up.
  std::jthread thread_;
};

}  // namespace tessary
