// An MLSD listing as a server sends it, line by line through the parser.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ListingCheck.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view line : fuzz::ListingLines(text)) {
    if (const auto entry = ParseMlsdLine(line)) {
      fuzz::CheckEntry(*entry);
      FUZZ_CHECK(entry->timeIsUtc);
    }
  }
  return 0;
}
