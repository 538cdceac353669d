/*
 * Splits lists, matches masks and options, changes case, trims, and converts numbers, all on UTF-8
 * texts. Work on single characters decodes to UTF-32 and encodes the result again, while
 * separators and quotes are searched as bytes. Two case rules stand side by side: masks, options
 * and CompareText use a fixed C.UTF-8 locale, whereas UpperCase, LowerCase, PosNoCase and
 * ContainsAnyChar follow the user's locale. The locales and the decimal separator are looked up on
 * first use and then kept, so later changes to the environment have no effect on them.
 */
#include "environment/StrUtils.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "environment/Translation.h"
#include "environment/Utf8.h"

namespace tessary {

namespace {

// Case mapping needs a UTF-8 locale; a process left in the "C" locale would
// otherwise map ASCII only.
locale_t CtypeLocale() {
  // The lambda runs once, and the locale is not freed because later calls share it. A user locale
  // with another character set gives way to C.UTF-8. The result is null when that cannot be loaded
  // either, so the callers keep an ASCII-only branch.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (l != nullptr && std::strcmp(nl_langinfo_l(CODESET, l), "UTF-8") != 0) {
      freelocale(l);
      l = nullptr;
    }
    if (l == nullptr) l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

// Comparisons of names, options and masks must not depend on the user's
// language: under a Turkish locale "I" and "i" are no case pair, yet "/INI:"
// still names the option and "*.ini" still matches SETUP.INI.
locale_t FoldLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Code points 0xDC80 to 0xDCFF stand for stray bytes, not characters. Case mapping returns them
// unchanged, so that the byte is not altered on the way through.
bool IsEscapedByte(char32_t ch) {
  return ch >= 0xDC80 && ch <= 0xDCFF;
}

// Lowercase counterpart of FoldCase with the same fixed locale; MatchesOption compares through it.
char32_t FoldLower(char32_t ch) {
  if (IsEscapedByte(ch)) return ch;
  const locale_t loc = FoldLocale();
  if (loc == nullptr) return (ch >= U'A' && ch <= U'Z') ? ch + 32 : ch;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(ch), loc));
}

std::u32string FoldU32(std::string_view text) {
  std::u32string s = DecodeUtf8(text);
  for (char32_t& ch : s) ch = FoldCase(ch);
  return s;
}

// Unlike FoldU32 this follows the user's language, so the result may differ between users for the
// same text.
std::u32string UpperU32(std::string_view text) {
  std::u32string s = DecodeUtf8(text);
  for (char32_t& ch : s) ch = UpperChar(ch);
  return s;
}

