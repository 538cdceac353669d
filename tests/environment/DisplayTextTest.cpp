#include <gtest/gtest.h>

#include "environment/DisplayText.h"

namespace tessary {
namespace {

struct DisplayCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(PrintableText, ControlsAreShownEscapedAndTextStays) {
  // Some literals are split because a hex escape swallows the hex digits after it: "\x9b31m" would
  // be read as one escape. The NUL row passes its length, since the text would otherwise end at
  // the NUL.
  const DisplayCase cases[] = {
      {"plain", "226 Transfer complete.", "226 Transfer complete."},
      {"letters of any script", "Größe 日本 ñ 🙂", "Größe 日本 ñ 🙂"},
      {"terminal title, bell, clear screen, colour", "530 \x1b]0;pwned\x07\x1b[2J\x1b[31mRED",
       "530 \\x1B]0;pwned\\x07\\x1B[2J\\x1B[31mRED"},
      {"line breaks and tab cannot forge lines", "a\r\nb\tc\rd", "a\\x0D\\x0Ab\\x09c\\x0Dd"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"C1 control CSI as a code point",
       "x\xc2\x9b"
       "31m",
       "x\\u009B31m"},
      {"C1 byte that is no UTF-8",
       "x\x9b"
       "31m",
       "x\\x9B31m"},
      {"right-to-left override", "evil\xe2\x80\xaetxt.exe", "evil\\u202Etxt.exe"},
      {"isolate and line separator",
       "a\xe2\x81\xa6"
       "b\xe2\x80\xa8"
       "c",
       "a\\u2066b\\u2028c"},
      {"overlong form of ESC", "\xc0\x9b", "\\xC0\\x9B"},
      {"truncated sequence at the end", "ab\xe6\x97", "ab\\xE6\\x97"},
      {"surrogate encoded as UTF-8", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"empty", "", ""},
  };
  for (const DisplayCase& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.what;
}

TEST(PrintableText, NoByteOfTheResultIsAControlCharacter) {
  std::string all;
  // Bytes rise by one, so no UTF-8 lead byte is followed by a continuation byte, and those above
  // 0x7F count as invalid.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (char ch : PrintableText(all)) {
    // Where char is signed, bytes from 0x80 up would be negative and look smaller than 0x20.
    const auto b = static_cast<unsigned char>(ch);
    EXPECT_FALSE(b < 0x20 || b == 0x7F) << static_cast<int>(b);
  }
}

}  // namespace
}  // namespace tessary
