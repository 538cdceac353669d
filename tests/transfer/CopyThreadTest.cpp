// The upload thread against a real FTP server: results, error words,
// progress, verification and cancelling.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "environment/ErrorWords.h"
#include "ftp/ExtFtp.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "transfer/CopyThread.h"

namespace tessary {
namespace {

using test::PyFtpServer;
using test::RandomBytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;

struct Event {
  TFileAction action;
  std::int64_t count;
  std::thread::id thread;
};

class CopyThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ftp_.Host = srv_.Host();
    ftp_.Port = static_cast<std::uint16_t>(srv_.Port());
    ftp_.Username = srv_.User();
    ftp_.Password = srv_.Password();
    ftp_.Connect();
    ASSERT_TRUE(ftp_.ForceDir("up"));
  }

  std::unique_ptr<TWriteFtpThread> MakeThread(const std::string& source, const std::string& dest,
                                              bool verify = false) {
    auto t = std::make_unique<TWriteFtpThread>(ftp_, source, "", dest, verify, true, 0x40000);
    t->SetOnProgress([this](TFileAction a, std::int64_t c, bool) {
      std::lock_guard lock(eventsMutex_);
      events_.push_back({a, c, std::this_thread::get_id()});
      if (onEvent_) onEvent_(a, c);
    });
    return t;
  }

  static std::int32_t Run(TWriteFtpThread& t) {
    t.Start();
    while (!t.WaitDone(std::chrono::milliseconds(10))) {
    }
    return t.ErrorCode();
  }

  std::vector<Event> Events() {
    std::lock_guard lock(eventsMutex_);
    return events_;
  }

  PyFtpServer srv_;
  TempDir dir_;
  TExtFtp ftp_;
  std::mutex eventsMutex_;
  std::vector<Event> events_;
  std::function<void(TFileAction, std::int64_t)> onEvent_;
};