// pos must not exceed text.size(), since the unsigned subtraction would wrap. An empty part counts
// as no match, so loops that advance by the length of the part cannot stand still.
bool StartsWith(std::string_view text, size_t pos, std::string_view part) {
  return !part.empty() && text.size() - pos >= part.size() &&
         text.compare(pos, part.size(), part) == 0;
}

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  // An empty pattern would be found again and again without moving pos on, so it has to be turned
  // away before the loop.
  if (what.empty()) return std::string(text);
  size_t pos = 0;
  while (true) {
    const size_t found = text.find(what, pos);
    if (found == std::string_view::npos) break;
    out.append(text.substr(pos, found - pos));
    out.append(with);
    // The search resumes behind the match, so inserted text is not searched again even when it
    // contains the pattern.
    pos = found + what.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Removes the outer quotes and makes doubled quotes single. A text that does
// not begin with the quote, or whose quote is never closed, stays as it is.
std::string Dequote(std::string_view text, std::string_view q) {
  // With a double quote as q, the text "a""b"c becomes a"b: the doubled quote adds one quote, the
  // single one after b ends the text, and c is dropped.
  if (!StartsWith(text, 0, q)) return std::string(text);
  std::string out;
  size_t pos = q.size();
  while (pos < text.size()) {
    if (StartsWith(text, pos, q)) {
      if (StartsWith(text, pos + q.size(), q)) {
        out.append(q);
        pos += 2 * q.size();
        continue;
      }
      return out;  // closing quote; anything after it is dropped
    }
    out.push_back(text[pos++]);
  }
  return std::string(text);
}

// One unit of a parsed mask. ch counts for kLiteral only, negate and ranges for kSet only; both
// bounds of a range belong to it.
struct MaskToken {
  enum Kind { kLiteral, kAny, kStar, kSet };
  explicit MaskToken(Kind k) : kind(k) {}
  Kind kind;
  char32_t ch = 0;
  bool negate = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool Matches(char32_t c) const {
    switch (kind) {
      case kLiteral:
        return c == ch;
      case kAny:
        return true;
      case kSet: {
        bool in = false;
        for (const auto& [lo, hi] : ranges) in = in || (c >= lo && c <= hi);
        return in != negate;
      }
      // A star has no single character to compare with; MatchTokens deals with it before it calls
      // Matches.
      case kStar:
        break;
    }
    return false;
  }
};

// Parses an uppercased mask; false for a malformed set.
bool ParseMask(const std::u32string& mask, std::vector<MaskToken>& tokens) {
  // tokens may be partly filled when the result is false, so it must not be used then.
  size_t i = 0;
  while (i < mask.size()) {
    const char32_t c = mask[i++];
    if (c == U'*') {
      // A run of stars matches the same names as one star, so it becomes a single token.
      if (tokens.empty() || tokens.back().kind != MaskToken::kStar)
        tokens.emplace_back(MaskToken::kStar);
    } else if (c == U'?') {
      tokens.emplace_back(MaskToken::kAny);
    } else if (c == U'[') {
      MaskToken set(MaskToken::kSet);
      if (i < mask.size() && mask[i] == U'!') {
        set.negate = true;
        ++i;
      }
      bool closed = false;
      while (i < mask.size()) {
        const char32_t lo = mask[i++];
        if (lo == U']') {
          closed = true;
          break;
        }
        char32_t hi = lo;
        // A "-" makes a range only with a bound on both sides. [A-C] holds one range, while in
        // [A-] the "]" closes the set and "-" is an ordinary member.
        if (i + 1 < mask.size() && mask[i] == U'-' && mask[i + 1] != U']') {
          hi = mask[i + 1];
          i += 2;
          if (hi < lo) return false;
        }
        set.ranges.emplace_back(lo, hi);
      }
      // A "]" right after "[" or "[!" closes the set at once, so [] and [!] have no members and
      // count as malformed.
      if (!closed || set.ranges.empty()) return false;
      tokens.push_back(std::move(set));
    } else {
      MaskToken lit(MaskToken::kLiteral);
      lit.ch = c;
      tokens.push_back(lit);
    }
  }
  return true;
}

// A star first takes nothing; on a mismatch the latest star takes one more character and matching
// resumes behind it. Earlier stars need no second try, since the latest one can absorb whatever
// they would. For *AB and AAB, the second A does not fit B, so the star takes the first A and the
// rest matches.
bool MatchTokens(const std::u32string& name, const std::vector<MaskToken>& tokens) {
  size_t n = 0, t = 0;
  size_t starT = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (t < tokens.size() && tokens[t].kind == MaskToken::kStar) {
      starT = t++;
      starN = n;
    } else if (t < tokens.size() && tokens[t].Matches(name[n])) {
      ++t;
      ++n;
    } else if (starT != std::string::npos) {
      t = starT + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == MaskToken::kStar) ++t;
  // The name is used up here and only stars can match nothing, so any other token left over means
  // that the name is too short.
  return t == tokens.size();
}

// Digit parser for octal and binary texts (no overflow check, wraps).
bool TryBaseToInt64(std::string_view text, char prefix, unsigned base, int64_t& value) {
  value = 0;
  if (text.empty()) return false;
  bool negative = false;
  // The sign comes before the prefix: "-%17" with the prefix "%" and base 8 gives -15.
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == prefix) text.remove_prefix(1);
  uint64_t v = 0;
  for (char c : text) {
    // Blanks are skipped, so grouped digits as IntToOctGroups and IntToBinGroups write them can be
    // read back.
    if (c == ' ') continue;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (c < '0' || digit >= base) return false;
    v = v * base + digit;
  }
  // The negation is done on the unsigned value, where wrapping is defined; on a signed one it
  // could overflow.
  value = static_cast<int64_t>(negative ? 0 - v : v);
  return true;
}

std::string DigitsOf(uint32_t value, unsigned base) {
  std::string s;
  // The body runs at least once, so 0 gives "0" and not an empty text. Digits arrive lowest first,
  // hence the insertion at the front.
  do {
    s.insert(s.begin(), static_cast<char>('0' + value % base));
    value /= base;
  } while (value != 0);
  return s;
}

