#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "transfer/TaskRunner.h"

namespace tessary {

class TExtFtp;

// One file for a connection of the pool to upload.
struct TUploadJob {
  TFileItem File;
  std::string Dir;       // the remote directory, absolute, as the server named it
  std::string DestName;  // the name in Dir
  bool CheckTime = true;
  std::int64_t Size = 0;
};

// Uploads files through several FTP connections at once. Each connection
// runs on a thread of its own and takes the largest waiting file whenever
// it is free; files bound for one remote path go one after the other in the
// order they were added. What a connection has to tell (a file done, a
// connection that failed) reaches the thread that drives the pool as a
// report, run by Pump: front ends are only ever called from that thread.
class TUploadPool {
 public:
  using TReport = std::function<void()>;
  // Uploads a job on a connection's thread; the report tells how it went.
  using TWork = std::function<TReport(TExtFtp& ftp, const TUploadJob& job)>;
  // Connects a new connection on its thread: false when it could not (the
  // report then says why); the others go on without it.
  using TOpen = std::function<bool(TExtFtp& ftp, TReport& report)>;

  explicit TUploadPool(TWork work);
  // Stops and waits for every connection.
  ~TUploadPool();
  TUploadPool(const TUploadPool&) = delete;
  TUploadPool& operator=(const TUploadPool&) = delete;

  // A new connection: open connects it, then it uploads until the pool is
  // closed and empty (or stopped), reads its last replies and disconnects.
  void Open(std::unique_ptr<TExtFtp> ftp, TOpen open);
  // A connected client that uploads too and is handed back, connected, once
  // the pool is done (see Pump).
  void Lend(TExtFtp& ftp);

  void Add(TUploadJob job);
  // No more jobs come: the connections end when the waiting ones are done.
  void Close();
  // Cancel: no waiting job starts any more (they are dropped), and the
  // uploads under way end after their current block.
  void Stop();
  bool Stopping() const { return stop_.load(std::memory_order_acquire); }

  // Runs the reports that arrived, waiting at most `wait` for one. False
  // once the pool is closed or stopped and every connection has ended.
  bool Pump(std::chrono::milliseconds wait);

 private:
  struct TConnection {
    std::unique_ptr<TExtFtp> owned;
    TExtFtp* ftp = nullptr;
    std::thread thread;
    std::atomic<bool> opening{false};
    std::atomic<bool> busy{false};
  };
  // Ordered largest first, then in the order added.
  using TReadyKey = std::pair<std::int64_t, std::uint64_t>;

  // A connection's thread: ftp (owned when given) opened by open, if any.
  void Start(TExtFtp& ftp, std::unique_ptr<TExtFtp> owned, TOpen open);
  void Run(TConnection& connection, const TOpen& open);
  // The next job for a connection; false when there is none any more.
  bool Take(TUploadJob& job);
  // The job's remote path is free again: the next file bound for it waits no more.
  void Release(const std::string& path);
  void Post(TReport report);
  // Stops the transfer of every connection that uploads now.
  void AbortTransfers();
  static std::string PathOf(const TUploadJob& job);

  TWork work_;
  std::vector<std::unique_ptr<TConnection>> connections_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable jobsChanged_;
  std::condition_variable reportsArrived_;
  std::map<TReadyKey, TUploadJob> ready_;
  // Remote paths with a job ready or under way, and the jobs waiting behind it.
  std::unordered_map<std::string, std::deque<TUploadJob>> pathsInUse_;
  std::deque<TReport> reports_;
  std::uint64_t added_ = 0;
  std::size_t running_ = 0;  // connections whose thread has not ended
  bool closed_ = false;
  std::atomic<bool> stop_{false};
};

}  // namespace tessary
