#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tessary::test {

namespace {

using Clock = std::chrono::steady_clock;

// Everything the child needs, prepared before fork so that the child only
// makes async-signal-safe calls.
struct ExecPlan {
  std::string path;
  std::string workDir;
  std::vector<std::string> argStore, envStore;
  std::vector<char*> argv, envp;
};

std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* pathVar = std::getenv("PATH");
  std::string paths = pathVar ? pathVar : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    std::string dir = paths.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

ExecPlan MakePlan(const std::string& program, const ProcessOptions& options) {
  ExecPlan plan;
  plan.path = FindProgram(program);
  plan.workDir = options.workDir;
  plan.argStore.push_back(program);
  for (const auto& a : options.args) plan.argStore.push_back(a);

  std::map<std::string, std::string> env;
  if (!options.clearEnv) {
    for (char** e = environ; e && *e; ++e) {
      std::string entry = *e;
      auto eq = entry.find('=');
      if (eq == std::string::npos) continue;
      env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto& [name, value] : options.env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  for (const auto& [name, value] : env) plan.envStore.push_back(name + "=" + value);

  for (auto& a : plan.argStore) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  for (auto& e : plan.envStore) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  return plan;
}

// Runs in the child after fork: reports a failed exec through errFd.
[[noreturn]] void ExecChild(const ExecPlan& plan, int errFd, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
    ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Descriptors the test program opened without O_CLOEXEC must not leak.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (!plan.workDir.empty() && ::chdir(plan.workDir.c_str()) != 0) {
    int err = errno;
    [[maybe_unused]] auto n = ::write(errFd, &err, sizeof err);
    ::_exit(127);
  }
  ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
  int err = errno;
  [[maybe_unused]] auto n = ::write(errFd, &err, sizeof err);
  ::_exit(127);
}

void IgnoreSigpipeOnce() {
  // Writing to a child that has ended must give EPIPE, not end the test.
  static const bool done = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

void MakePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// After fork: waits for the exec report. Throws when exec failed.
void CheckExec(int errRead, pid_t pid, const std::string& program) {
  int err = 0;
  ssize_t n;
  do n = ::read(errRead, &err, sizeof err);
  while (n < 0 && errno == EINTR);
  ::close(errRead);
  if (n == static_cast<ssize_t>(sizeof err)) {
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("cannot run " + program + ": " + std::strerror(err));
  }
}

void FillStatus(ProcessResult& r, int status) {
  if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
    r.signal = 0;
  } else if (WIFSIGNALED(status)) {
    r.exitCode = -1;
    r.signal = WTERMSIG(status);
  }
}

int RemainingMs(Clock::time_point deadline, int cap) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left < 0) return 0;
  return left < cap ? static_cast<int>(left) : cap;
}

// Reads what is there; false at end of file or on a hard error.
bool DrainInto(int fd, std::string& into) {
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // 0 = end, EIO on a pseudo-terminal = the other side closed
  }
}

}  // namespace

