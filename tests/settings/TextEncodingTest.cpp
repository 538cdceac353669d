/*
 * Checks the conversions between UTF-8 and UTF-16 and the choice of encoding for a whole file's
 * bytes. Two small builders turn code units into raw bytes of either order, so expected data
 * doesn't depend on the code under test. Fixed tables pin exact results first. Round trips then
 * show that invalid UTF-8 bytes survive a trip through UTF-16, and that decoded text stays the
 * same when encoded and decoded again.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/TextEncoding.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

// Little-endian UTF-16 bytes of the given code units.
std::string Le(std::initializer_list<unsigned> units) {
  // Each unit must fit in 16 bits, as a surrogate pair is passed as two units. 0x20AC gives the
  // bytes AC 20.
  std::string out;
  for (unsigned u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// High byte first, so 0x20AC gives the bytes 20 AC.
std::string Be(std::initializer_list<unsigned> units) {
  std::string out;
  for (unsigned u : units) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

TEST(TextEncoding, Utf16ToUtf8) {
  struct Case {
    const char* what;
    std::string le;
    std::string expected;
  };
  // A high surrogate is joined only with a low one directly after it: in D800 D801 DC00 the first
  // becomes U+FFFD and the other two form U+10400. 0xDCE9 is the exception among lone low
  // surrogates, standing for the raw byte E9.
  const Case cases[] = {
      {"ascii", Le({'a', '=', '1'}), "a=1"},
      {"two-byte form", Le({0xE9}), "\xC3\xA9"},
      {"three-byte form", Le({0x20AC}), "\xE2\x82\xAC"},
      {"surrogate pair", Le({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {"lone high surrogate keeps the line break after it", Le({'a', 0xD83D, '\r', '\n', 'b'}),
       "a\xEF\xBF\xBD\r\nb"},
      {"high surrogate at the end", Le({'a', 0xD800}), "a\xEF\xBF\xBD"},
      {"two high surrogates", Le({0xD800, 0xD801, 0xDC00}), "\xEF\xBF\xBD\xF0\x90\x90\x80"},
      {"lone low surrogate", Le({0xDE00, 'x'}), "\xEF\xBF\xBDx"},
      {"escaped raw byte", Le({'n', 0xDCE9}), "n\xE9"},
      {"odd last byte", Le({'a'}) + "b", "a\xEF\xBF\xBD"},
      {"nul unit", Le({'a', 0, 'b'}), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.le, false), c.expected) << c.what;
  EXPECT_EQ(Utf16ToUtf8(Be({0xD83D, 0xDE00, 'z'}), true), "\xF0\x9F\x98\x80z");
}

TEST(TextEncoding, Utf8RoundTripsThroughUtf16IncludingInvalidBytes) {
  const std::string texts[] = {
      "",
      "plain ascii",
      "K\xC3\xB6nig \xE2\x82\xAC \xF0\x9F\x98\x80",
      "latin1 name \xE9t\xE9.txt",           // not UTF-8: raw bytes must survive
      "truncated \xE2\x82",                  // cut-off sequence
      "surrogate as utf8 \xED\xA0\x80 end",  // encoded surrogates are invalid
      "overlong \xC0\xAF",
  };
  for (const std::string& t : texts) {
    for (bool be : {false, true}) {
      const std::string utf16 = Utf8ToUtf16(t, be);
      EXPECT_EQ(Utf16ToUtf8(utf16, be), t) << t;
    }
  }
  // A round trip would also pass if both directions shared the same mistake, so the exact units
  // are pinned here, including the invalid byte E9 stored as 0xDCE9.
  EXPECT_EQ(Utf8ToUtf16("A\xF0\x9F\x98\x80", false), Le({'A', 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf8ToUtf16("A\xE9", true), Be({'A', 0xDCE9}));
}

// Arbitrary bytes never break decoding, and what one decoding gives is
// stable: encoding it again and decoding gives the same text.
TEST(TextEncoding, ArbitraryBytesDecodeToAStableText) {
  // The lengths run from 1 to 64, odd ones included, so a leftover half unit is covered too.
  for (unsigned seed = 1; seed <= 200; ++seed) {
    const std::string bytes = test::RandomBytes(seed % 64 + 1, seed);
    for (bool be : {false, true}) {
      const std::string text = Utf16ToUtf8(bytes, be);
      // Compares texts, not bytes: a lone surrogate or odd last byte has already become U+FFFD,
      // and the input can't be recovered from that.
      EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text, be), be), text) << "seed " << seed;
    }
  }
}

TEST(TextEncoding, DecodeTextPicksTheEncodingByItsMark) {
  struct Case {
    const char* what;
    std::string bytes;
    TTextEncoding encoding;
    std::string text;
  };
  const Case cases[] = {
      {"utf-16le", "\xFF\xFE" + Le({'[', 0xE4, ']'}), TTextEncoding::Utf16LE, "[\xC3\xA4]"},
      {"utf-16be", "\xFE\xFF" + Be({'[', 0xE4, ']'}), TTextEncoding::Utf16BE, "[\xC3\xA4]"},
      {"utf-8 with mark", "\xEF\xBB\xBF[\xC3\xA4]", TTextEncoding::Utf8Bom, "[\xC3\xA4]"},
      {"utf-8 without mark", "[\xC3\xA4]", TTextEncoding::Utf8, "[\xC3\xA4]"},
      {"empty", "", TTextEncoding::Utf8, ""},
      {"mark only", "\xFF\xFE", TTextEncoding::Utf16LE, ""},
      // Saved by another tool without a mark, or with the wrong one.
      {"utf-16le without mark", Le({'[', 'a', ']', '\r', '\n', 'k', '=', 0xE4}),
       TTextEncoding::Utf16LE, "[a]\r\nk=\xC3\xA4"},
      {"utf-16be without mark", Be({'[', 'a', ']', '\n', 'k', '=', '1'}), TTextEncoding::Utf16BE,
       "[a]\nk=1"},
      {"utf-16le behind a big-endian mark", "\xFE\xFF" + Le({'[', 'a', ']', '\n', 'k', '=', '1'}),
       TTextEncoding::Utf16LE, "[a]\nk=1"},
      {"utf-16be behind a little-endian mark", "\xFF\xFE" + Be({'[', 'a', ']'}),
       TTextEncoding::Utf16BE, "[a]"},
      // Text that gives no frame in either order keeps what its mark says.
      {"utf-16le of characters with a zero low byte", "\xFF\xFE" + Le({0x100, 0x4E00}),
       TTextEncoding::Utf16LE, "\xC4\x80\xE4\xB8\x80"},
      // A zero byte alone does not make UTF-16 of a UTF-8 file.
      {"utf-8 with a zero byte", std::string("[a]\nk=\0v", 8), TTextEncoding::Utf8,
       std::string("[a]\nk=\0v", 8)},
  };
  for (const Case& c : cases) {
    // Starts at a value that only one case expects, so a result left unset fails in the others.
    TTextEncoding found = TTextEncoding::Utf8Bom;
    EXPECT_EQ(DecodeText(c.bytes, &found), c.text) << c.what;
    EXPECT_EQ(found, c.encoding) << c.what;
    EXPECT_EQ(DecodeText(EncodeText(c.text, c.encoding)), c.text) << c.what;
  }
  // The literal is split because "\xFEa" would be read as one hex escape. The length 4 keeps the
  // final zero byte.
  EXPECT_EQ(EncodeText("a", TTextEncoding::Utf16LE), std::string("\xFF\xFE"
                                                                 "a\0",
                                                                 4));
}

}  // namespace
}  // namespace tessary