std::string LocaleDecimalSeparator() {
  // Kept as a string because the separator of a locale may take several bytes. It stays "." when
  // the locale cannot be loaded or names none.
  static const std::string sep = [] {
    std::string s = ".";
    locale_t l = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (l != nullptr) {
      const char* radix = nl_langinfo_l(RADIXCHAR, l);
      if (radix != nullptr && *radix != '\0') s = radix;
      freelocale(l);
    }
    return s;
  }();
  return sep;
}

}  // namespace

// ---- Lists and options ----------------------------------------------------

std::string ReadNextItem(std::string& list, char32_t separator) {
  const std::string sep = EncodeUtf8(separator);
  const size_t pos = list.find(sep);
  std::string item;
  if (pos == std::string::npos) {
    // The last item takes the whole text and leaves the list empty, which is what ends the loop in
    // MatchingMask.
    item.swap(list);
  } else {
    item = list.substr(0, pos);
    // Only one separator goes, so "a,,b" yields "a", an empty item and "b". After "a," the list is
    // already empty, and a loop that runs until then sees no empty last item.
    list.erase(0, pos + sep.size());
  }
  return item;
}

std::string ReadNextQuotedItem(std::string& list, char32_t separator, char32_t quote) {
  list = TrimLeft(list);
  if (list.empty()) return {};
  const std::string sep = EncodeUtf8(separator);
  const std::string q = EncodeUtf8(quote);
  std::string item;
  size_t stop;  // byte offset of the separator that ends the item, or size
  if (StartsWith(list, 0, q)) {
    // Each quote flips the state, so a doubled quote flips it twice and the scan stays inside the
    // item. In "a,b",c the first comma is passed over and stop ends at byte 5, the second comma.
    bool inside = true;
    stop = q.size();
    while (stop < list.size()) {
      if (StartsWith(list, stop, q)) {
        inside = !inside;
        stop += q.size();
      } else if (!inside && StartsWith(list, stop, sep)) {
        break;
      } else {
        ++stop;
      }
    }
    const std::string_view head = std::string_view(list).substr(0, stop);
    // A lone quote or an empty pair gives an empty item. Without the length test Dequote would
    // hand back the lone quote, because it is never closed.
    if (Utf8Length(head) > 2) item = Dequote(TrimRight(head), q);
  } else {
    // npos is the largest size_t value, so the minimum turns "not found" into the end of the list.
    stop = std::min(list.find(sep), list.size());
    item = list.substr(0, stop);
  }
  list.erase(0, std::min(list.size(), stop + sep.size()));
  return item;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask.empty()) return false;
  std::vector<MaskToken> tokens;
  // Mask and name must be folded alike, since the literals and set bounds are compared with the
  // folded characters of the name. An empty or malformed mask matches no name, while "*" matches
  // even an empty one.
  if (!ParseMask(FoldU32(mask), tokens)) return false;
  return MatchTokens(FoldU32(name), tokens);
}

// Gives the first matching mask as it is written in the list. Empty items match nothing, so an
// empty result can only mean that no mask fits; MatchesAnyMask relies on this.
std::string MatchingMask(std::string_view name, std::string_view masks, char32_t separator) {
  std::string list(masks);
  while (!list.empty()) {
    std::string mask = ReadNextItem(list, separator);
    if (MatchesMask(name, mask)) return mask;
  }
  return {};
}

bool MatchesAnyMask(std::string_view name, std::string_view masks, char32_t separator) {
  return !MatchingMask(name, masks, separator).empty();
}

bool MatchesOption(std::string_view argument, std::string_view option) {
  std::u32string arg = DecodeUtf8(argument);
  std::u32string opt = DecodeUtf8(option);
  // The argument may be any leading part of the option: "in" and "INI" match "ini", but "inix"
  // does not. An empty argument matches every option.
  if (arg.size() > opt.size()) return false;
  for (size_t i = 0; i < arg.size(); ++i) {
    if (FoldLower(arg[i]) != FoldLower(opt[i])) return false;
  }
  return true;
}

bool ReadOptionValue(std::string& argument, std::string_view option) {
  const size_t colon = argument.find(':');
  if (colon == std::string::npos) return false;
  // Only the first colon separates, so "ini:a:b" with the option "ini" leaves "a:b". The argument
  // changes only when the result is true.
  if (!MatchesOption(std::string_view(argument).substr(0, colon), option)) return false;
  argument.erase(0, colon + 1);
  return true;
}