std::string ProcessResult::Describe() const {
  std::string s = "exit code " + std::to_string(exitCode);
  if (signal) s += ", signal " + std::to_string(signal);
  if (timedOut) s += ", TIMED OUT";
  s += "\n--- stdout ---\n" + out + "\n--- stderr ---\n" + err + "\n---";
  return s;
}

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  IgnoreSigpipeOnce();
  ExecPlan plan = MakePlan(program, options);
  int inPipe[2], outPipe[2], errPipe[2], execPipe[2];
  MakePipe(inPipe);
  MakePipe(outPipe);
  MakePipe(errPipe);
  MakePipe(execPipe);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    if (options.closeStdin)
      ::close(0);
    else
      ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ExecChild(plan, execPipe[1], parent);
  }
  ::setpgid(pid, pid);  // also here, so that the group exists before any kill
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(execPipe[1]);
  int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
  try {
    CheckExec(execPipe[0], pid, program);
  } catch (...) {
    CloseFd(inFd);
    CloseFd(outFd);
    CloseFd(errFd);
    throw;
  }
  SetNonBlocking(inFd);
  SetNonBlocking(outFd);
  SetNonBlocking(errFd);
  if (options.closeStdin || options.stdinText.empty()) CloseFd(inFd);

  ProcessResult result;
  size_t written = 0;
  bool reaped = false;
  int status = 0;
  auto deadline = Clock::now() + options.timeout;
  Clock::time_point exitedAt{};
  for (;;) {
    pollfd fds[3];
    int n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (n > 0) ::poll(fds, static_cast<nfds_t>(n), RemainingMs(deadline, 20));
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w =
            ::write(inFd, options.stdinText.data() + written, options.stdinText.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.stdinText.size())
          CloseFd(inFd);
      } else if (fds[i].fd == outFd) {
        if (!DrainInto(outFd, result.out)) CloseFd(outFd);
      } else if (fds[i].fd == errFd) {
        if (!DrainInto(errFd, result.err)) CloseFd(errFd);
      }
    }
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      exitedAt = Clock::now();
    }
    if (reaped) {
      // A helper the child left behind may hold the pipes open: stop
      // reading shortly after the child itself ended.
      if ((outFd < 0 && errFd < 0) || Clock::now() - exitedAt > std::chrono::milliseconds(500))
        break;
      if (n == 0) ::usleep(1000);
    } else if (Clock::now() >= deadline) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      reaped = true;
      if (outFd >= 0) DrainInto(outFd, result.out);
      if (errFd >= 0) DrainInto(errFd, result.err);
      break;
    } else if (n == 0) {
      ::usleep(2000);
    }
  }
  CloseFd(inFd);
  CloseFd(outFd);
  CloseFd(errFd);
  FillStatus(result, status);
  return result;
}

// ---------------------------------------------------------------------------

PtyProcess::PtyProcess(const std::string& program, const ProcessOptions& options)
    : timeout_(options.timeout) {
  IgnoreSigpipeOnce();
  ExecPlan plan = MakePlan(program, options);
  int execPipe[2];
  MakePipe(execPipe);
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  ws.ws_row = 24;
  ws.ws_col = 80;
  pid_t parent = ::getpid();
  pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) {
    ::close(execPipe[0]);
    ::close(execPipe[1]);
    throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  }
  if (pid_ == 0) ExecChild(plan, execPipe[1], parent);
  ::close(execPipe[1]);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  try {
    CheckExec(execPipe[0], pid_, program);
  } catch (...) {
    CloseFd(master_);
    reaped_ = true;
    throw;
  }
  SetNonBlocking(master_);
}

PtyProcess::~PtyProcess() {
  if (!reaped_) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseFd(master_);
}

void PtyProcess::Write(std::string_view keys) {
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!keys.empty()) {
    ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n > 0) {
      keys.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      throw std::runtime_error(std::string("write to terminal: ") + std::strerror(errno));
    if (Clock::now() > deadline) throw std::runtime_error("write to terminal: timed out");
    ReadSome(5);  // the terminal may be full because nobody read its output
  }
}

bool PtyProcess::ReadSome(int timeoutMs) {
  if (eof_) return false;
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) > 0) {
    if (!DrainInto(master_, screen_)) eof_ = true;
  }
  return !eof_;
}

bool PtyProcess::WaitFor(std::string_view text, std::chrono::milliseconds timeout, size_t from) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (screen_.size() >= from && screen_.find(text, from) != std::string::npos) return true;
    if (eof_ || Clock::now() >= deadline) return false;
    ReadSome(RemainingMs(deadline, 50));
  }
}

