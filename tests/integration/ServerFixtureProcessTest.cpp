// The child-process and temporary-folder helpers that every process-level
// test relies on.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "support/Process.h"
#include "support/TempDir.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

// The options are taken by value and only args is replaced, so callers can set input, environment
// or time limit without their own object changing.
ProcessResult Sh(const std::string& script, ProcessOptions o = {}) {
  o.args = {"-c", script};
  return RunProcess("/bin/sh", o);
}

TEST(ServerFixtureTempDir, WritesReadsAndRemovesItsFolder) {
  // Declared outside the block so that the path can still be checked after the TempDir has been
  // destroyed.
  std::string path;
  {
    TempDir dir;
    path = dir.Path();
    std::string bytes = RandomBytes(70000, 7);
    // The folders "a" and "a/b" do not exist yet, so Write has to create them.
    std::string f = dir.Write("a/b/c.bin", bytes);
    EXPECT_EQ(f, path + "/a/b/c.bin");
    EXPECT_EQ(ReadFile(f), bytes);
    AppendFile(f, "tail");
    EXPECT_EQ(ReadFile(f), bytes + "tail");
    dir.MakeDir("empty");
    EXPECT_EQ(ListDir(path), (std::vector<std::string>{"a", "empty"}));
    SetFileTime(f, 1000000000);
    EXPECT_NE(RandomBytes(64, 1), RandomBytes(64, 2));
  }
  EXPECT_FALSE(PathExists(path));
  EXPECT_THROW(ReadFile(path + "/a/b/c.bin"), std::runtime_error);
}

TEST(ServerFixtureProcess, CapturesOutputsAndExitCode) {
  ProcessResult r = Sh("printf 'out\\n'; printf 'err' >&2; exit 3");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err");
  EXPECT_FALSE(r.timedOut);
}

TEST(ServerFixtureProcess, LargeOutputAndInputDoNotBlock) {
  // More than a pipe holds in both directions at once.
  ProcessOptions o;
  o.stdinText = RandomBytes(1 << 20, 3);
  // cat echoes while it reads. A helper that sent the whole mebibyte before reading anything would
  // fill both pipes, and each side would wait for the other forever.
  o.args = {"-c", "cat; head -c 300000 /dev/zero >&2"};
  ProcessResult r = RunProcess("sh", o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, o.stdinText);
  EXPECT_EQ(r.err.size(), 300000u);
}

TEST(ServerFixtureProcess, EnvironmentWorkDirAndStdin) {
  TempDir dir;
  // Set in the test process first, so that there is an inherited variable for the child to lose.
  setenv("TESSARY_FIXTURE_UNSET_ME", "present", 1);
  ProcessOptions o;
  o.env["TESSARY_FIXTURE_SET"] = "value with spaces";
  // An empty optional removes the variable. The script's "${NAME-unset}" form prints "unset" only
  // for a missing variable, so one that was merely made empty would fail the comparison.
  o.env["TESSARY_FIXTURE_UNSET_ME"] = std::nullopt;
  o.workDir = dir.Path();
  o.stdinText = "line one\n";
  ProcessResult r =
      Sh("printf '%s|%s|' \"$TESSARY_FIXTURE_SET\" \"${TESSARY_FIXTURE_UNSET_ME-unset}\"; pwd; "
         "read -r l; printf '%s' \"$l\"",
         o);
  unsetenv("TESSARY_FIXTURE_UNSET_ME");
  EXPECT_EQ(r.out, "value with spaces|unset|" + dir.Path() + "\nline one") << r.Describe();

  o = {};
  // The exact match on one line shows that nothing was inherited from the test process.
  o.clearEnv = true;
  o.env["ONLY"] = "1";
  r = RunProcess("/usr/bin/env", o);
  EXPECT_EQ(r.out, "ONLY=1\n");
}

TEST(ServerFixtureProcess, ClosedStdinDiffersFromEmptyStdin) {
  ProcessOptions o;
  o.closeStdin = true;
  // With descriptor 0 closed, reading it fails with EBADF.
  EXPECT_NE(Sh("cat <&0", o).exitCode, 0);
  // Without options the input is empty but open, so cat sees the end of the file at once and
  // succeeds.
  EXPECT_EQ(Sh("cat <&0").exitCode, 0);
}

