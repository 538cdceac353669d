/*
 * Checks that UTF-8 text turns into code points and back without loss, even where its bytes are
 * invalid.
 */
#include <gtest/gtest.h>

#include "environment/Utf8.h"

namespace tessary {
namespace {

TEST(Utf8, DecodesCodePoints) {
  EXPECT_EQ(DecodeUtf8("aé€😀"), (std::u32string{U'a', U'é', U'€', U'😀'}));
  EXPECT_EQ(Utf8Length("aé€😀"), 4u);
  EXPECT_EQ(EncodeUtf8(U"aé€😀"), "aé€😀");
}

TEST(Utf8, InvalidBytesSurviveARoundTrip) {
  const std::string samples[] = {
      "\xff",                  // never valid
      "caf\xe9",               // Latin-1 text
      "\xc3",                  // truncated sequence
      "\xe0\x80\x80",          // overlong
      "\xed\xa0\x80",          // encoded surrogate
      "ok\xf4\x90\x80\x80ok",  // beyond U+10FFFF
  };
  for (const auto& s : samples) {
    // The decoded values of bad bytes must stay distinguishable from real characters, or encoding
    // could not restore them.
    const std::u32string decoded = DecodeUtf8(s);
    EXPECT_EQ(EncodeUtf8(decoded), s);
    EXPECT_EQ(Utf8Length(s), decoded.size());
  }
  EXPECT_EQ(DecodeUtf8("caf\xe9").size(), 4u);
}

TEST(Utf8, UnencodableValuesBecomeReplacementCharacter) {
  // A lone surrogate and a value above U+10FFFF have no UTF-8 form, so U+FFFD stands in.
  EXPECT_EQ(EncodeUtf8(char32_t{0xD800}), "\xef\xbf\xbd");
  EXPECT_EQ(EncodeUtf8(char32_t{0x110000}), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace tessary