int CountSubStr(std::string_view toFind, std::string_view text) {
  if (toFind.empty() || text.empty()) return 0;
  // Start after the first character (a whole code point).
  size_t pos = 1;
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  int count = 0;
  while ((pos = text.find(toFind, pos)) != std::string_view::npos) {
    ++count;
    // Moving on by one byte, not by the pattern length, counts overlapping matches: "aa" in "baaa"
    // gives 2.
    ++pos;
  }
  return count;
}

// ---- Characters and case --------------------------------------------------

char32_t UpperChar(char32_t ch) {
  if (IsEscapedByte(ch)) return ch;
  const locale_t loc = CtypeLocale();
  if (loc == nullptr) return (ch >= U'a' && ch <= U'z') ? ch - 32 : ch;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(ch), loc));
}

char32_t LowerChar(char32_t ch) {
  if (IsEscapedByte(ch)) return ch;
  const locale_t loc = CtypeLocale();
  if (loc == nullptr) return (ch >= U'A' && ch <= U'Z') ? ch + 32 : ch;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(ch), loc));
}

// Unlike UpperChar this ignores the user's language, so two names compare the same way under every
// user locale.
char32_t FoldCase(char32_t ch) {
  if (IsEscapedByte(ch)) return ch;
  const locale_t loc = FoldLocale();
  if (loc == nullptr) return (ch >= U'a' && ch <= U'z') ? ch - 32 : ch;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(ch), loc));
}

std::string UpperCase(std::string_view text) {
  return EncodeUtf8(UpperU32(text));
}

std::string LowerCase(std::string_view text) {
  std::u32string s = DecodeUtf8(text);
  for (char32_t& ch : s) ch = LowerChar(ch);
  return EncodeUtf8(s);
}

std::string ChangeCase(std::string_view text, TTextChange change) {
  switch (change) {
    case tcLower:
      return LowerCase(text);
    case tcUpper:
      return UpperCase(text);
    case tcNone:
      break;
  }
  return std::string(text);
}

// Orders by the code points of the folded texts, not by the rules of a language, so "Z" comes
// before "Ä". The result is brought down to -1, 0 or 1.
int CompareText(std::string_view a, std::string_view b) {
  const std::u32string ua = FoldU32(a);
  const std::u32string ub = FoldU32(b);
  const int c = ua.compare(ub);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b) {
  return CompareText(a, b) == 0;
}

size_t PosNoCase(std::string_view toFind, std::string_view text) {
  if (toFind.empty()) return 0;
  // The position counts characters from 1, so "b" in "ääb" gives 3. Uppercasing maps one character
  // to one, which keeps positions valid for the original text. 0 means not found, or nothing to
  // find.
  const size_t pos = UpperU32(text).find(UpperU32(toFind));
  return pos == std::u32string::npos ? 0 : pos + 1;
}

bool ContainsAnyChar(std::string_view text, std::string_view chars) {
  const std::u32string upperText = UpperU32(text);
  for (char32_t ch : UpperU32(chars)) {
    if (upperText.find(ch) != std::u32string::npos) return true;
  }
  return false;
}

// Cuts blanks and the control characters below them. The cast matters where char is signed: bytes
// of non-ASCII characters would be negative there and would be cut as well.
std::string TrimLeft(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(0, e));
}

std::string Trim(std::string_view text) {
  return TrimRight(TrimLeft(text));
}

std::string RemoveBlanks(std::string_view text) {
  return RemoveChar(text, U' ');
}

std::string ReplaceChar(std::string_view text, char32_t oldChar, char32_t newChar) {
  std::u32string s = DecodeUtf8(text);
  for (char32_t& ch : s) {
    if (ch == oldChar) ch = newChar;
  }
  return EncodeUtf8(s);
}

std::string RemoveChar(std::string_view text, char32_t ch) {
  std::u32string s = DecodeUtf8(text);
  std::erase(s, ch);
  return EncodeUtf8(s);
}

std::string RemoveTrailingChar(std::string_view text, char32_t ch) {
  std::u32string s = DecodeUtf8(text);
  while (!s.empty() && s.back() == ch) s.pop_back();
  return EncodeUtf8(s);
}

