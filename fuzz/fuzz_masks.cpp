// The mask and option matchers with any name and mask: the exclusion masks
// of a task, the local search masks, option words, and the text made safe
// for display. A mask matches its own literal text unless it holds mask
// characters, and "*" matches everything.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "environment/DisplayText.h"
#include "environment/FileUtils.h"
#include "environment/StrUtils.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string name = in.ConsumeRandomLengthString(128);
  const std::string mask = in.ConsumeRandomLengthString(128);
  const std::string masks = in.ConsumeRemainingBytesAsString();

  const bool plain = mask.find_first_of("*?[") == std::string::npos && !mask.empty();
  if (plain) FUZZ_CHECK(MatchesMask(mask, mask));
  (void)MatchesMask(name, mask);
  if (!name.empty()) FUZZ_CHECK(MatchesMask(name, "*"));
  (void)MatchesAnyMask(name, masks, U',');
  (void)MatchesAnyMask(name, masks, U'|');
  (void)MatchesSearchMask(name, mask);
  if (!name.empty()) FUZZ_CHECK(MatchesSearchMask(name, "*.*"));

  FUZZ_CHECK(MatchesOption(mask, mask));
  std::string argument = name;
  (void)ReadOptionValue(argument, mask);

  const std::string shown = PrintableText(name);
  for (char c : shown) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  return 0;
}
