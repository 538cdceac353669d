/*
 * Hands upload jobs to connection threads and brings their results back to the thread that calls
 * Pump. Add puts a job in ready_, or behind its remote path in pathsInUse_; each thread in Run
 * takes a job, works on it, posts the report and releases the path. The mutex guards the queues
 * and counters but not connections_, so Open, Lend, Stop and Pump belong on one thread.
 */
#include "transfer/UploadPool.h"

#include "ftp/ExtFtp.h"

namespace tessary {

TUploadPool::TUploadPool(TWork work) : work_(std::move(work)) {}

TUploadPool::~TUploadPool() {
  // Without the stop, a thread waiting in Take might never wake and the joins would hang.
  Stop();
  for (auto& connection : connections_)
    if (connection->thread.joinable()) connection->thread.join();
}

void TUploadPool::Open(std::unique_ptr<TExtFtp> ftp, TOpen open) {
  TExtFtp& client = *ftp;
  Start(client, std::move(ftp), std::move(open));
}

void TUploadPool::Lend(TExtFtp& ftp) {
  Start(ftp, nullptr, {});
}

void TUploadPool::Start(TExtFtp& ftp, std::unique_ptr<TExtFtp> owned, TOpen open) {
  auto connection = std::make_unique<TConnection>();
  connection->ftp = &ftp;
  connection->owned = std::move(owned);
  connection->opening.store(static_cast<bool>(open));
  {
    // Counted before the thread exists, so Pump on a closed pool can't take a connection about to
    // start for one that has ended.
    const std::lock_guard lock(mutex_);
    ++running_;
  }
  TConnection& c = *connection;
  connections_.push_back(std::move(connection));
  c.thread = std::thread([this, &c, open = std::move(open)] { Run(c, open); });
}

// Adds a slash only where needed, so "/" and "/a" give "/b" and "/a/b" for "b". The result is the
// key in pathsInUse_.
std::string TUploadPool::PathOf(const TUploadJob& job) {
  return job.Dir + (job.Dir.ends_with('/') ? "" : "/") + job.DestName;
}

void TUploadPool::Add(TUploadJob job) {
  {
    const std::lock_guard lock(mutex_);
    if (stop_.load()) return;
    auto [inUse, fresh] = pathsInUse_.try_emplace(PathOf(job));
    if (!fresh) {
      inUse->second.push_back(std::move(job));
      return;
    }
    // The negated size puts large jobs first and the counter settles ties: sizes 10, 500, 500 give
    // (-10,0), (-500,1), (-500,2), taken in the order 1, 2, 0.
    const TReadyKey key{-job.Size, added_++};
    ready_.emplace(key, std::move(job));
  }
  jobsChanged_.notify_one();
}

void TUploadPool::Close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  jobsChanged_.notify_all();
}

void TUploadPool::Stop() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock, so a thread between its check and its sleep in Take can't miss the
    // wake-up.
    if (!stop_.exchange(true)) {
      ready_.clear();
      pathsInUse_.clear();
    }
  }
  jobsChanged_.notify_all();
  for (auto& connection : connections_) {
    // A connection still connecting gives up at once; one in the middle of
    // a store is left to end it and dispose of what it left.
    if (connection->opening.load()) connection->ftp->Interrupt();
  }
  AbortTransfers();
}

void TUploadPool::AbortTransfers() {
  for (auto& connection : connections_) {
    if (!connection->busy.load()) continue;
    connection->ftp->AbortTransfer();
    connection->ftp->Abort();
  }
}

bool TUploadPool::Take(TUploadJob& job) {
  std::unique_lock lock(mutex_);
  jobsChanged_.wait(lock, [this] { return stop_.load() || !ready_.empty() || closed_; });
  // A stop wins over waiting jobs, while a closed pool still hands out what is ready.
  if (stop_.load() || ready_.empty()) return false;
  auto first = ready_.begin();
  job = std::move(first->second);
  ready_.erase(first);
  return true;
}

void TUploadPool::Release(const std::string& path) {
  {
    const std::lock_guard lock(mutex_);
    const auto inUse = pathsInUse_.find(path);
    // Stop has emptied the map while this job ran.
    if (inUse == pathsInUse_.end()) return;
    if (inUse->second.empty()) {
      pathsInUse_.erase(inUse);
      return;
    }
    TUploadJob next = std::move(inUse->second.front());
    inUse->second.pop_front();
    const TReadyKey key{-next.Size, added_++};
    ready_.emplace(key, std::move(next));
  }
  jobsChanged_.notify_one();
}

void TUploadPool::Post(TReport report) {
  {
    const std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  reportsArrived_.notify_one();
}

void TUploadPool::Run(TConnection& connection, const TOpen& open) {
  TExtFtp& ftp = *connection.ftp;
  bool opened = true;
  if (open) {
    TReport report;
    opened = !stop_.load() && open(ftp, report);
    connection.opening.store(false);
    if (report) Post(std::move(report));
  }
  if (opened) {
    TUploadJob job;
    while (Take(job)) {
      connection.busy.store(true);
      // A stop that came while the job was taken finds it busy now.
      if (stop_.load()) ftp.Abort();
      TReport report = work_(ftp, job);
      connection.busy.store(false);
      Post(std::move(report));
      // Comes before this thread's next Take, so a job waiting behind the path finds a taker even
      // if the other connections have already ended.
      Release(PathOf(job));
    }
    // Time stamps sent ahead are answered before the connection ends.
    ftp.FinishCommandsAhead();
    if (connection.owned) ftp.Disconnect();
  }
  {
    const std::lock_guard lock(mutex_);
    // Follows the last Post, so once running_ is 0 all reports are in the queue.
    --running_;
  }
  reportsArrived_.notify_one();
}

bool TUploadPool::Pump(std::chrono::milliseconds wait) {
  std::deque<TReport> reports;
  bool more = true;
  {
    std::unique_lock lock(mutex_);
    if (reports_.empty() && wait.count() > 0)
      reportsArrived_.wait_for(lock, wait, [this] {
        return !reports_.empty() || ((closed_ || stop_.load()) && running_ == 0);
      });
    // Swapped out so that the reports run without the lock and may call Add.
    reports.swap(reports_);
    more = !((closed_ || stop_.load()) && running_ == 0);
  }
  for (TReport& report : reports) report();
  // A transfer that began after its abort cleared the flag gets it again.
  if (stop_.load()) AbortTransfers();
  return more || !reports.empty();
}

}  // namespace tessary