TEST(ServerFixtureProcess, TimeOutKillsTheWholeGroup) {
  TempDir dir;
  ProcessOptions o;
  o.timeout = 300ms;
  // The grandchild would write the file after the time-out if it survived.
  std::string marker = dir.Path("late");
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = Sh("(sleep 1; touch " + marker + ") & sleep 30", o);
  // Far below the 30 seconds of the main sleep, so the call must have returned because of the time
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  // Together with the 300 ms limit this is at least 1.8 seconds after the start, well past the one
  // second after which a surviving grandchild would create the file.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(PathExists(marker));
}

TEST(ServerFixtureProcess, MissingProgramThrows) {
  // A program that cannot be started is an exception and not an exit code, so it cannot be
  // mistaken for a program that ran and failed. The same holds for a missing working folder.
  EXPECT_THROW(RunProcess("/nonexistent/program"), std::runtime_error);
  ProcessOptions o;
  o.workDir = "/nonexistent/folder";
  EXPECT_THROW(RunProcess("/bin/true", o), std::runtime_error);
}

TEST(ServerFixturePty, TypedKeysReachAProgramReadingTheTerminal) {
  // Canonical mode: the terminal driver applies Backspace (DEL) itself.
  ProcessOptions o;
  o.args = {"-c",
            "[ -t 0 ] && [ -t 1 ] || exit 9; stty -echo; printf 'Password: '; read -r l; "
            "stty echo; printf '\\n<%s>\\n' \"$l\"; exit 4"};
  PtyProcess p("/bin/sh", o);
  // The script turns echo off before it prints the prompt, so once the prompt is seen, typed keys
  // no longer appear on the screen.
  ASSERT_TRUE(p.WaitFor("Password: ")) << p.Screen();
  // The keys are a, b, Backspace, c and Enter, which leaves "ac". The literal is split because
  // "\x7fc" would be read as one longer hexadecimal escape.
  p.Write(
      "ab\x7f"
      "c\r");
  ProcessResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4) << r.Describe();
  // The terminal turns the program's "\n" into "\r\n" on output.
  EXPECT_NE(r.out.find("<ac>\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ab"), std::string::npos) << "echo was off: " << r.out;
}

TEST(ServerFixtureBackground, StopEndsServerAndItsHelpers) {
  TempDir dir;
  std::string marker = dir.Path("late");
  ProcessOptions o;
  // Ignores SIGTERM, so Stop has to fall back to SIGKILL.
  o.args = {"-c", "trap '' TERM; (sleep 2; touch " + marker +
                      ") & echo ready; echo diag >&2; while :; do sleep 0.1; done"};
  // Held by a pointer so that the object can be destroyed before the final check on the marker
  // file.
  auto p = std::make_unique<BackgroundProcess>("/bin/sh", o);
  ASSERT_TRUE(p->WaitForOutput("ready", 5s)) << p->Stderr();
  EXPECT_TRUE(p->Running());
  // The program is still running but silent, so this has to give up after 200 ms and return false.
  EXPECT_FALSE(p->WaitForOutput("never printed", 200ms));
  ProcessResult r = p->Stop(300ms);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.err, "diag\n");
  EXPECT_FALSE(p->Running());
  p.reset();
  // A surviving helper would create the file two seconds after its start, so half a second more is
  // allowed before looking.
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(PathExists(marker));
}

TEST(ServerFixtureBackground, ProgramThatEndsIsNotWaitedForInVain) {
  ProcessOptions o;
  o.args = {"-c", "echo bye; exit 5"};
  BackgroundProcess p("/bin/sh", o);
  auto start = std::chrono::steady_clock::now();
  // Must return as soon as the program has ended, without using up the 20 seconds.
  EXPECT_FALSE(p.WaitForOutput("never", 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Stopping a program that has already ended still reports its own exit code, not a signal.
  EXPECT_EQ(p.Stop().exitCode, 5);
  EXPECT_EQ(p.Stdout(), "bye\n");
}

}  // namespace
}  // namespace tessary::test
