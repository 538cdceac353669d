/*
 * Checks the two text encodings for binary data, base-85 and hexadecimal. Valid base-85 is
 * compared in both directions with Python's base64 module over a shared list of samples, which
 * includes zero groups and incomplete last groups. Malformed text has no such reference, so small
 * tables fix the exact bytes that the lenient decoders return for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/TextForms.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

// Allows byte values above 127 and zeros in the middle, which a plain string literal would either
// narrow or cut off.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Inputs that exercise "z" groups (aligned or not), short last groups of
// every length (zero and non-zero) and the largest group value.
std::vector<std::string> Ascii85Samples() {
  std::vector<std::string> samples = {
      "",
      std::string(1, '\0'),
      std::string(2, '\0'),
      std::string(3, '\0'),
      std::string(4, '\0'),
      std::string(5, '\0'),
      std::string(8, '\0'),
      std::string(12, '\0'),
      std::string("\0\0\0\0a", 5),
      std::string("a\0\0\0\0", 5),
      std::string("abcd\0\0\0\0efg", 11),
      "\xff\xff\xff\xff",
      "\xff\xff\xff\xff\xff",
      "abcd",
      "Man is distinguished",
  };
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string s = test::RandomBytes(length, static_cast<unsigned>(length * 31));
    // Bytes 4 to 7 are the second group of four, so the zeros are aligned and become one "z". This
    // happens for the 29 lengths from 12 to 40.
    if (length >= 12) s.replace(4, 4, std::string(4, '\0'));  // one "z" group inside
    samples.push_back(s);
  }
  return samples;
}

TEST(TextFormsTest, Ascii85MatchesPython) {
  const std::vector<std::string> samples = Ascii85Samples();
  std::string input;
  for (const std::string& s : samples) {
    for (unsigned char c : s) {
      // The digits are produced here and not by EncodeHex, so the input for Python does not rely
      // on the code being tested.
      static constexpr char kHex[] = "0123456789abcdef";
      input += kHex[c >> 4];
      input += kHex[c & 15];
    }
    input += '\n';
  }
  test::ProcessOptions options;
  // The script drops only the piece after the final newline. The empty sample is an empty line and
  // gets an empty line back, so input and output stay in step.
  options.args = {"-c",
                  "import base64, sys\n"
                  "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                  "    data = bytes.fromhex(line)\n"
                  "    text = base64.a85encode(data)\n"
                  "    assert base64.a85decode(text) == data\n"
                  "    print(text.decode('ascii'))\n"};
  options.stdinText = input;
  const test::ProcessResult python = test::RunProcess("/usr/bin/python3", options);
  ASSERT_EQ(python.exitCode, 0) << python.Describe();

  std::istringstream lines(python.out);
  std::string expected;
  std::size_t zGroups = 0;
  for (const std::string& s : samples) {
    ASSERT_TRUE(std::getline(lines, expected)) << "python printed too few lines";
    EXPECT_EQ(EncodeAscii85(s), expected) << "bytes: " << EncodeHex(s);
    EXPECT_EQ(DecodeAscii85(expected), s) << "text: " << expected;
    zGroups += static_cast<std::size_t>(std::count(expected.begin(), expected.end(), 'z'));
  }
  // The fixed samples contribute 9 groups and the random ones at least 29, so a smaller count
  // means that the samples have lost their purpose.
  EXPECT_GT(zGroups, 30u) << "the samples should hold many \"z\" groups";
}

TEST(TextFormsTest, Ascii85DecodesLeniently) {
  // A short last group is filled up with the digit 'u' (84) and gives one byte less than it has
  // characters. "!!z" has the digits 0, 0, 89 and then 84, 84: 89 * 7225 + 84 * 85 + 84 = 650249 =
  // 0x0009EC09, of which the first two bytes remain. "uuuuu" is 4437053124, and taking off 2^32
  // leaves 142085828 = 0x08780EC4.
  struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"single last character gives nothing", "!", ""},
      {"single character after a full group", "!!!!!!", std::string(4, '\0')},
      {"z group", "z", std::string(4, '\0')},
      {"z ending a short last group is a digit", "!!z", Bytes({0x00, 0x09})},
      {"z inside a group is a digit", "!z!!!", Bytes({0x03, 0x42, 0x00, 0x65})},
      // 85^5 - 1 wraps modulo 2^32.
      {"digits beyond 32 bits wrap", "uuuuu", Bytes({0x08, 0x78, 0x0E, 0xC4})},
      {"last group of 2", "7K", "F"},
      {"last group of 4", "9jqo", "Man"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAscii85(c.text), c.expected) << c.name;
  }
}

TEST(TextFormsTest, Hexadecimal) {
  EXPECT_EQ(EncodeHex(Bytes({0x00, 0x0F, 0xA5, 0xFF})), "000FA5FF");
  EXPECT_EQ(EncodeHex(""), "");
  // A bad pair costs exactly one zero byte, so the bytes after it keep their places. A single
  // digit at the end counts as the low half: "F" gives 0F, not F0.
  struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"upper and lower case", "4a4B", "JK"},
      {"invalid pair gives zero", "4G41", Bytes({0x00, 0x41})},
      {"invalid pair of two bad digits", "zz", Bytes({0x00})},
      {"single last digit", "41F", Bytes({0x41, 0x0F})},
      {"single invalid last digit", "41x", Bytes({0x41, 0x00})},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeHex(c.text), c.expected) << c.name;
  }
  const std::string all = test::RandomBytes(512, 8);
  EXPECT_EQ(DecodeHex(EncodeHex(all)), all);
}

}  // namespace
}  // namespace tessary
