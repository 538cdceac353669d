#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Small text and number helpers shared by both programs. Texts are UTF-8;
// positions, lengths and character arguments count Unicode code points.
// All functions are pure (apart from reading the user's locale) and safe to
// call from any thread.

namespace tessary {

// Case conversion applied to remote names.
enum TTextChange : int { tcNone = 0, tcLower = 1, tcUpper = 2 };

// Raised by the throwing number parsers.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Lists and options ----------------------------------------------------

// Removes the first item and its separator from the list and returns the
// item (not trimmed). An empty list gives an empty item.
std::string ReadNextItem(std::string& list, char32_t separator);

// Like ReadNextItem, but an item that begins with the quote character may
// hold separators; its quotes are removed and doubled quotes made single.
std::string ReadNextQuotedItem(std::string& list, char32_t separator, char32_t quote);

// File-mask test: case-insensitive, "*" any run, "?" one character, "[...]"
// a set with ranges, "[!...]" its complement. A malformed mask or an empty
// mask matches nothing.
bool MatchesMask(std::string_view name, std::string_view mask);

// True when the name matches one of the separated masks (masks not trimmed).
bool MatchesAnyMask(std::string_view name, std::string_view masks, char32_t separator);
// The first of the separated masks that the name matches; empty for none.
std::string MatchingMask(std::string_view name, std::string_view masks, char32_t separator);

// True when the argument is an abbreviation (any length, also empty) of the
// option name, compared without regard to case.
bool MatchesOption(std::string_view argument, std::string_view option);

// For "name:value" arguments whose name matches the option: leaves the value
// in the argument and returns true; otherwise leaves the argument alone.
bool ReadOptionValue(std::string& argument, std::string_view option);

// Occurrences of the text to find, searched from the second character on,
// each search starting one character after the previous find.
int CountSubStr(std::string_view toFind, std::string_view text);

// ---- Characters and case --------------------------------------------------

// Case mapping of one character with the user's locale (a UTF-8 locale;
// C.UTF-8 when the user's locale is not one).
char32_t UpperChar(char32_t ch);
char32_t LowerChar(char32_t ch);

// Upper case of one character by fixed rules, the same in every locale: for
// comparing names, options and masks without regard to case.
char32_t FoldCase(char32_t ch);

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
std::string ChangeCase(std::string_view text, TTextChange change);

// Case-insensitive comparison (<0, 0, >0), e.g. for sorting task names;
// the same in every locale.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// 1-based character position of the first occurrence after both texts are
// uppercased; 0 when absent or when the text to find is empty.
size_t PosNoCase(std::string_view toFind, std::string_view text);

// True when any of the listed characters occurs in the text (ignoring case).
bool ContainsAnyChar(std::string_view text, std::string_view chars);

// Leading/trailing characters up to and including blank (control characters
// and blanks) removed.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

std::string RemoveBlanks(std::string_view text);
std::string ReplaceChar(std::string_view text, char32_t oldChar, char32_t newChar);
std::string RemoveChar(std::string_view text, char32_t ch);
std::string RemoveTrailingChar(std::string_view text, char32_t ch);

// Every character of the set is replaced by "%" and its UTF-16 code as four
// uppercase hex digits, one pass per set character in the set's order.
// Characters beyond U+FFFF become their two UTF-16 code units.
std::string PercentEncodeChars(std::string_view text, std::string_view chars);

// "%XXXX" (four hex digits) becomes the character with that UTF-16 code;
// everything else is copied unchanged.
std::string PercentDecode(std::string_view text);

// ---- Numbers --------------------------------------------------------------

// Decimal text with at least `digits` digits (zeros in front).
std::string ZeroPad(int64_t value, int digits);

// Decimal text right-aligned in `width` characters (0: no padding).
std::string IntToStrWidth(int width, int64_t value);

// The character put in front until the text is `length` characters long.
std::string AddLeadChar(std::string_view text, char32_t ch, int length);

// Inserts `ch` between groups of `group` characters counted from the right.
std::string InsertGroupChar(std::string_view text, int group, char32_t ch);

std::string IntToHexGroups(int64_t value, int digits, int group);
std::string IntToDecGroups(int width, int group, bool zeroPad, int64_t value);
std::string IntToOctGroups(uint32_t value, int digits, int group);
std::string IntToBinGroups(uint32_t value, int digits, int group);

// Parsers: a leading "-" negates; blanks are ignored; hex accepts "$",
// octal "%" and binary "!" as a prefix. False (value 0) on bad input.
bool TryHexToInt64(std::string_view text, int64_t& value);
bool TryOctToInt64(std::string_view text, int64_t& value);
bool TryBinToInt64(std::string_view text, int64_t& value);

// As the Try functions, raising ConvertError on bad input.
int64_t HexToInt64(std::string_view text);
int64_t OctToInt64(std::string_view text);
int64_t BinToInt64(std::string_view text);

// Byte count for display: "999 B", "1.00 KiB", "146 KiB", "4.77 MiB".
// decimalSeparator 0 uses the user's locale.
std::string FormatSize(bool base1000, bool dropDecimals, char32_t decimalSeparator, int64_t bytes);

// 2 to the power n, n clamped to 0..63.
uint64_t PowerOfTwo(int n);

}  // namespace tessary
