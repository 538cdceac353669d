// The decrypt path of stored passwords: the text of a "Password" key as a
// settings file may hold it, damaged or hostile. The first byte picks the
// text form and the key; decoding never fails and a result is never longer
// than the text could carry.

#include <cstddef>
#include <cstdint>
#include <string>

#include "BuildConfig.h"
#include "FuzzCheck.h"
#include "crypto/PasswordCodec.h"
#include "settings/TaskSection.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string programKey = BuildCodecKey(buildconfig::kCodecKeyText);
  static const std::string otherKey = BuildCodecKey("00112233445566778899AABBCCDDEEFF", 0);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool hexadecimal = (data[0] & 1) != 0;
  const std::string& key = (data[0] & 2) != 0 ? otherKey : programKey;

  const std::string password = DecryptPassword(key, text, hexadecimal);
  FUZZ_CHECK(password.size() <= text.size());
  if ((data[0] & 4) != 0) (void)DecodeStoredPassword(text);
  (void)DecryptPassword(std::string(), text, hexadecimal);
  return 0;
}
