// Task loading as Brantide does it, from a settings file of any content:
// every task section read into a task, and every loaded task found again by
// its name.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "console/TaskList.h"
#include "settings/CopySettings.h"

using namespace tessary;

namespace {

// The settings file lives in memory; its path names the open descriptor.
struct MemoryFile {
  MemoryFile() : fd(memfd_create("Tessary.ini", MFD_CLOEXEC)) {
    FUZZ_CHECK(fd >= 0);
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void Set(const std::uint8_t* data, std::size_t size) const {
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  }
  int fd;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MemoryFile file;
  file.Set(data, size);
  const TTaskList tasks = LoadTaskList(file.path);
  for (const std::string& name : tasks.Names()) {
    const TCopySettings* task = tasks.Find(name);
    FUZZ_CHECK(task != nullptr);
    FUZZ_CHECK(!task->TaskName.empty());
  }
  return 0;
}