std::string PercentEncodeChars(std::string_view text, std::string_view chars) {
  std::string result(text);
  // Each character is replaced in the result of the previous round, so the order of chars counts:
  // a "%" listed after ":" also encodes the "%" of "%003A".
  for (char32_t ch : DecodeUtf8(chars)) {
    if (IsEscapedByte(ch)) continue;  // not a character, just a stray byte
    char code[16];
    if (ch >= 0x10000) {
      // Above 0xFFFF four hex digits are too few, so the character is written as a UTF-16
      // surrogate pair: U+1F600 gives v = 0xF600 and the text "%D83D%DE00".
      const char32_t v = ch - 0x10000;
      std::snprintf(code, sizeof code, "%%%04X%%%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                    static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    } else {
      std::snprintf(code, sizeof code, "%%%04X", static_cast<unsigned>(ch));
    }
    result = ReplaceAll(result, EncodeUtf8(ch), code);
  }
  return result;
}

std::string PercentDecode(std::string_view text) {
  // Value of the "%XXXX" at pos, or -1.
  auto codeAt = [&](size_t pos) -> long {
    // The length is tested before any character is read, so a caller may pass a position beyond
    // the end and gets -1.
    if (pos + 5 > text.size() || text[pos] != '%') return -1;
    long v = 0;
    for (size_t i = pos + 1; i < pos + 5; ++i) {
      const char c = text[i];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return -1;
      v = v * 16 + d;
    }
    return v;
  };
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const long code = codeAt(pos);
    if (code >= 0xD800 && code <= 0xDBFF) {
      const long low = codeAt(pos + 5);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Puts the pair together again: 0xD83D adds 0x3D << 10 and 0xDE00 adds 0x200, which with
        // 0x10000 gives U+1F600.
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(code) - 0xD800) << 10) +
                            (static_cast<char32_t>(low) - 0xDC00));
        pos += 10;
        continue;
      }
    } else if (code >= 0 && (code < 0xD800 || code > 0xDFFF)) {
      AppendUtf8(out, static_cast<char32_t>(code));
      pos += 5;
      continue;
    }
    // An unpaired surrogate has no UTF-8 form: the text is kept as written.
    out.push_back(text[pos++]);
  }
  return out;
}

// ---- Numbers --------------------------------------------------------------

std::string ZeroPad(int64_t value, int digits) {
  // Negating as unsigned also works for the lowest int64_t, whose magnitude has no signed form.
  // The sign is not counted in digits: -5 with 3 digits gives "-005", whereas IntToStrWidth counts
  // it.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  std::string out = AddLeadChar(std::to_string(magnitude), U'0', digits);
  return value < 0 ? "-" + out : out;
}

std::string IntToStrWidth(int width, int64_t value) {
  return AddLeadChar(std::to_string(value), U' ', width);
}

std::string AddLeadChar(std::string_view text, char32_t ch, int length) {
  // The length is measured in characters, not bytes. A text that is already long enough is kept
  // whole.
  const size_t have = Utf8Length(text);
  std::string out;
  const std::string pad = EncodeUtf8(ch);
  for (size_t i = have; static_cast<long long>(i) < length; ++i) out.append(pad);
  out.append(text);
  return out;
}

std::string InsertGroupChar(std::string_view text, int group, char32_t ch) {
  if (group <= 0) return std::string(text);
  const std::u32string s = DecodeUtf8(text);
  const size_t g = static_cast<size_t>(group);
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Groups are counted from the right, so the first one may be shorter: "1234567" in threes
    // gives "1 234 567".
    if (i > 0 && (s.size() - i) % g == 0) out.push_back(ch);
    out.push_back(s[i]);
  }
  return EncodeUtf8(out);
}

std::string IntToHexGroups(int64_t value, int digits, int group) {
  char buf[24];
  // A negative value appears as its 64-bit two's complement, so -1 gives sixteen F digits.
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
  return InsertGroupChar(AddLeadChar(buf, U'0', digits), group, U' ');
}

std::string IntToDecGroups(int width, int group, bool zeroPad, int64_t value) {
  return InsertGroupChar(zeroPad ? ZeroPad(value, width) : IntToStrWidth(width, value), group,
                         U' ');
}

std::string IntToOctGroups(uint32_t value, int digits, int group) {
  return InsertGroupChar(AddLeadChar(DigitsOf(value, 8), U'0', digits), group, U' ');
}

std::string IntToBinGroups(uint32_t value, int digits, int group) {
  return InsertGroupChar(AddLeadChar(DigitsOf(value, 2), U'0', digits), group, U' ');
}