ProcessResult PtyProcess::Wait() {
  ProcessResult result;
  auto deadline = Clock::now() + timeout_;
  int status = 0;
  while (!eof_ && Clock::now() < deadline) ReadSome(RemainingMs(deadline, 50));
  if (!reaped_) {
    // End of output comes when every holder of the terminal has closed it;
    // the program itself may still be on its way out.
    for (;;) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (Clock::now() >= deadline) {
        result.timedOut = true;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ReadSome(10);
    }
    reaped_ = true;
  }
  FillStatus(result, status);
  result.out = screen_;
  return result;
}

// ---------------------------------------------------------------------------

BackgroundProcess::BackgroundProcess(const std::string& program, const ProcessOptions& options) {
  IgnoreSigpipeOnce();
  ExecPlan plan = MakePlan(program, options);
  int outPipe[2], errPipe[2], execPipe[2];
  MakePipe(outPipe);
  MakePipe(errPipe);
  MakePipe(execPipe);
  MakePipe(wakeFd_);
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    ::setpgid(0, 0);
    if (options.closeStdin)
      ::close(0);
    else
      ::dup2(devNull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ExecChild(plan, execPipe[1], parent);
  }
  ::setpgid(pid_, pid_);
  ::close(devNull);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(execPipe[1]);
  try {
    CheckExec(execPipe[0], pid_, program);
  } catch (...) {
    reaped_ = true;
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    CloseFd(wakeFd_[0]);
    CloseFd(wakeFd_[1]);
    throw;
  }
  SetNonBlocking(outPipe[0]);
  SetNonBlocking(errPipe[0]);
  reader_ = std::thread([this, out = outPipe[0], err = errPipe[0]] { ReadLoop(out, err); });
}

BackgroundProcess::~BackgroundProcess() {
  Stop();
}

void BackgroundProcess::ReadLoop(int outFd, int errFd) {
  for (;;) {
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {wakeFd_[0], POLLIN, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (n == 1) break;
    if (::poll(fds, n, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    std::lock_guard<std::mutex> lock(mutex_);
    for (nfds_t i = 1; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == outFd) {
        if (!DrainInto(outFd, out_)) CloseFd(outFd);
      } else if (!DrainInto(errFd, err_)) {
        CloseFd(errFd);
      }
    }
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (outFd >= 0) DrainInto(outFd, out_);
  if (errFd >= 0) DrainInto(errFd, err_);
  CloseFd(outFd);
  CloseFd(errFd);
  outputEnded_ = true;
  changed_.notify_all();
}

bool BackgroundProcess::Running() {
  if (reaped_) return false;
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

bool BackgroundProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (out_.find(text) != std::string::npos) return true;
    if (outputEnded_ || Clock::now() >= deadline) return false;
    // Wake now and then: a program may end without closing inherited pipes.
    changed_.wait_for(lock, std::chrono::milliseconds(100));
    if (!outputEnded_) {
      lock.unlock();
      bool running = Running();
      lock.lock();
      if (!running && out_.find(text) == std::string::npos) {
        // Give the reader a moment for the last bytes.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        return out_.find(text) != std::string::npos;
      }
    }
  }
}

std::string BackgroundProcess::Stdout() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string BackgroundProcess::Stderr() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

ProcessResult BackgroundProcess::Stop(std::chrono::milliseconds grace) {
  if (result_) return *result_;
  if (pid_ > 0 && !reaped_) {
    ::kill(-pid_, SIGTERM);
    auto deadline = Clock::now() + grace;
    while (Running()) {
      if (Clock::now() >= deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        reaped_ = true;
        break;
      }
      ::usleep(5000);
    }
  }
  // Helpers of the server (its forked sessions) share the group.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
  if (reader_.joinable()) {
    // Let the reader take what is left in the pipes, then stop it.
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return outputEnded_; });
    }
    char one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_[1], &one, 1);
    reader_.join();
  }
  CloseFd(wakeFd_[0]);
  CloseFd(wakeFd_[1]);
  ProcessResult r;
  FillStatus(r, status_);
  r.out = Stdout();
  r.err = Stderr();
  result_ = r;
  return r;
}

}  // namespace tessary::test
