// The printable forms of stored passwords: any text decodes without fault,
// and any bytes encode to a text that decodes back to them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "crypto/TextForms.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string decoded = DecodeAscii85(input);
  FUZZ_CHECK(decoded.size() <= (input.size() + 4) / 5 * 4 + input.size() * 4);
  (void)DecodeHex(input);

  const std::string a85 = EncodeAscii85(input);
  for (char c : a85) FUZZ_CHECK((c >= '!' && c <= 'u') || c == 'z');
  FUZZ_CHECK(DecodeAscii85(a85) == input);
  FUZZ_CHECK(DecodeHex(EncodeHex(input)) == input);
  return 0;
}
