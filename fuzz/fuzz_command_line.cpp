// Brantide's command line: the input split at NUL bytes into arguments.
// Parsing never fails, names are never empty and hold no "|", and the
// settings file's name is always below the configuration folder or absolute.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "environment/CommandLine.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  for (const std::string& arg : args) (void)IsOptionArgument(arg);

  const TCommandLine cmd = ParseCommandLine(args);
  for (const std::string& name : cmd.Names)
    FUZZ_CHECK(!name.empty() && name.find('|') == std::string::npos);
  const std::string file = SettingsFileName(cmd.IniName, "/home/u/.config");
  FUZZ_CHECK(!file.empty());
  FUZZ_CHECK(file.front() == '/' || file.starts_with("/home/u/.config/"));
  return 0;
}
