#pragma once

// Child processes for tests: run a program to its end and capture its
// output, run one on a pseudo-terminal and type into it, or keep one running
// in the background (a server) until the object goes out of scope.
//
//   using namespace tessary::test;
//   ProcessOptions o;
//   o.args = {"--ini:" + ini, "Task1"};
//   o.env["HOME"] = dir.Path();        // set a variable
//   o.env["XDG_CONFIG_HOME"] = std::nullopt;   // unset one
//   o.stdinText = "secret\n";          // or o.closeStdin = true
//   ProcessResult r = RunProcess(TESSARY_BRANTIDE_PATH, o);
//   EXPECT_EQ(r.exitCode, 0) << r.Describe();
//
//   PtyProcess p(TESSARY_BRANTIDE_PATH, o);      // stdin/stdout/stderr = a terminal
//   ASSERT_TRUE(p.WaitFor("Password: ")) << p.Screen();
//   p.Write("ab\x7f" "c\r");                      // a, b, Backspace, c, Enter
//   ProcessResult r = p.Wait();                  // r.out = everything the screen got
//
//   BackgroundProcess server("/usr/bin/python3", o);
//   ASSERT_TRUE(server.WaitForOutput("ready", 10s));
//   ...                                          // destructor: SIGTERM, then SIGKILL
//
// Each child runs in its own process group; stopping or timing out signals
// the whole group, so helpers that the child forked end as well. A child also
// gets SIGKILL when the thread that started it ends (for instance when the
// test program crashes), so no server outlives its test.
// A program name without "/" is searched in PATH.
// On a pseudo-terminal the terminal driver turns "\n" of the child's output
// into "\r\n" and echoes typed keys unless the child has turned echo off:
// keys typed right after a prompt that the child prints before switching
// echo off can be echoed by the driver.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessary::test {

struct ProcessOptions {
  std::vector<std::string> args;  // argv[1..]; argv[0] is the program
  // Changes to the inherited environment: a value sets, std::nullopt unsets.
  std::map<std::string, std::optional<std::string>> env;
  bool clearEnv = false;                     // start from an empty environment instead
  std::string workDir;                       // empty: the test's current folder
  std::string stdinText;                     // given on standard input, which then ends
  bool closeStdin = false;                   // the child starts without file descriptor 0
  std::chrono::milliseconds timeout{60000};  // RunProcess and PtyProcess::Wait
};

struct ProcessResult {
  int exitCode = -1;  // exit status, -1 when ended by a signal
  int signal = 0;     // the signal that ended it, else 0
  bool timedOut = false;
  std::string out;  // standard output (on a pseudo-terminal: all output)
  std::string err;  // standard error
  // Exit code, signal, time-out and both outputs, for failure messages.
  std::string Describe() const;
};

// Runs the program to its end. On time-out the process group gets SIGKILL
// and the result has timedOut set. Throws std::runtime_error when the
// program cannot be started.
ProcessResult RunProcess(const std::string& program, const ProcessOptions& options = {});

class PtyProcess {
 public:
  // Starts the program on a new pseudo-terminal (80x24) as its controlling
  // terminal; stdinText and closeStdin are not used.
  PtyProcess(const std::string& program, const ProcessOptions& options = {});
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Types keys: the bytes go to the terminal as if typed.
  void Write(std::string_view keys);
  // Waits until the output read so far contains `text` (searching from
  // `from`); false on time-out or when the program has ended without it.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               size_t from = 0);
  // Everything the program wrote so far.
  std::string Screen() const { return screen_; }
  // Reads until the program ends (or options.timeout passes: SIGKILL) and
  // returns its exit status with all output in `out`.
  ProcessResult Wait();

 private:
  bool ReadSome(int timeoutMs);  // false at end of output
  pid_t pid_ = -1;
  int master_ = -1;
  bool eof_ = false;
  bool reaped_ = false;
  std::string screen_;
  std::chrono::milliseconds timeout_;
};

class BackgroundProcess {
 public:
  // Starts the program with standard input from /dev/null (or closed with
  // closeStdin; stdinText and timeout are not used) and collects its standard
  // output and error in a reader thread.
  BackgroundProcess(const std::string& program, const ProcessOptions& options = {});
  ~BackgroundProcess();  // Stop()
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // Waits until standard output contains `text`; false on time-out or when
  // the program ended first.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
  std::string Stdout() const;
  std::string Stderr() const;
  // SIGTERM to the process group, then SIGKILL after `grace`. Returns how it
  // ended and its output. Later calls return the same result.
  ProcessResult Stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

 private:
  void ReadLoop(int outFd, int errFd);
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_, err_;
  bool outputEnded_ = false;
  int wakeFd_[2] = {-1, -1};  // tells the reader thread to stop
  std::thread reader_;
  std::optional<ProcessResult> result_;
};

}  // namespace tessary::test
