/*
 * Checks how a password is turned into printable text and back, starting with the key. The key is
 * decoded from hexadecimal digits under a mask, and the configure script that judges those digits
 * is run on the same values, so that both sides agree on what a usable key is. The later tests
 * take the key built from the build configuration and send passwords through encryption and
 * decryption in base-85 and hexadecimal form. Decoding the text by hand exposes the container,
 * whose size shows the length prefix and the filler. Text that does not open yields an empty
 * password, not an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "crypto/PasswordCodec.h"
#include "crypto/TextForms.h"
#include "support/Process.h"

namespace tessary {
namespace {

// Key "Ab" spread over the nibbles by hand: bytes 72 90 | 4C 1E | F2 36 carry
// the length 2 (low nibbles, low half first), 'A' = 0x41 (high nibbles, high
// half first) and 'b' = 0x62 (low nibbles again); the other nibbles are filler.
struct KeyCase {
  const char* name;
  std::string keyText;
  // XORed with each byte of the key text before the nibbles are read: 28 CA under 5A gives 72 90
  // again.
  unsigned char mask;
  std::string expected;
};

// The length comes from the low nibbles of the first two bytes, so 75 90 announces 5 and A0 F0
// announces 0. Each further pair of bytes yields one character, which is why a text of a single
// byte gives an empty key.
TEST(BuildCodecKeyTest, DecodesNibblePairsUnderTheMask) {
  const std::vector<KeyCase> cases = {
      {"unmasked", "72904C1EF236", 0x00, "Ab"},
      {"masked with FF", "8D6FB3E10DC9", 0xFF, "Ab"},
      {"lowercase digits", "8d6fb3e10dc9", 0xFF, "Ab"},
      {"masked with 5A", "28CA1644A86C", 0x5A, "Ab"},
      // Same bytes, but the length nibbles announce 5 characters: only the
      // two that the text holds come back, nothing is read past its end.
      {"length beyond the text", "75904C1EF236", 0x00, "Ab"},
      {"empty text", "", 0x00, ""},
      {"length zero", "A0F04C1EF236", 0x00, ""},
      {"too short for any character", "72", 0x00, ""},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(BuildCodecKey(c.keyText, c.mask), c.expected) << c.name;
  }
  // The wrong mask turns the same text into another key.
  EXPECT_NE(BuildCodecKey("8D6FB3E10DC9", 0x00), "Ab");
}

TEST(BuildCodecKeyTest, BuildKeyMaterialGivesAnAes128Key) {
  const std::string key = BuildCodecKey(buildconfig::kCodecKeyText);
  // Unmasking with the wrong byte would announce a length outside 1..11.
  const unsigned char wrongMask = static_cast<unsigned char>(buildconfig::kCodecMask ^ 0x0F);
  // 50 digits are 25 bytes: two carry the length and the other 23 hold 11 pairs with one byte left
  // over, hence at most 11 characters.
  EXPECT_GE(key.size(), 1u);
  EXPECT_LE(key.size(), 11u);
  EXPECT_EQ(key, BuildCodecKey(buildconfig::kCodecKeyText));
  // The changed mask inverts the low nibbles, and with them both halves of the length: 1 to 11
  // turns into 254 to 244. The decoder then takes as many characters as the text holds, and the
  // result must differ from the real key.
  EXPECT_NE(key, BuildCodecKey(buildconfig::kCodecKeyText, wrongMask));
}

TEST(BuildCodecKeyTest, ConfigureChecksTheKeyMaterial) {
  // Four leading digits and these 46 make the required 50. The four set the length: A1F0 has the
  // low nibbles 1 and 0, so 1; ABF0 gives 11, ACF0 gives 12, and 540F under the mask 255 becomes
  // ABF0.
  const std::string tail(46, '7');
  struct {
    const char* name;
    std::string keyText;
    std::string mask;
    const char* error;   // nullptr: accepted
    std::size_t length;  // of the key the program builds; 0: any of 1 to 11
  } cases[] = {
      {"the build's own values", buildconfig::kCodecKeyText,
       std::to_string(buildconfig::kCodecMask), nullptr, 0},
      {"one character", "A1F0" + tail, "0", nullptr, 1},
      {"eleven characters", "ABF0" + tail, "0", nullptr, 11},
      {"eleven characters under a mask", "540F" + tail, "255", nullptr, 11},
      {"no characters", "A0F0" + tail, "0", "announces a key of 0 characters", 0},
      {"twelve characters", "ACF0" + tail, "0", "announces a key of 12 characters", 0},
      {"49 digits", "A1F0" + tail.substr(1), "0", "50 hexadecimal digits", 0},
      {"51 digits", "A1F0" + tail + "7", "0", "50 hexadecimal digits", 0},
      {"not hexadecimal", "A1F0" + tail.substr(1) + "g", "0", "50 hexadecimal digits", 0},
      {"mask above a byte", "A1F0" + tail, "256", "number from 0 to 255", 0},
      {"mask not a number", "A1F0" + tail, "0x10", "number from 0 to 255", 0},
  };
  for (const auto& c : cases) {
    test::ProcessOptions options;
    // cmake takes the definitions into account only when they stand before -P, so their order in
    // this list matters.
    options.args = {"-DTESSARY_CODEC_KEY=" + c.keyText, "-DTESSARY_CODEC_MASK=" + c.mask, "-P",
                    std::string(TESSARY_SOURCE_DIR) + "/cmake/CheckCodecKey.cmake"};
    const test::ProcessResult result = test::RunProcess("cmake", options);
    // Only accepted values are decoded, so the mask is a decimal number from 0 to 255 at that
    // point and the conversion to a byte loses nothing.
    if (c.error == nullptr) {
      EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.Describe();
      // What configure accepts, the program decodes to a key of the same length.
      const std::string key =
          BuildCodecKey(c.keyText, static_cast<unsigned char>(std::stoi(c.mask)));
      if (c.length != 0) {
        EXPECT_EQ(key.size(), c.length) << c.name;
      } else {
        EXPECT_GE(key.size(), 1u) << c.name;
        EXPECT_LE(key.size(), 11u) << c.name;
      }
    } else {
      EXPECT_NE(result.exitCode, 0) << c.name;
      // Both output streams are searched, so the test does not depend on which of them carries the
      // message.
      EXPECT_NE((result.out + result.err).find(c.error), std::string::npos) << c.name << "\n"
                                                                            << result.Describe();
    }
  }
}

class PasswordCodecTest : public ::testing::Test {
 protected:
  const std::string key = BuildCodecKey(buildconfig::kCodecKeyText);
};

struct RoundTripCase {
  const char* name;
  std::string password;
  int fillLength;
  std::string expected;
  // Salt (8), verifier (2) and code (10) add 20 bytes to the padded password. With fill length 64,
  // one prefix byte and up to 63 characters fill 64 bytes, so 84; 64 characters need 65, so 85.
  // The prefix is the length plus 33, which fits one byte up to 222. 223 characters at fill length
  // 400 take 2 + 223 + 176 filler bytes = 401, so 421.
  std::size_t containerSize;  // 0: not checked
};

// Gives n characters from '!' to 'z' (33 to 122), repeating after 90. They are printable without a
// space, and a cut at the wrong place changes the result.
std::string Sequence(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('!' + i % 90);
  return s;
}

TEST_F(PasswordCodecTest, RoundTripsInBothTextForms) {
  const std::string bytes = std::string("a\0b\xff\x01 z", 7);
  const std::vector<RoundTripCase> cases = {
      {"one character", "x", 64, "x", 84},
      {"63 characters", Sequence(63), 64, Sequence(63), 84},
      {"exactly the fill length", Sequence(64), 64, Sequence(64), 85},
      {"longer than the fill length is cut", Sequence(70), 64, Sequence(64), 85},
      {"UTF-8", "p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC", 64, "p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC",
       84},
      {"any byte values", bytes, 64, bytes, 84},
      {"largest one-byte length prefix", Sequence(222), 400, Sequence(222), 420},
      // The filler does not shrink for the second prefix byte.
      {"smallest two-byte length prefix", Sequence(223), 400, Sequence(223), 421},
      {"two-byte prefix with a high byte", Sequence(300), 400, Sequence(300), 421},
      {"fill length zero keeps nothing", "abc", 0, "", 0},
  };
  for (const RoundTripCase& c : cases) {
    for (const bool hex : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (hex ? " (hex)" : " (base-85)"));
      const std::string text = EncryptPassword(key, c.password, c.fillLength, hex);
      ASSERT_FALSE(text.empty());
      // Holds for both forms: printable ASCII without a space. Where char is signed, a byte of
      // 0x80 or more is negative and fails the first comparison.
      EXPECT_TRUE(
          std::all_of(text.begin(), text.end(), [](char ch) { return ch > 32 && ch < 127; }));
      EXPECT_EQ(DecryptPassword(key, text, hex), c.expected);
      // The text is decoded a second time without the key, because DecryptPassword returns only
      // the password and not the container size.
      const std::string container = hex ? DecodeHex(text) : DecodeAscii85(text);
      if (c.containerSize != 0) {
        EXPECT_EQ(container.size(), c.containerSize);
      }
    }
  }
}

TEST_F(PasswordCodecTest, TextLengthsOfTheSettingsForm) {
  // 84 container bytes are 21 full groups: 105 characters, 4 fewer for each
  // all-zero group; 85 bytes add a 2-character last group.
  struct {
    std::string password;
    std::size_t baseLength;
  } cases[] = {{"a", 105}, {Sequence(63), 105}, {Sequence(64), 107}, {Sequence(100), 107}};
  for (const auto& c : cases) {
    const std::string text = EncryptPassword(key, c.password, 64, false);
    // The digits of base-85 end at 'u', so a 'z' in the encoder's output stands for a whole zero
    // group and not for a digit.
    const auto zGroups = static_cast<std::size_t>(std::count(text.begin(), text.end(), 'z'));
    // The random salt makes the number of zero groups vary between runs. Adding back the 4
    // characters that each one saves gives a length that can be compared exactly.
    EXPECT_EQ(text.size() + 4 * zGroups, c.baseLength) << text;
    EXPECT_EQ(EncryptPassword(key, c.password, 64, true).size(),
              (c.baseLength == 105 ? 84u : 85u) * 2);
  }
}

TEST_F(PasswordCodecTest, EveryCallGivesANewText) {
  const std::string first = EncryptPassword(key, "secret", 64, false);
  const std::string second = EncryptPassword(key, "secret", 64, false);
  EXPECT_NE(first, second);
  // Fresh salt: the containers differ from their first byte on.
  EXPECT_NE(DecodeAscii85(first).substr(0, 8), DecodeAscii85(second).substr(0, 8));
  EXPECT_EQ(DecryptPassword(key, first, false), "secret");
  EXPECT_EQ(DecryptPassword(key, second, false), "secret");
}

// An empty password gives no text at all, unlike a non-empty one cut to nothing by a fill length
// of 0, which still gives a container.
TEST_F(PasswordCodecTest, EmptyPasswordAndEmptyText) {
  EXPECT_EQ(EncryptPassword(key, "", 64, false), "");
  EXPECT_EQ(EncryptPassword(key, "", 64, true), "");
  EXPECT_EQ(DecryptPassword(key, "", false), "");
  EXPECT_EQ(DecryptPassword(key, "", true), "");
}

TEST_F(PasswordCodecTest, TextsThatDoNotOpenWithTheKeyGiveAnEmptyPassword) {
  const std::string base85 = EncryptPassword(key, "secret", 64, false);
  const std::string hex = EncryptPassword(key, "secret", 64, true);
  std::string damaged = base85;
  // Picks a replacement that differs from the present character and is itself a valid base-85
  // digit, so the text stays well formed and the damage has to be noticed after decoding.
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == '!' ? '#' : '!';
  std::string damagedHex = hex;
  // The first digit belongs to the salt, so here the salt is damaged and not the ciphertext.
  damagedHex[0] = damagedHex[0] == '0' ? '1' : '0';
  std::string badPair = hex;
  badPair[10] = 'G';

  struct {
    const char* name;
    // Hides the fixture's key inside the table; only the row "other key" uses a different one.
    std::string key;
    std::string text;
    bool hex;
  } cases[] = {
      {"typed in clear", key, "secret", false},
      {"typed in clear, hex form", key, "secret", true},
      {"long text typed in clear", key, Sequence(105), false},
      {"hex text read as base-85", key, hex, false},
      {"base-85 text read as hex", key, base85, true},
      {"other key", key + "x", base85, false},
      {"damaged character", key, damaged, false},
      {"damaged hex digit", key, damagedHex, true},
      {"invalid hex pair", key, badPair, true},
      {"cut short", key, base85.substr(0, 60), false},
      {"header only", key, base85.substr(0, 12), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecryptPassword(c.key, c.text, c.hex), "") << c.name;
  }
}

// With an empty key the text holds just the prefix, the password and the filler, without salt,
// verifier or code: 8 bytes here instead of 28. This lets the tests look at the padding directly.
TEST_F(PasswordCodecTest, EmptyKeyStoresThePaddedPlaintext) {
  const std::string text = EncryptPassword("", "abc", 8, true);
  const std::string plain = DecodeHex(text);
  ASSERT_EQ(plain.size(), 8u);
  EXPECT_EQ(plain.substr(0, 4), "$abc");  // 3 + 33 = '$'
  for (char ch : plain.substr(4)) {
    EXPECT_GE(ch, 33);
    EXPECT_LE(ch, 96);
  }
  EXPECT_EQ(DecryptPassword("", text, true), "abc");

  // Zero bytes at a group boundary become "z" and come back.
  const std::string zeros = std::string("abc\0\0\0\0\0\0\0\0", 11);
  // The prefix byte and "abc" fill the first group of four, so the eight zero bytes form the next
  // two groups exactly and each becomes a "z".
  const std::string zText = EncryptPassword("", zeros, 20, false);
  EXPECT_NE(zText.find('z'), std::string::npos) << zText;
  EXPECT_EQ(DecryptPassword("", zText, false), zeros);
}

TEST_F(PasswordCodecTest, FillerUsesTheDocumentedCharacters) {
  // Many paddings together: every filler byte lies in 33..96, and the range is
  // used (a filler stuck at one value would not hide anything).
  std::string seen;
  for (int i = 0; i < 20; ++i) {
    const std::string plain = DecodeHex(EncryptPassword("", "p", 64, true));
    ASSERT_EQ(plain.size(), 64u);
    // Drops the length prefix and the "p", which leaves 62 filler bytes per call and 1240 in all.
    seen += plain.substr(2);
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](char ch) { return ch >= 33 && ch <= 96; }));
  // unique removes only neighbouring duplicates, so the bytes are sorted first.
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  // 64 values are possible; asking for more than 50 leaves room for chance while a generator
  // confined to a small part of the range still fails.
  EXPECT_GT(seen.size(), 50u);
}

}  // namespace
}  // namespace tessary
