// The encoding of a settings file told from its bytes, with and without a
// byte-order mark (and with a wrong one): any bytes decode, text in the
// form of the format comes back unchanged from each encoding the programs
// write or meet, and a UTF-8 file is never mistaken for UTF-16.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "environment/Utf8.h"
#include "settings/TextEncoding.h"

using namespace tessary;

namespace {

// A character that every settings file holds: brackets, "=" or a line break.
bool HasFrame(std::string_view text) {
  return text.find_first_of("[]=\r\n") != std::string_view::npos;
}

// Every character of the text is one code unit below U+0100 (so its UTF-16
// form has a zero byte on the side of its byte order).
bool Latin1Only(std::string_view text) {
  for (char32_t ch : DecodeUtf8(text))
    if (ch >= 0x100) return false;
  return EncodeUtf8(DecodeUtf8(text)) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TTextEncoding found = TTextEncoding::Utf8;
  const std::string text = DecodeText(bytes, &found);

  // UTF-8 without a mark and without a zero byte is read as it stands.
  const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                      bytes.starts_with("\xFE\xFF");
  if (!marked && bytes.find('\0') == std::string_view::npos) {
    FUZZ_CHECK(found == TTextEncoding::Utf8);
    FUZZ_CHECK(text == bytes);
  }

  // Text of the format's shape (its frame within what is looked at) comes
  // back from every encoding with its mark.
  if (HasFrame(text) && text.size() <= 16384) {
    for (TTextEncoding encoding :
         {TTextEncoding::Utf16LE, TTextEncoding::Utf16BE, TTextEncoding::Utf8Bom}) {
      TTextEncoding again = TTextEncoding::Utf8;
      FUZZ_CHECK(DecodeText(EncodeText(text, encoding), &again) == text);
      FUZZ_CHECK(again == encoding);
    }
    // Without the mark, UTF-16 of such text is recognised in either order.
    if (Latin1Only(text)) {
      for (bool bigEndian : {false, true}) {
        TTextEncoding again = TTextEncoding::Utf8;
        FUZZ_CHECK(DecodeText(Utf8ToUtf16(text, bigEndian), &again) == text);
        FUZZ_CHECK(again == (bigEndian ? TTextEncoding::Utf16BE : TTextEncoding::Utf16LE));
      }
    }
  }
  return 0;
}
