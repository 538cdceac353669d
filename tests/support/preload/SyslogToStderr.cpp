// Preloaded into the tests' pure-ftpd (LD_PRELOAD): pure-ftpd logs only
// through syslog, and a test machine has no syslog daemon (often not even
// /dev/log). These replacements write each message as one line to standard
// error instead, where the test that started the server reads it. The file
// descriptor stays valid after pure-ftpd's chroot, unlike a path would.
//
// Built without sanitizers: it is loaded into a program that has none.

// The fortified headers would turn syslog into an inline wrapper.
#undef _FORTIFY_SOURCE

#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

extern "C" {

void openlog(const char*, int, int) {}

void closelog() {}

void vsyslog(int, const char* format, va_list args) {
  char line[4096];
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  if (n < 0) return;
  if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
  line[n++] = '\n';
  // One write per line: lines of concurrent sessions do not mix.
  ssize_t written = ::write(STDERR_FILENO, line, static_cast<size_t>(n));
  (void)written;
}

void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

// The fortified forms a program built with _FORTIFY_SOURCE calls.
void __syslog_chk(int priority, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

void __vsyslog_chk(int priority, int, const char* format, va_list args) {
  vsyslog(priority, format, args);
}

}  // extern "C"