TEST_F(CopyThreadTest, UploadsTheFileAndReportsItsSizeThenTheBytesDone) {
  const std::string content = RandomBytes(3 * 1024 * 1024 + 17, 3);
  const std::string source = dir_.Write("big.bin", content);
  auto t = MakeThread(source, "big.bin");
  EXPECT_FALSE(t->Done());

  EXPECT_EQ(Run(*t), 0);
  EXPECT_TRUE(t->Done());
  EXPECT_EQ(t->DestSize(), static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(ReadFile(srv_.Root() + "/up/big.bin"), content);

  const std::vector<Event> events = Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().action, acFtpWrite);
  EXPECT_EQ(events.front().count, -static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(events.back().action, acFtpWrite);
  EXPECT_EQ(events.back().count, static_cast<std::int64_t>(content.size()));
  for (size_t i = 2; i < events.size(); ++i) EXPECT_GE(events[i].count, events[i - 1].count);
}

TEST_F(CopyThreadTest, ZeroLengthFileIsAnnouncedWithCountZeroAndUploaded) {
  const std::string source = dir_.Write("empty.txt", "");
  auto t = MakeThread(source, "empty.txt");
  EXPECT_EQ(Run(*t), 0);
  ASSERT_FALSE(Events().empty());
  EXPECT_EQ(Events().front().count, 0);
  EXPECT_TRUE(test::PathExists(srv_.Root() + "/up/empty.txt"));
  EXPECT_EQ(ReadFile(srv_.Root() + "/up/empty.txt"), "");
}

struct FailureCase {
  const char* name;
  bool sourceExists;
  bool sourceIsDir;
  const char* dest;
  std::int32_t error;
  const char* text;
};

TEST_F(CopyThreadTest, LocalFailuresGiveErrorWordsWithTheCopyAction) {
  const FailureCase cases[] = {
      {"missing source", false, false, "a.txt", 0x1102, "Error - Could not open file (-> Copy)"},
      {"folder as source", false, true, "a.txt", 0x1102, "Error - Could not open file (-> Copy)"},
      {"empty destination", true, false, "", 0x1101, "Error - Could not create file (-> Copy)"},
      {"missing source and destination", false, false, "", 0x1102,
       "Error - Could not open file (-> Copy)"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = dir_.Path(std::string("src-") + c.name);
    if (c.sourceExists) WriteFile(source, "x");
    if (c.sourceIsDir) source = dir_.MakeDir(std::string("dir-") + c.name);
    auto t = MakeThread(source, c.dest);
    EXPECT_EQ(Run(*t), c.error);
    EXPECT_EQ(t->ErrorType(), 0x1000);
    EXPECT_EQ(ErrorCodeText(static_cast<TErrorWord>(t->ErrorCode())), c.text);
  }
  EXPECT_EQ(test::ListDir(srv_.Root() + "/up").size(), 0u);
}

TEST_F(CopyThreadTest, SourceDeletedBeforeTheThreadRunsGivesCouldNotOpen) {
  const std::string source = dir_.Write("gone.txt", "soon gone");
  auto t = MakeThread(source, "gone.txt");
  std::filesystem::remove(source);
  EXPECT_EQ(Run(*t), 0x1102);
}

// A FIFO (here without a writer, so that a blocking open would wait for
// ever) or a device in place of the file is refused at once as no regular
// file, and nothing reaches the server.
TEST_F(CopyThreadTest, SpecialFilesAreRefusedWithoutBlocking) {
  const std::string fifo = dir_.Path("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& source : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(source);
    auto t = MakeThread(source, "special.txt");
    t->Start();
    const bool done = t->WaitDone(std::chrono::seconds(10));
    if (!done) {
      // Let a blocked open go so that the test ends and reports.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    ASSERT_TRUE(done) << "the upload blocked";
    EXPECT_EQ(t->ErrorCode(), 0x1102);
    EXPECT_EQ(t->SysErrorMsg(), "Not a regular file: " + source);
  }
  EXPECT_EQ(test::ListDir(srv_.Root() + "/up").size(), 0u);
}

// What is done to the server's copy between the upload and its verification.
enum class Tamper { None, Truncate, FlipByte };

struct VerifyCase {
  const char* name;
  Tamper tamper;
  size_t size;
  std::int32_t error;
};

TEST_F(CopyThreadTest, VerificationComparesTheServersCopy) {
  const VerifyCase cases[] = {
      {"unchanged", Tamper::None, 100000, 0},
      {"shorter", Tamper::Truncate, 100000, 0x1115},
      {"one byte differs", Tamper::FlipByte, 100000, 0x111E},
      {"one byte differs past the first block", Tamper::FlipByte, 700001, 0x111E},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string remote = srv_.Root() + "/up/v.bin";
    const std::string content = RandomBytes(c.size, 5);
    const std::string source = dir_.Write("v.bin", content);
    onEvent_ = [&](TFileAction a, std::int64_t count) {
      // The download for the comparison is announced: change the server's copy now.
      if (a != acFtpRead || count >= 0) return;
      std::string data = ReadFile(remote);
      if (c.tamper == Tamper::Truncate) data.pop_back();
      if (c.tamper == Tamper::FlipByte) data[data.size() - 2] ^= 0x20;
      WriteFile(remote, data);
    };
    auto t = MakeThread(source, "v.bin", true);
    EXPECT_EQ(Run(*t), c.error);
    onEvent_ = nullptr;
  }
}

// A large comparison copy goes to a private file of its own in the client's
// temporary folder: a file or link planted under a fixed name is never
// opened, and nothing stays behind.
TEST_F(CopyThreadTest, LargeVerificationGoesThroughAPrivateTemporaryFile) {
  const std::string temp = dir_.MakeDir("temp");
  ftp_.SetTempDir(temp);
  const std::string victim = dir_.Write("victim.txt", "keep me");
  ASSERT_EQ(symlink(victim.c_str(), (temp + "/compare.tmp").c_str()), 0);
  const std::string content = RandomBytes(kVerifyInMemoryLimit + 4096, 8);
  const std::string source = dir_.Write("large.bin", content);
  std::int64_t copied = 0;
  onEvent_ = [&](TFileAction a, std::int64_t count) {
    if (a == acFtpRead && count > 0) copied = count;
  };
  auto t = MakeThread(source, "large.bin", true);
  EXPECT_EQ(Run(*t), 0);
  onEvent_ = nullptr;
  EXPECT_EQ(copied, static_cast<std::int64_t>(content.size()));  // read back in full
  EXPECT_EQ(ReadFile(victim), "keep me");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(temp))
    left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ElementsAre("compare.tmp"));  // only the planted link

  // A folder where no file can be made: the comparison fails as a read of
  // the second file, and the upload itself stands.
  ftp_.SetTempDir(dir_.Path("missing"));
  auto t2 = MakeThread(source, "large2.bin", true);
  EXPECT_EQ(Run(*t2), 0x1301);
  EXPECT_EQ(std::filesystem::file_size(srv_.Root() + "/up/large2.bin"), content.size());
}

void ConnectTo(TExtFtp& ftp, const PyFtpServer& srv) {
  ftp.Host = srv.Host();
  ftp.Port = static_cast<std::uint16_t>(srv.Port());
  ftp.Username = srv.User();
  ftp.Password = srv.Password();
  ftp.Connect();
}

// Destroying a running upload asks it to stop first: a transfer that the
// server breaks every time is not retried through all reconnect rounds.
TEST(CopyThreadStopTest, DestroyingARunningUploadStopsItsRetries) {
  test::PyFtpOptions o;
  o.closeDataAfterBytes = 64 * 1024;
  o.closeDataTimes = 0;  // every upload breaks
  PyFtpServer srv(o);
  TempDir dir;
  TExtFtp ftp;
  ConnectTo(ftp, srv);
  const std::string source = dir.Write("broken.bin", RandomBytes(1024 * 1024, 5));
  std::atomic<bool> started{false};
  auto t = std::make_unique<TWriteFtpThread>(ftp, source, "", "broken.bin", false, true, 0x40000);
  t->SetOnProgress([&](TFileAction, std::int64_t count, bool) {
    // Holds the worker in its first attempt until the stop request is there.
    if (count > 0 && !started.exchange(true))
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  t->Start();
  while (!started && !t->Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(t->Done());
  t.reset();
  std::vector<std::string> stores;
  for (const std::string& c : srv.Commands())
    if (c.starts_with("STOR")) stores.push_back(c);
  EXPECT_THAT(stores, ElementsAre("STOR broken.bin"));
}

// A status display may ask whether the connection stands while the worker
// loses it and builds a new one (run under TSan too).
TEST(CopyThreadStopTest, ConnectedCanBeAskedWhileTheWorkerReconnects) {
  test::PyFtpOptions o;
  o.dropOnCommand = "STOR";            // the first store loses the control connection
  o.closeDataAfterBytes = 256 * 1024;  // and the next one its data connection
  PyFtpServer srv(o);
  TempDir dir;
  TExtFtp ftp;
  ConnectTo(ftp, srv);
  const std::string content = RandomBytes(4 * 1024 * 1024, 6);
  const std::string source = dir.Write("again.bin", content);
  TWriteFtpThread t(ftp, source, "", "again.bin", false, true, 0x40000);
  t.Start();
  int polls = 0;
  while (!t.Done()) {
    ftp.Connected();
    ++polls;
  }
  t.WaitDone(std::chrono::seconds(60));
  EXPECT_EQ(t.ErrorCode(), 0);
  EXPECT_TRUE(ReadFile(srv.Root() + "/again.bin") == content);
  EXPECT_GT(polls, 0);
  EXPECT_GE(srv.Connections(), 2);  // the worker built new connections meanwhile
  EXPECT_TRUE(ftp.Connected());
}

TEST_F(CopyThreadTest, CancelEndsAsTerminatedByUserOnceTheThreadIsDone) {
  const std::string content = RandomBytes(40 * 1024 * 1024, 9);
  const std::string source = dir_.Write("cancel.bin", content);
  std::atomic<bool> started{false};
  onEvent_ = [&](TFileAction, std::int64_t count) {
    // Holds the worker inside its first progress report, so that the cancel
    // request surely arrives while the upload runs.
    if (count > 0 && !started.exchange(true))
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  auto t = MakeThread(source, "cancel.bin");
  t->Start();
  while (!started && !t->Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(t->Done()) << "the upload ended before it could be cancelled";
  t->CancelThread();
  EXPECT_TRUE(t->Done());
  EXPECT_EQ(t->ErrorCode(), 0x1080);
  EXPECT_EQ(ErrorCodeText(static_cast<TErrorWord>(t->ErrorCode())), "Terminated by user (-> Copy)");
}

// Runs the worker's calls on the thread that pumps, as a window loop would.
class QueueSync final : public TMainThreadSync {
 public:
  void Synchronize(const std::function<void()>& call) override {
    std::unique_lock lock(mutex_);
    bool done = false;
    queue_.push_back([&] {
      call();
      std::lock_guard inner(mutex_);
      done = true;
      ran_.notify_all();
    });
    ran_.wait(lock, [&] { return done; });
  }
  void ProcessMessages() override {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ran_;
  std::deque<std::function<void()>> queue_;
};

TEST_F(CopyThreadTest, WithASyncProgressRunsOnThePumpingThreadWhileTheWorkerWaits) {
  QueueSync sync;
  const std::string content = RandomBytes(2 * 1024 * 1024, 4);
  const std::string source = dir_.Write("sync.bin", content);
  auto t = MakeThread(source, "sync.bin");
  t->SetSync(&sync);
  t->Start();
  while (!t->WaitDone(std::chrono::milliseconds(10))) sync.ProcessMessages();
  sync.ProcessMessages();

  EXPECT_EQ(t->ErrorCode(), 0);
  const std::vector<Event> events = Events();
  ASSERT_GE(events.size(), 2u);
  for (const Event& e : events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_EQ(events.back().count, static_cast<std::int64_t>(content.size()));
}

}  // namespace
}  // namespace tessary
