// Memory per listing entry: a listing of N lines (MLSD or LIST) is read the
// way the client reads one from its data connection (blocks of 64 KiB fed to
// the listing reader while they arrive, each line decoded and parsed), then
// turned into the file list a run decides with (positions and the index by
// name), and every name is looked up once. Reported per entry: the peak of
// the heap in use (every allocation counted with its usable size), the heap
// still in use once the list is built, and the growth of the peak resident
// size. Each kind runs in a child process of its own, so that its resident
// peak is its own.
//
//   cmake --build build --target listing_memory
//   build/bench/listing_memory 1000000

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>
#include <string>

#include "ftp/ExtFtp.h"
#include "ftp/FtpListing.h"

namespace {

std::size_t gLive = 0;
std::size_t gPeak = 0;

void* Counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  gLive += malloc_usable_size(p);
  if (gLive > gPeak) gPeak = gLive;
  return p;
}

void Uncounted(void* p) noexcept {
  if (p == nullptr) return;
  gLive -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return Counted(size);
}
void* operator new[](std::size_t size) {
  return Counted(size);
}
void operator delete(void* p) noexcept {
  Uncounted(p);
}
void operator delete[](void* p) noexcept {
  Uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Uncounted(p);
}

using namespace tessary;

namespace {

// A resident size from /proc/self/status ("VmHWM", "VmRSS") in bytes.
std::size_t StatusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
      return std::strtoull(line.c_str() + n + 1, nullptr, 10) * 1024;
    }
  }
  return 0;
}

// Line i of a listing: one directory in twenty, the rest files of changing
// sizes with names of 15 characters ("file0000042.dat").
std::string Line(bool mlsd, long i) {
  char name[32];
  const bool dir = i % 20 == 0;
  std::snprintf(name, sizeof name, dir ? "dir%07ld" : "file%07ld.dat", i);
  char line[160];
  if (mlsd) {
    std::snprintf(line, sizeof line,
                  "type=%s;size=%ld;modify=20241215%02ld%02ld%02ld;perm=adfrw; %s\r\n",
                  dir ? "dir" : "file", dir ? 4096 : 1000 + i * 37 % 900000, i / 3600 % 24,
                  i / 60 % 60, i % 60, name);
  } else {
    std::snprintf(line, sizeof line, "%s   1 ftp      ftp      %10ld Dec 15 %02ld:%02ld %s\r\n",
                  dir ? "drwxr-xr-x" : "-rw-r--r--", dir ? 4096 : 1000 + i * 37 % 900000,
                  i / 60 % 24, i % 60, name);
  }
  return line;
}

void Run(bool mlsd, long count) {
  const std::size_t rssBefore = StatusBytes("VmHWM");
  const std::size_t heapBefore = gLive;
  gPeak = gLive;
  std::time_t now = std::time(nullptr);
  std::tm serverNow{};
  localtime_r(&now, &serverNow);

  FtpListingReader reader(mlsd, std::nullopt, serverNow,
                          [](std::string_view bytes) { return std::string(bytes); });
  std::string block;
  std::size_t textBytes = 0;
  constexpr std::size_t kBlock = 64 * 1024;
  for (long i = 0; i < count; ++i) {
    block += Line(mlsd, i);
    if (block.size() >= kBlock || i + 1 == count) {
      textBytes += block.size();
      reader.Feed(block);
      block.clear();
    }
  }
  std::shared_ptr<const FtpListing> listing = reader.Finish();
  TFileList list;
  list.Assign(
      listing, [&listing](std::size_t i) { return listing->Type(i) != FtpItemType::Directory; },
      [](const std::string& name) { return name; });
  listing.reset();
  long found = 0;
  for (long i = 0; i < count; ++i) {
    if (i % 20 == 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "file%07ld.dat", i);
    found += list.IndexOf(name) >= 0 ? 1 : 0;
  }
  const std::size_t heapPeak = gPeak - heapBefore;
  const std::size_t heapHeld = gLive - heapBefore;
  const std::size_t rssPeak = StatusBytes("VmHWM") - rssBefore;
  std::printf(
      "%-4s %9ld lines, %6.1f MiB of text, %ld files found: heap peak %.1f B/entry, "
      "held %.1f B/entry, resident peak +%.1f MiB = %.1f B/entry\n",
      mlsd ? "MLSD" : "LIST", count, textBytes / 1048576.0, found, double(heapPeak) / count,
      double(heapHeld) / count, rssPeak / 1048576.0, double(rssPeak) / count);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: listing_memory [entries]\n");
    return 2;
  }
  for (bool mlsd : {true, false}) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      Run(mlsd, count);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "the %s run failed\n", mlsd ? "MLSD" : "LIST");
      return 1;
    }
  }
  return 0;
}
