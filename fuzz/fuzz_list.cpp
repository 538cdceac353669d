// A LIST listing (Unix or DOS/IIS style) as a server sends it, line by line
// through the parser. The first byte moves the server's clock, which decides
// the year of Unix dates given without one.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "ListingCheck.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::tm now{};
  now.tm_year = 126;
  now.tm_mon = data[0] % 12;
  now.tm_mday = 1 + (data[0] / 12) % 31;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::string_view line : fuzz::ListingLines(text)) {
    if (const auto entry = ParseListLine(line, now)) {
      fuzz::CheckEntry(*entry);
      FUZZ_CHECK(!entry->timeIsUtc);
    }
  }
  return 0;
}