bool TryHexToInt64(std::string_view text, int64_t& value) {
  value = 0;
  if (text.empty()) return false;
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  // Up to 16 significant digits; the 64 bits are taken as they are, so
  // $FFFFFFFFFFFFFFFF is -1.
  uint64_t v = 0;
  // Notes that a digit was read, so that "$", "-" or blanks alone fail instead of giving 0.
  bool any = false;
  for (char c : text) {
    if (c == ' ') continue;
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    // If one of the top four bits is in use, the next shift would push it out. Leading zeros do
    // not count towards the limit.
    if (v > (UINT64_MAX >> 4)) return false;
    v = (v << 4) | d;
    any = true;
  }
  if (!any) return false;
  value = static_cast<int64_t>(negative ? 0 - v : v);
  return true;
}

bool TryOctToInt64(std::string_view text, int64_t& value) {
  return TryBaseToInt64(text, '%', 8, value);
}

bool TryBinToInt64(std::string_view text, int64_t& value) {
  return TryBaseToInt64(text, '!', 2, value);
}

namespace {
int64_t ParseOrThrow(bool (*parse)(std::string_view, int64_t&), std::string_view text,
                     const char* message) {
  // The three parsers set value before they can fail, so it is defined on each path.
  int64_t value;
  if (!parse(text, value)) {
    const std::string format = TranslateText(message);
    std::string msg;
    // The text is inserted by hand and not through printf, so a "%" in it, as in octal texts, has
    // no special meaning. A translation without "%s" is used as it stands.
    const size_t at = format.find("%s");
    if (at == std::string::npos) {
      msg = format;
    } else {
      msg = format.substr(0, at);
      msg.append(text);
      msg.append(format.substr(at + 2));
    }
    throw ConvertError(msg);
  }
  return value;
}
}  // namespace

int64_t HexToInt64(std::string_view text) {
  return ParseOrThrow(TryHexToInt64, text, N_("%s is not a valid hex value"));
}

int64_t OctToInt64(std::string_view text) {
  return ParseOrThrow(TryOctToInt64, text, N_("%s is not a valid octal value"));
}

int64_t BinToInt64(std::string_view text) {
  return ParseOrThrow(TryBinToInt64, text, N_("%s is not a valid binary value"));
}

std::string FormatSize(bool base1000, bool dropDecimals, char32_t decimalSeparator, int64_t bytes) {
  static const char* const kUnits[2][3] = {{"KiB", "MiB", "GiB"}, {"kB", "MB", "GB"}};
  const int64_t base = base1000 ? 1000 : 1024;
  // Sizes below one unit, negative ones included, are given as plain bytes.
  if (bytes < base) return std::to_string(bytes) + " B";
  double v = static_cast<double>(bytes) / static_cast<double>(base);
  int unit = 0;
  if (v >= static_cast<double>(base)) {
    v /= static_cast<double>(base);
    unit = 1;
    if (v >= static_cast<double>(base)) {
      v /= static_cast<double>(base);
      unit = 2;
    }
  }
  int decimals = 2;
  // Keeps about three digits: 1.50, 15.0 or 150. The largest unit always starts with two decimals,
  // since no higher unit takes over from it.
  if (unit < 2) decimals = v < 10 ? 2 : (v < 100 ? 1 : 0);
  if (dropDecimals && decimals > 0) {
    const double tolerance = decimals == 1 ? 0.1 : 0.01;
    // Decimals go only when the value is close to a whole number: 2048 bytes give "2 KiB" instead
    // of "2.00 KiB", but 1536 stay "1.50 KiB".
    if (std::fabs(v - std::round(v)) < tolerance) decimals = 0;
  }
  // to_chars ignores the C locale, so the separator below is the only one.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string number(buf, res.ptr);
  const std::string sep =
      decimalSeparator != 0 ? EncodeUtf8(decimalSeparator) : LocaleDecimalSeparator();
  const size_t dot = number.find('.');
  if (dot != std::string::npos) number.replace(dot, 1, sep);
  return number + " " + kUnits[base1000 ? 1 : 0][unit];
}

uint64_t PowerOfTwo(int n) {
  // A shift by 64 or more, or by a negative count, is undefined, so n is held between 0 and 63: -3
  // gives 1, and 70 gives the top bit.
  return uint64_t{1} << std::clamp(n, 0, 63);
}

}  // namespace tessary
