/*
 * Carries SIGTERM and SIGINT from the signal handler through a pipe into ReadPipe, which the
 * socket notifier runs in the event loop; the destructor gives both signals back their default
 * action.
 */
#include "gui/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace tessary {
namespace {

int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT};

void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // The pipe is non-blocking, so a full one drops the number instead of hanging the handler.
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &number, 1);
  errno = saved;
}

}  // namespace

TQuitSignals::TQuitSignals(QObject* parent) : QObject(parent) {
  // The pipe outlives the object, so a later instance reuses it and skips pipe2.
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TQuitSignals::ReadPipe);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TQuitSignals::~TQuitSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void TQuitSignals::ReadPipe() {
  unsigned char number = 0;
  while (::read(gPipe[0], &number, 1) == 1) emit Received(number);
}

}  // namespace tessary
