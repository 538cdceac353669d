/*
 * Tests how error words are built, taken apart and turned into text, and the formatter that
 * belongs to them. A word holds its code in the low byte, the severity in the next four bits and
 * the action in the four above. ErrorCodeText joins these with an optional file name and detail,
 * passing its texts through a translator that can be replaced. SafeFormat checks its arguments
 * against the directives and, on failure, returns the format text behind a fixed prefix.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "environment/ErrorWords.h"
#include "environment/Translation.h"

namespace tessary {
namespace {

TEST(ErrorWords, ConstantsComposeTheDocumentedWords) {
  EXPECT_EQ(esError | ecFtpWrite, 0x0119u);
  EXPECT_EQ(esError | ecFtpWrite | eaCopy, 0x1119u);
  EXPECT_EQ(esError2 | ecRead | eaCopy, 0x1304u);
  EXPECT_EQ(esError | ecFtpRead, 0x0118u);
  EXPECT_EQ(esError | ecFtpTimeout, 0x011Du);
  EXPECT_EQ(esError | ecContent, 0x011Eu);
  EXPECT_EQ(TErrorWord{ecUserBreak}, 0x0080u);
  // The upper half is filled with other bits to show that the three functions mask it out.
  EXPECT_EQ(ErrorCodeOf(0xABCD1119), 0x19u);
  EXPECT_EQ(ErrorSeverityOf(0xABCD1119), esError);
  EXPECT_EQ(ErrorActionOf(0xABCD1119), eaCopy);
}

TEST(ErrorCodeText, Table) {
  // 0x1102 with "a.txt" and "locked" reads as severity 1 ("Error - "), code 2 ("Could not open
  // file"), the quoted file, the detail in parentheses, then action 1 (" (-> Copy)"). The detail
  // appears only along with a file name. Code 0 gives the system's text and drops the severity but
  // keeps the action. An unknown code prints the whole word, not just its low byte.
  const struct {
    TErrorWord word;
    const char* file;
    const char* extra;
    std::string text;
  } cases[] = {
      {0x1119, "", "", "Error - Could not write to FTP (-> Copy)"},
      {0x0080, "", "", "Terminated by user"},
      {0x1080, "", "", "Terminated by user (-> Copy)"},
      {0x1304, "", "", "Error(2) - Could not read from file (-> Copy)"},
      {0x1127, "", "", "Error - Unknown error code ($00001127) (-> Copy)"},
      {0x0214, "a.txt", "", "Warning - File already exists: \"a.txt\""},
      {0x0102, "a.txt", "locked", "Error - Could not open file: \"a.txt\" (locked)"},
      {0x1102, "a.txt", "", "Error - Could not open file: \"a.txt\" (-> Copy)"},
      {0x1102, "a.txt", "locked", "Error - Could not open file: \"a.txt\" (locked) (-> Copy)"},
      {0x0102, "", "ignored without a file", "Error - Could not open file"},
      {0x7316, "", "", "Error(2) - Could not open destination file for verification (-> Unzip)"},
      {0x2126, "", "", "Error - Error deleting file (-> gzip)"},
      {0x0000, "", "", std::strerror(0)},
      {0x1100, "", "", std::string(std::strerror(0)) + " (-> Copy)"},  // prefix replaced
      {0x8405, "", "", "Could not write to file"},  // unknown severity and action
      {0x0001FF, "", "", "Error - Unknown error code ($000001FF)"},
      {0xFFFF0119, "", "", "Error - Could not write to FTP"},
      {0x00010027, "", "", "Unknown error code ($00010027)"},
      // File names are arguments, never format text.
      {0x0101, "100%d.txt", "", "Error - Could not create file: \"100%d.txt\""},
      {0x0101, "a.txt", "50% done", "Error - Could not create file: \"a.txt\" (50% done)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorCodeText(c.word, c.file, c.extra), c.text) << std::hex << c.word;
}

TEST(ErrorCodeText, EveryCodeHasTextOrNumber) {
  for (TErrorWord code = 1; code <= 255; ++code) {
    const std::string text = ErrorCodeText(code);
    // Codes 1 to 38 and 128 have texts of their own; code 0 is covered by the table above. The
    // rfind with position 0 asks whether the text starts with the given words.
    const bool known = code <= 38 || code == 128;
    EXPECT_EQ(text.rfind("Unknown error code", 0) == 0, !known) << code << ": " << text;
    if (!known) {
      EXPECT_EQ(text, SafeFormat("Unknown error code ($%.8x)", code));
    }
  }
  EXPECT_EQ(ErrorCodeText(22), "Could not open destination file for verification");
  EXPECT_EQ(ErrorCodeText(29), "Timeout error on copying file via FTP");
  EXPECT_EQ(ErrorCodeText(37), "Error copying alternate data streams");
}

// The first text contains "% g", which would be read as a directive if a translation were ever
// used as a format. Texts it does not know come back unchanged.
std::string PercentTranslator(const char* text) {
  if (std::strcmp(text, "Could not open file") == 0) return "Datei zu 100% gesperrt";
  if (std::strcmp(text, "Copy") == 0) return "Kopieren";
  return text;
}

TEST(ErrorCodeText, TranslatedTextsWithPercentStayIntact) {
  SetTextTranslator(PercentTranslator);
  const std::string with = ErrorCodeText(0x1102, "a.txt", "x");
  const std::string without = ErrorCodeText(0x1102);
  // The translator stays set until it is replaced, so it is removed before the checks; otherwise
  // later tests would see German texts. The last check shows that null brings the untranslated
  // texts back.
  SetTextTranslator(nullptr);
  EXPECT_EQ(with, "Error - Datei zu 100% gesperrt: \"a.txt\" (x) (-> Kopieren)");
  EXPECT_EQ(without, "Error - Datei zu 100% gesperrt (-> Kopieren)");
  EXPECT_EQ(ErrorCodeText(0x1102), "Error - Could not open file (-> Copy)");
}

TEST(SafeFormat, FormatsDirectives) {
  EXPECT_EQ(SafeFormat("%u File(s) copied", 3u), "3 File(s) copied");
  EXPECT_EQ(SafeFormat("%.8x", 0x1127u), "00001127");
  EXPECT_EQ(SafeFormat("%x", 255), "FF");
  // Integers are widened to 64 bits before they are shown in hex, hence sixteen digits for -1.
  EXPECT_EQ(SafeFormat("%x", -1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(SafeFormat("%d", -42), "-42");
  EXPECT_EQ(SafeFormat("%d", INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(SafeFormat("%d", UINT64_MAX), "18446744073709551615");
  // Precision counts digits without the sign, while width counts the whole field.
  EXPECT_EQ(SafeFormat("%.5d", -42), "-00042");
  EXPECT_EQ(SafeFormat("%5d|%-5d|", 42, 42), "   42|42   |");
  // Width counts characters, not bytes: "é" is two bytes but gets two blanks to fill three places.
  // The precision of "%.2s" below works the same way. A negative width taken from an argument
  // means left-aligned.
  EXPECT_EQ(SafeFormat("%*d|%-*s|", 4, 7, 3, "é"), "   7|é  |");
  EXPECT_EQ(SafeFormat("%*d|", -4, 7), "7   |");
  EXPECT_EQ(SafeFormat("%.2s", "äöü"), "äö");
  EXPECT_EQ(SafeFormat("%s:%u", std::string("host"), 21), "host:21");
  EXPECT_EQ(SafeFormat("%S and %D", "a", 1), "a and 1");
  // Without a precision %f shows two decimals, not the six of printf. 1234.5 is exact in binary,
  // so "%.3e" meets a tie between 1.234 and 1.235 and takes the even digit.
  EXPECT_EQ(SafeFormat("%f|%.1f|%.3e", 1.5, 2.26, 1234.5), "1.50|2.3|1.234E+03");
  EXPECT_EQ(SafeFormat("100%% sure"), "100% sure");
  // Surplus arguments are ignored; missing ones are a failure, as the next test shows.
  EXPECT_EQ(SafeFormat("x", 1, "unused"), "x");
  EXPECT_EQ(SafeFormat(""), "");
  EXPECT_EQ(
      SafeFormat("The connection to server:\r\n  %s:%u\r\nfor user: \"%s\" requires a password!",
                 "ftp.example", 2121, "bob"),
      "The connection to server:\r\n  ftp.example:2121\r\nfor user: \"bob\" requires a password!");
}

TEST(SafeFormat, FailuresGiveTheFormatText) {
  // Types must fit the directive: an integer is not converted for %f, nor a double for %x. (1 <<
  // 32) | 2 would become a precision of 2 if cut to 32 bits, and 1 << 31 is one more than an int
  // can hold.
  const struct {
    std::string format;
    std::string result;
  } cases[] = {
      {SafeFormat("%d", "text"), "%d"},
      {SafeFormat("%s", 5), "%s"},
      {SafeFormat("%x", 1.5), "%x"},
      {SafeFormat("%f", 1), "%f"},
      {SafeFormat("%s and %s", "a"), "%s and %s"},
      {SafeFormat("%u"), "%u"},
      {SafeFormat("50% off", 1), "50% off"},
      {SafeFormat("100%"), "100%"},
      {SafeFormat("%q", 1), "%q"},
      {SafeFormat("%*d", "w", 1), "%*d"},
      // Widths and precisions taken from arguments are bounded like written ones.
      {SafeFormat("%*d", std::numeric_limits<int>::min(), 1), "%*d"},
      {SafeFormat("%*d", int64_t{1} << 31, 1), "%*d"},
      {SafeFormat("%.*s", (uint64_t{1} << 32) | 2, "abc"), "%.*s"},
      {SafeFormat("%999999999d", 1), "%999999999d"},
      {SafeFormat("Unknown: %s %.8x", "a", "b"), "Unknown: %s %.8x"},
  };
  // The result repeats the format as it was given, with none of the arguments filled in.
  for (const auto& c : cases) EXPECT_EQ(c.format, "Format error: " + c.result);
}

// Written widths and precisions have the same bound as those taken from the
// arguments: 100000, not a digit more.
TEST(SafeFormat, WidthsAndPrecisionsEndAtTheirBound) {
  EXPECT_EQ(SafeFormat("%100000d", 7).size(), 100000u);
  EXPECT_EQ(SafeFormat("%*d", 100000, 7).size(), 100000u);
  // Precision shortens text and never pads it, so the largest one leaves "ab" as it is.
  EXPECT_EQ(SafeFormat("%-.100000s|", "ab"), "ab|");
  for (const char* format : {"%100001d", "%1000000d", "%1000009d"})
    EXPECT_EQ(SafeFormat(format, 7), std::string("Format error: ") + format) << format;
  for (const char* format : {"%.100001s", "%-100001s", "%.1000000s"})
    EXPECT_EQ(SafeFormat(format, "x"), std::string("Format error: ") + format) << format;
  EXPECT_EQ(SafeFormat("%*d", 100001, 7), "Format error: %*d");
}

TEST(SysErrorMessage, UsesTheSystemTexts) {
  EXPECT_EQ(SysErrorMessage(ENOENT), std::strerror(ENOENT));
  EXPECT_EQ(SysErrorMessage(EACCES), std::strerror(EACCES));
  // The wording for an unknown number is up to the system library, so the check is just that there
  // is some.
  EXPECT_FALSE(SysErrorMessage(99999).empty());
}

}  // namespace
}  // namespace tessary
