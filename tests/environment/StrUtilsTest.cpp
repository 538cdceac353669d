/*
 * Checks the text helpers by calling them with literal input and comparing the exact result,
 * mostly in loops over tables whose failure message prints the input. Helpers that cut something
 * off their argument get a fresh std::string and are checked twice, for the returned value and for
 * what is left in the string. Expected texts contain non-ASCII characters and broken bytes,
 * because positions, widths and case changes count characters while unreadable bytes must pass
 * through. The locale test runs its checks in a child process and passes a folder to it through
 * the environment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "environment/StrUtils.h"
#include "support/Locales.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

// A trailing separator makes no extra item: after "b," has given "b", the list is empty. A call on
// the empty list returns "" again, so the end has to be told by the list, not by the returned
// item.
TEST(ReadNextItem, TakesItemsInOrderAndConsumesSeparators) {
  std::string list = "a,b,";
  EXPECT_EQ(ReadNextItem(list, U','), "a");
  EXPECT_EQ(list, "b,");
  EXPECT_EQ(ReadNextItem(list, U','), "b");
  EXPECT_EQ(list, "");
  EXPECT_EQ(ReadNextItem(list, U','), "");
  EXPECT_EQ(list, "");
}

TEST(ReadNextItem, KeepsBlanksAndHandlesMultiByteSeparators) {
  std::string list = " a ;b";
  EXPECT_EQ(ReadNextItem(list, U';'), " a ");
  EXPECT_EQ(list, "b");
  // "§" takes two bytes in UTF-8. Cutting off a single byte would leave half a character in front
  // of "yz".
  list = "x§yz§";
  EXPECT_EQ(ReadNextItem(list, U'§'), "x");
  EXPECT_EQ(ReadNextItem(list, U'§'), "yz");
  EXPECT_EQ(list, "");
  list = "single";
  EXPECT_EQ(ReadNextItem(list, U','), "single");
  EXPECT_EQ(list, "");
}

// The item is what the call must return, the rest is what it must leave in the list after the item
// and its separator are gone.
struct QuotedCase {
  const char* list;
  const char* item;
  const char* rest;
};

// For "a,b",c the comma inside the quotes does not split: the item is a,b without its quotes, and
// the separator after the closing quote goes too, leaving c. An unclosed quote gives up this
// reading and returns the whole text, quote included.
TEST(ReadNextQuotedItem, Table) {
  const QuotedCase cases[] = {
      {"\"a,b\",c", "a,b", "c"},
      {"  x ,y", "x ", "y"},          // leading blanks dropped, the rest kept
      {"\"a\"\"b\",c", "a\"b", "c"},  // doubled quote inside
      {"\"\",c", "", "c"},            // empty quoted item
      {"\"x\"  ,c", "x", "c"},        // blanks after the closing quote
      {"\"open,c", "\"open,c", ""},   // never closed: taken as written
      {"\"a", "", ""},                // too short to hold a quoted item
      {"\"a\"", "a", ""},
      {"   ", "", ""},
      {"", "", ""},
      {"plain", "plain", ""},
      {"\"a b\",\"c,d\"", "a b", "\"c,d\""},
  };
  for (const auto& c : cases) {
    // The call shortens its argument, so it works on a copy and c.list stays whole for the failure
    // message.
    std::string list = c.list;
    EXPECT_EQ(ReadNextQuotedItem(list, U',', U'"'), c.item) << c.list;
    EXPECT_EQ(list, c.rest) << c.list;
  }
}

TEST(ReadNextQuotedItem, WalksAListOfQuotedNames) {
  std::string list = "\"my file.txt\", other.txt ,\"x,\"\"y\"\"\"";
  // The loop below ends only because the calls use up the list. A call that left a non-empty list
  // unchanged would hang the test.
  std::vector<std::string> items;
  while (!list.empty()) items.push_back(ReadNextQuotedItem(list, U',', U'"'));
  EXPECT_EQ(items, (std::vector<std::string>{"my file.txt", "other.txt ", "x,\"y\""}));
}

// A match is expected of the whole name, not of a part: "*.txt" must refuse "report.txt.bak".
struct MaskCase {
  const char* name;
  const char* mask;
  bool match;
};

// Inside brackets "*" is an ordinary character, so "a[*]b" takes "a*b" but not "axb". Ranges
// ignore case as well, which lets "B" into [a-c]. In "a*c*e" the stars take "b" and "d" of
// "abcde", while "abcdf" fails at the fixed last letter.
TEST(MatchesMask, Table) {
  const MaskCase cases[] = {
      {"X.BAK", "*.bak", true},
      {"file1.txt", "file?.txt", true},
      {"file12.txt", "file?.txt", false},
      {"b.txt", "[a-c].txt", true},
      {"B.txt", "[a-c].txt", true},
      {"d.txt", "[a-c].txt", false},
      {"d.txt", "[!a-c].txt", true},
      {"a.txt", "[!a-c].txt", false},
      {"x.txt", "[xyz].txt", true},
      {"a.txt", "[a-c.txt", false},  // malformed set matches nothing
      {"a.txt", "[].txt", false},
      {"anything", "", false},
      {"Ärger.txt", "ä*.TXT", true},  // case folding beyond ASCII
      {"a*b", "a[*]b", true},
      {"axb", "a[*]b", false},
      {"abcde", "a*c*e", true},
      {"abcdf", "a*c*e", false},
      {"aaa", "*a", true},
      {"report.txt.bak", "*.txt", false},
      {"abc", "abc", true},
      {"abcd", "abc", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

// The blank after the comma belongs to the second mask: " *.bak" refuses "x.bak" but takes "
// x.bak". Empty masks, as between the commas of ",,", match nothing here.
TEST(MatchesAnyMask, MasksAreNotTrimmed) {
  EXPECT_FALSE(MatchesAnyMask("x.bak", "*.tmp, *.bak", U','));
  EXPECT_TRUE(MatchesAnyMask("x.bak", "*.tmp,*.bak", U','));
  EXPECT_TRUE(MatchesAnyMask("X.BAK", "*.tmp,*.bak", U','));
  EXPECT_TRUE(MatchesAnyMask(" x.bak", "*.tmp, *.bak", U','));
  EXPECT_FALSE(MatchesAnyMask("x.bak", "", U','));
  EXPECT_FALSE(MatchesAnyMask("x.bak", ",,", U','));
  // A broken mask does not stop the later ones from matching.
  EXPECT_TRUE(MatchesAnyMask("x.bak", "[x,*.bak", U','));
}

// The argument matches when it is the beginning of the option name, ignoring case. The empty text
// is such a beginning too, while "forced" is longer than the name and fails.
TEST(MatchesOption, Abbreviations) {
  const struct {
    const char* arg;
    bool match;
  } cases[] = {{"FORCE", true},   {"f", true},  {"", true},   {"Forc", true},
               {"forced", false}, {"g", false}, {"fx", false}};
  for (const auto& c : cases) EXPECT_EQ(MatchesOption(c.arg, "force"), c.match) << c.arg;
}

// The part before the first colon may be shortened like an option name. On success the argument is
// replaced by the value, on failure it stays as it was. "INI:" succeeds with an empty value, so
// the result, not the text, tells whether the option was there.
TEST(ReadOptionValue, Table) {
  const struct {
    const char* arg;
    bool ok;
    const char* after;
  } cases[] = {
      {"ini:/tmp/x.ini", true, "/tmp/x.ini"},
      {"I:c:d", true, "c:d"},  // only the first colon separates
      {"INI:", true, ""},
      {"ini", false, "ini"},
      {"log:x", false, "log:x"},
      {"inis:x", false, "inis:x"},
  };
  for (const auto& c : cases) {
    std::string arg = c.arg;
    EXPECT_EQ(ReadOptionValue(arg, "ini"), c.ok) << c.arg;
    EXPECT_EQ(arg, c.after) << c.arg;
  }
}

// "aa" occurs in "aaaa" at characters 1, 2 and 3. The first does not count and the other two
// overlap, which gives 2.
TEST(CountSubStr, SkipsFirstPositionAndCountsOverlaps) {
  const struct {
    const char* find;
    const char* text;
    int count;
  } cases[] = {
      {"a", "aaa", 2}, {"aa", "aaaa", 2}, {"ab", "xabab", 2}, {"ab", "abab", 1},
      {"", "abc", 0},  {"x", "", 0},      {"é", "éxé", 1},    {"\\", "a\\b\\c", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CountSubStr(c.find, c.text), c.count) << c.find << " in " << c.text;
}

// Positions start at 1, so 0 is free to mean not found, which is also the answer for an empty
// search text. Of several matches the first one counts.
TEST(PosNoCase, CountsCharactersNotBytes) {
  EXPECT_EQ(PosNoCase("B", "abc"), 2u);
  EXPECT_EQ(PosNoCase("ÄB", "xxäb"), 3u);
  EXPECT_EQ(PosNoCase("é", "ééÉ"), 1u);
  EXPECT_EQ(PosNoCase("z", "abc"), 0u);
  EXPECT_EQ(PosNoCase("", "abc"), 0u);
}

// The second argument is a set of single characters, not a text to find: one hit is enough, and an
// empty set or an empty text gives false.
TEST(ContainsAnyChar, IgnoresCase) {
  EXPECT_TRUE(ContainsAnyChar("file:name", "*?:"));
  EXPECT_TRUE(ContainsAnyChar("FILE", "e"));
  EXPECT_TRUE(ContainsAnyChar("grÜn", "ü"));
  EXPECT_FALSE(ContainsAnyChar("abc", "xyz"));
  EXPECT_FALSE(ContainsAnyChar("", ":"));
  EXPECT_FALSE(ContainsAnyChar("abc", ""));
}

TEST(ChangeCase, MapsUnicodeAndKeepsStrayBytes) {
  EXPECT_EQ(ChangeCase("Ärger Über ß", tcUpper), "ÄRGER ÜBER ß");
  EXPECT_EQ(ChangeCase("ÄRGER ÜBER", tcLower), "ärger über");
  EXPECT_EQ(ChangeCase("ÄrGer", tcNone), "ÄrGer");
  EXPECT_EQ(ChangeCase("Ωμέγα", tcUpper), "ΩΜΈΓΑ");
  // The literals are split because a hex escape swallows all hex digits after it, and "b" is one.
  // The byte 0xFF is not valid UTF-8 and must stay while the letters around it change.
  EXPECT_EQ(ChangeCase("a\xff"
                       "b",
                       tcUpper),
            "A\xff"
            "B");
  EXPECT_TRUE(SameText("Straße", "STRAßE"));
  // Compared by bytes, "BETA" would come before "alpha" and "Gamma" before "beta", since ASCII
  // capitals sort below small letters. Both signs therefore depend on ignoring case.
  EXPECT_LT(CompareText("alpha", "BETA"), 0);
  EXPECT_GT(CompareText("Gamma", "beta"), 0);
}

// Names, options and masks compare alike in every language; only the case
// changes asked for follow the user's locale. Under a Turkish locale "i" and
// "I" are no case pair, so locale rules would lose "/INI:" or "*.ini".
TEST(CaseFolding, ComparisonsDoNotFollowTheUsersLanguage) {
  // The user's case rules are read once per process: check in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program again and runs this test from its beginning up to
  // the death statement, so these lines run in both processes. In the child the folder stays
  // unset, because the parent has already built the locale.
  std::optional<test::TempDir> dir;
  if (std::getenv("TESSARY_TEST_LOCPATH") == nullptr) {  // not yet in the child
    dir.emplace();
    if (!test::BuildCtypeLocale(dir->Path(), "tr_TR"))
      GTEST_SKIP() << "no tr_TR locale source (package locales)";
    // The child inherits this variable. It carries the folder and also marks the process as the
    // child.
    setenv("TESSARY_TEST_LOCPATH", dir->Path().c_str(), 1);
  }
  // Only the child runs this block. Its first check proves that the Turkish rules are in effect,
  // since otherwise the comparisons would pass without testing anything. The failed names go to
  // stderr and turn the exit code to 1; the empty pattern accepts whatever is printed.
  EXPECT_EXIT(
      {
        setenv("LOCPATH", std::getenv("TESSARY_TEST_LOCPATH"), 1);
        setenv("LC_ALL", "tr_TR.UTF-8", 1);
        std::string failed;
        if (ChangeCase("i", tcUpper) != "İ") failed += " user's case rules not in effect;";
        if (!MatchesOption("INI", "ini") || !MatchesOption("fi", "FILE"))
          failed += " MatchesOption;";
        if (!SameText("Init", "INIT") || CompareText("ix", "IY") >= 0) failed += " CompareText;";
        if (!MatchesMask("SETUP.INI", "*.ini") || !MatchesAnyMask("Site.html", "*.TMP,S*", U','))
          failed += " MatchesMask;";
        std::fputs(failed.c_str(), stderr);
        std::exit(failed.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // If the test is repeated in this process, a variable left behind would make the parent take
  // itself for the child and skip building the locale.
  unsetenv("TESSARY_TEST_LOCPATH");
}

// RemoveBlanks takes out spaces but keeps the tab, whereas Trim also strips tabs and line ends.
// RemoveTrailingChar removes the whole run at the end and leaves commas elsewhere alone.
TEST(CharacterEdits, Table) {
  EXPECT_EQ(RemoveBlanks(" a b\tc "), "ab\tc");
  EXPECT_EQ(ReplaceChar("a\\b\\c", U'\\', U'/'), "a/b/c");
  EXPECT_EQ(ReplaceChar("aéb", U'é', U'e'), "aeb");
  EXPECT_EQ(RemoveChar("a-b-€-c", U'€'), "a-b--c");
  EXPECT_EQ(RemoveTrailingChar("a,b,,,", U','), "a,b");
  EXPECT_EQ(RemoveTrailingChar(",a", U','), ",a");
  EXPECT_EQ(RemoveTrailingChar(",,,", U','), "");
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
}

// A character of the set becomes "%" and four hex digits of its UTF-16 code: ":" is U+003A and
// gives "%003A". Characters outside the set stay, like "ä" in "ä|ö".
TEST(PercentEncoding, EncodesSetCharactersAndDecodesBack) {
  EXPECT_EQ(PercentEncodeChars("a:b", ":"), "a%003Ab");
  EXPECT_EQ(PercentDecode("a%003Ab"), "a:b");
  EXPECT_EQ(PercentEncodeChars("x*y?z", "?*"), "x%002Ay%003Fz");
  EXPECT_EQ(PercentEncodeChars("ä|ö", "ö|"), "ä%007C%00F6");
  // Characters beyond the BMP become two UTF-16 code units.
  EXPECT_EQ(PercentEncodeChars("a😀", "😀"), "a%D83D%DE00");
  // The two codes are joined into one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  EXPECT_EQ(PercentDecode("a%D83D%DE00"), "a😀");
  EXPECT_EQ(PercentDecode("%00e9t%00E9"), "été");
}

TEST(PercentEncoding, EachSetCharacterWorksOnThePreviousResult) {
  // "%" after ":" also encodes the "%" that the first pass produced.
  EXPECT_EQ(PercentEncodeChars("a:%", ":%"), "a%0025003A%0025");
  // With "%" first, the text is "a:%0025" after one pass, and the "%" that comes from ":"
  // afterwards is no longer touched.
  EXPECT_EQ(PercentEncodeChars("a:%", "%:"), "a%003A%0025");
}

// A code needs four hex digits after "%", and half of a surrogate pair alone names no character.
// Such text must come back unchanged.
TEST(PercentEncoding, DecodeCopiesWhatIsNotACode) {
  const char* unchanged[] = {"50%", "%12G4", "%123", "%", "100%%", "%D83D", "%DE00x"};
  for (const char* t : unchanged) EXPECT_EQ(PercentDecode(t), t) << t;
  // The first "%" is followed by "%004", which is no code, so it alone is copied. Reading goes on
  // at the next character and finds "%0041".
  EXPECT_EQ(PercentDecode("%%0041"), "%A");
}

// ZeroPad counts digits without the sign, so -7 at width 3 is "-007". IntToStrWidth counts the
// sign, so -42 at width 5 gets two blanks. Longer numbers are never cut in these cases.
TEST(Numbers, PaddingAndGrouping) {
  EXPECT_EQ(ZeroPad(7, 3), "007");
  EXPECT_EQ(ZeroPad(123, 2), "123");
  EXPECT_EQ(ZeroPad(-7, 3), "-007");
  EXPECT_EQ(ZeroPad(0, 0), "0");
  // The smallest value has no positive counterpart in int64_t, so plain negation would overflow.
  EXPECT_EQ(ZeroPad(INT64_MIN, 1), "-9223372036854775808");
  EXPECT_EQ(IntToStrWidth(0, 42), "42");
  EXPECT_EQ(IntToStrWidth(5, -42), "  -42");
  EXPECT_EQ(IntToStrWidth(1, 12345), "12345");
  EXPECT_EQ(AddLeadChar("7", U'0', 3), "007");
  EXPECT_EQ(AddLeadChar("1234", U'0', 3), "1234");
  EXPECT_EQ(AddLeadChar("é", U'·', 3), "··é");
  // Groups are counted from the right, and six digits get no separator in front. A group size of
  // zero or less leaves the text as it is.
  EXPECT_EQ(InsertGroupChar("1234567", 3, U' '), "1 234 567");
  EXPECT_EQ(InsertGroupChar("123456", 3, U' '), "123 456");
  EXPECT_EQ(InsertGroupChar("12", 3, U' '), "12");
  EXPECT_EQ(InsertGroupChar("1234", 0, U' '), "1234");
  EXPECT_EQ(InsertGroupChar("1234", -2, U' '), "1234");
  EXPECT_EQ(InsertGroupChar("abcde", 2, U'.'), "a.bc.de");
  EXPECT_EQ(IntToHexGroups(0xABCDEF, 8, 4), "00AB CDEF");
  // A negative number shows its 64 bits, for -1 sixteen times F, although the width asks for one
  // digit.
  EXPECT_EQ(IntToHexGroups(-1, 1, 4), "FFFF FFFF FFFF FFFF");
  EXPECT_EQ(IntToDecGroups(0, 3, false, 1234567), "1 234 567");
  // Padding comes before grouping and the width counts digits alone: 1234 becomes 001234, then
  // "001 234".
  EXPECT_EQ(IntToDecGroups(6, 3, true, 1234), "001 234");
  EXPECT_EQ(IntToDecGroups(5, 0, false, 12), "   12");
  EXPECT_EQ(IntToOctGroups(8, 6, 3), "000 010");
  // 32 set bits are two bits and ten groups of three, hence a 3 followed by ten 7s.
  EXPECT_EQ(IntToOctGroups(0xFFFFFFFFu, 1, 0), "37777777777");
  EXPECT_EQ(IntToBinGroups(5, 8, 4), "0000 0101");
  EXPECT_EQ(IntToBinGroups(0, 0, 4), "0");
}

// The function pointer lets the three parsers share one table. The value is checked for failures
// too, where 0 is expected.
struct ParseCase {
  bool (*parse)(std::string_view, int64_t&);
  const char* text;
  bool ok;
  int64_t value;
};

// The base sign comes after the minus, and blanks between digits are skipped. Sixteen hex digits
// fill the 64 bits, so sixteen F give -1; leading zeros do not count, but a 1 in front needs a
// 65th bit and fails. A lone "%" reads as 0, a lone "$" fails.
TEST(NumberParsers, Table) {
  const ParseCase cases[] = {
      {TryHexToInt64, "-ff", true, -255},
      {TryHexToInt64, "$1F", true, 31},
      {TryHexToInt64, "-$10", true, -16},
      {TryHexToInt64, "ab cd", true, 0xABCD},
      {TryHexToInt64, "7FFFFFFFFFFFFFFF", true, INT64_MAX},
      {TryHexToInt64, "$FFFFFFFFFFFFFFFF", true, -1},
      {TryHexToInt64, "0000FFFFFFFFFFFFFFFF", true, -1},
      {TryHexToInt64, "1FFFFFFFFFFFFFFFF", false, 0},
      {TryHexToInt64, "", false, 0},
      {TryHexToInt64, "$", false, 0},
      {TryHexToInt64, "0x1F", false, 0},
      {TryHexToInt64, "1g", false, 0},
      {TryHexToInt64, "--1", false, 0},
      {TryOctToInt64, "%17", true, 15},
      {TryOctToInt64, "-17", true, -15},
      {TryOctToInt64, "1 7", true, 15},
      {TryOctToInt64, "8", false, 0},
      {TryOctToInt64, "%", true, 0},
      {TryOctToInt64, "", false, 0},
      {TryBinToInt64, "1 0 1", true, 5},
      {TryBinToInt64, "!101", true, 5},
      {TryBinToInt64, "-!11", true, -3},
      {TryBinToInt64, "12", false, 0},
      {TryBinToInt64, "$1", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a parser that leaves it untouched on failure is
    // noticed.
    int64_t value = 12345;
    EXPECT_EQ(c.parse(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(NumberParsers, ThrowingFormsNameTheBadText) {
  EXPECT_EQ(HexToInt64("$ff"), 255);
  EXPECT_EQ(OctToInt64("777"), 511);
  EXPECT_EQ(BinToInt64("1111"), 15);
  const struct {
    int64_t (*parse)(std::string_view);
    const char* text;
    const char* message;
  } bad[] = {{HexToInt64, "zz", "zz is not a valid hex value"},
             {OctToInt64, "9", "9 is not a valid octal value"},
             {BinToInt64, "2", "2 is not a valid binary value"}};
  for (const auto& b : bad) {
    try {
      b.parse(b.text);
      // Reached only when the parser returns normally. Without it, accepting the bad text would
      // pass unnoticed.
      ADD_FAILURE() << "no error for " << b.text;
    } catch (const ConvertError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

// Decimals shrink as the number grows: 5000000 bytes are 4.77 MiB, 20000 are 19.5 KiB and 150000
// are 146 KiB. The drop flag removes decimals that are zero, so 2048 gives "2 KiB" while 2100
// keeps "2.05 KiB".
TEST(FormatSize, UnitsDecimalsAndSeparator) {
  const struct {
    bool base1000;
    bool drop;
    char32_t sep;
    int64_t bytes;
    const char* text;
  } cases[] = {
      {false, false, U'.', 999, "999 B"},
      {false, false, U'.', 1023, "1023 B"},
      {false, false, U'.', 1024, "1.00 KiB"},
      {false, false, U'.', 150000, "146 KiB"},
      {false, false, U'.', 20000, "19.5 KiB"},
      {false, false, U'.', 5000000, "4.77 MiB"},
      {false, false, U'.', 3221225472, "3.00 GiB"},
      {false, false, U'.', 5497558138880, "5120.00 GiB"},  // no larger unit
      {false, false, U'.', -5, "-5 B"},
      {false, false, U',', 1024, "1,00 KiB"},
      {true, false, U'.', 999, "999 B"},
      {true, false, U'.', 1500, "1.50 kB"},
      {true, false, U'.', 2500000000, "2.50 GB"},
      {false, true, U'.', 2048, "2 KiB"},
      {false, true, U'.', 2100, "2.05 KiB"},
      {false, true, U'.', 20480, "20 KiB"},
      {false, true, U'.', 3221225472, "3 GiB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatSize(c.base1000, c.drop, c.sep, c.bytes), c.text) << c.bytes;
}

TEST(FormatSize, LocaleSeparatorSitsBetweenTheDigits) {
  const std::string text = FormatSize(false, false, 0, 1024);
  // The separator 0 asks for that of the locale, which may be longer than one byte, so only both
  // ends are compared. The shortest valid text, "1", one byte and "00 KiB", has 8 bytes; a text
  // under 6 would make the substr below throw.
  ASSERT_GE(text.size(), 8u);
  EXPECT_EQ(text.substr(0, 1), "1");
  EXPECT_EQ(text.substr(text.size() - 6), "00 KiB");
}

// Exponents outside 0 to 63 are pulled to the nearer end, since shifting a 64-bit value by 64 or
// by a negative count is undefined.
TEST(PowerOfTwo, ClampsExponent) {
  EXPECT_EQ(PowerOfTwo(0), 1u);
  EXPECT_EQ(PowerOfTwo(10), 1024u);
  EXPECT_EQ(PowerOfTwo(63), uint64_t{1} << 63);
  EXPECT_EQ(PowerOfTwo(64), uint64_t{1} << 63);
  EXPECT_EQ(PowerOfTwo(-3), 1u);
}

}  // namespace
}  // namespace tessary
