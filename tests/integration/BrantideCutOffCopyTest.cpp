// Brantide stopped by a signal while the server would not delete what the
// upload left: later "never" runs report the file as failed, in their lines,
// summary and exit code, until a full upload replaces the cut-off copy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "integration/BrantideSupport.h"
#include "support/FtpServers.h"

namespace tessary::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// 768 MiB is 805306368 bytes, enough that the signal can land while the upload is still going on;
// the size check on what is left fails if the upload finished first.
constexpr std::int64_t kBigSize = 768LL * 1024 * 1024;
constexpr const char* kReason =
    "the server holds a cut-off copy from an earlier cancelled upload; delete it on the server "
    "or run the task once with \"always\"";

// Gives -1 when stat fails, so a file not there yet counts as smaller than any limit in the
// polling loop, and the later check for more than 0 bytes rejects a missing file as well as an
// empty one.
std::int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(BrantideCutOffCopy, NeverRunsReportItAsFailedUntilAFullUpload) {
  PyFtpOptions o;
  o.disabled = {"DELE"};
  PyFtpServer server(o);
  MakeDirs(server.Root() + "/in");
  BrantideRunner b;
  {
    // A large file whose blocks cost nothing to make.
    std::ofstream f(b.Source() + "big.bin", std::ios::binary);
    // One byte at offset kBigSize - 1 makes the length exactly kBigSize. The enclosing block
    // closes the stream, so the file is complete before a run reads it.
    f.seekp(kBigSize - 1);
    f.put('x');
  }
  TCopySettings task =
      b.Task("Big", server.Host(), server.Port(), server.User(), server.Password(), "in");
  task.SFiles = {"big.bin"};
  task.OvWrMode = kOverwriteNever;
  b.WriteTasks({task});
  const std::string state = b.Dir().Path("state");
  const std::string record = state + "/tessary/remnants";
  const std::string remote = server.Root() + "/in/big.bin";
  ProcessOptions withState;
  // All runs share this state folder: the record the cancelled run leaves there is what later runs
  // are checked against.
  withState.env["XDG_STATE_HOME"] = state;

  {
    ProcessOptions options = b.Options({"Big"});
    options.env["XDG_STATE_HOME"] = state;
    BackgroundProcess run(b.Program(), options);
    // Waits at most 3000 x 10 ms, about 30 s, for 1 MiB to arrive, so the signal finds a partly
    // stored file. A run that ends early stops the wait.
    for (int i = 0; i < 3000 && SizeOf(remote) < 1024 * 1024 && run.Running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(run.Pid(), SIGINT);
    for (int i = 0; i < 3000 && run.Running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const ProcessResult r = run.Stop();
    // The shell's convention for death by signal: SIGINT is 2, so 130.
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr("==> The incomplete copy of big.bin is left on the server, "
                                 "dated 1980-01-02"));
  }
  const std::int64_t left = SizeOf(remote);
  ASSERT_GT(left, 0);
  ASSERT_LT(left, kBigSize);
  const std::string recorded = ReadFile(record);
  // The tabs on both sides pin the whole size field: a recorded 10485760 would not pass for
  // 1048576.
  EXPECT_THAT(recorded, HasSubstr("\t/in/big.bin\t" + std::to_string(left) + "\t"));

  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    const std::string summary = b.Dir().Path(dry ? "dry.json" : "run.json");
    std::vector<std::string> args = {"Big", "--summary", summary};
    if (dry) args.push_back("--dry-run");
    const ProcessResult r = b.Run(args, withState);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_THAT(RunLines(r.out), Contains(dry ? std::string("skip    big.bin  (") + kReason + ")"
                                              : std::string("==> big.bin: ") + kReason))
        << r.out;
    const json t = json::parse(ReadFile(summary)).at("tasks").at(0);
    ASSERT_EQ(t.at("failed").size(), 1u) << t.dump(1);
    const json& failed = t.at("failed").at(0);
    EXPECT_EQ(failed.at("path"), "big.bin");
    EXPECT_EQ(failed.at("error"), "cut-off");
    EXPECT_THAT(failed.at("message").get<std::string>(), HasSubstr("cut-off copy"));
    // "Never" would normally skip a file that exists; here it must count as failed and nowhere
    // else.
    EXPECT_TRUE(t.at("uploaded").empty());
    EXPECT_TRUE(t.at("skipped").empty());
    EXPECT_EQ(SizeOf(remote), left);
    // Neither pass may alter the copy or its record, or the next one would start from a different
    // state.
    EXPECT_EQ(ReadFile(record), recorded);
  }

  // What the message advises: one run with "always" uploads the whole file
  // and ends the report.
  task.OvWrMode = kOverwriteAlways;
  // Changing the struct alone does not reach the program; the tasks must be written again before
  // each run.
  b.WriteTasks({task});
  const ProcessResult always = b.Run({"Big"}, withState);
  EXPECT_EQ(always.exitCode, 0) << always.Describe();
  EXPECT_EQ(SizeOf(remote), kBigSize);
  EXPECT_THAT(ReadFile(record), Not(HasSubstr("big.bin")));
  task.OvWrMode = kOverwriteNever;
  b.WriteTasks({task});
  // The file is whole now, so "never" leaves it alone without the cut-off message.
  const ProcessResult never = b.Run({"Big"}, withState);
  EXPECT_THAT(RunLines(never.out), Contains("=> 0 File(s) copied")) << never.out;
  EXPECT_THAT(never.out, Not(HasSubstr("cut-off")));
}

}  // namespace
}  // namespace tessary::test
