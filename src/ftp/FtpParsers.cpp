/*
 * Turns the text an FTP server sends, and time values, into typed results. Control text is handled
 * in steps: TakeLine cuts lines off a growing buffer, ReplyAssembler gathers them into an
 * FtpReply, and the reply parsers pick features, paths, ports or addresses out of the text.
 * Directory lines go through ParseMlsdLine or ParseListLine, which share the number, date and name
 * checks at the top. Broken framing and exceeded limits throw FtpProtocolError, while text a
 * parser does not recognise gives an empty result, so one odd listing line need not end a whole
 * listing.
 */
#include "ftp/FtpParsers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace tessary {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The whole text has to be the number: "12a", " 12", "+12" and values too large for T all give
// nullopt. A minus sign passes for signed types, so callers check the range themselves.
template <typename T>
std::optional<T> ToNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Needs a month from 1 to 12, since it indexes the table directly; ValidDate tests the month
// before it calls this.
int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

bool ValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

// Second 60 passes because a leap second may be reported; ParseFtpTime then stores it as 59.
bool ValidTime(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

// Keeps an entry's name to a single path component: with "/" or ".." a joined path could point
// outside the listed directory.
bool AcceptableName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Splits a line into blank-separated fields, remembering where each ends.
struct Field {
  std::string_view text;
  std::size_t end;  // offset just past the field in the line
};

// Only the blank separates, not the tab. Scanning stops after maxFields, so the last field is one
// word and not the rest of the line. The views point into line, which must outlive them.
std::vector<Field> SplitFields(std::string_view line, std::size_t maxFields) {
  std::vector<Field> fields;
  std::size_t i = 0;
  while (i < line.size() && fields.size() < maxFields) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    fields.push_back({line.substr(start, i - start), i});
  }
  return fields;
}

// Returns 1 to 12 in any letter case, or 0 when the text is no month name.
int MonthFromName(std::string_view s) {
  static constexpr std::array<std::string_view, 12> kMonths{
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return 0;
  for (std::size_t m = 0; m < kMonths.size(); ++m)
    if (EqualsNoCase(s, kMonths[m])) return static_cast<int>(m) + 1;
  return 0;
}

// "drwxr-xr-x 2 owner group 4096 Jan  1 12:00 name" and its variants (numeric
// owners, no group column, a year instead of a time, symbolic links).
std::optional<ListEntry> ParseUnixLine(std::string_view line, const std::tm& now) {
  // The permission column alone takes ten characters, so a shorter line cannot be an entry. A
  // heading such as "total 12345" fails the kind test below.
  if (line.size() < 10) return std::nullopt;
  const char kind = line[0];
  if (std::string_view("-dlbcps").find(kind) == std::string_view::npos) return std::nullopt;

  // Twelve fields are enough to reach the date columns; the name is later cut from the line
  // itself, so its words need not fit.
  auto fields = SplitFields(line, 12);
  // Find "<size> <month> <day> <time|year>" after the permissions and link count.
  for (std::size_t m = 2; m + 2 < fields.size(); ++m) {
    const int month = MonthFromName(fields[m].text);
    if (month == 0) continue;
    // A month name alone proves nothing, as an owner may be called "may". In "-rw-r--r-- 1 may
    // users 10 Jan 1 2020 f" the try at "may" fails because "users" is no day, and the loop goes
    // on to "Jan".
    auto size = ToNumber<std::int64_t>(fields[m - 1].text);
    auto day = ToNumber<int>(fields[m + 1].text);
    if (!size || !day || *day < 1 || *day > 31) continue;
    std::string_view when = fields[m + 2].text;

    FtpTime t;
    t.month = month;
    t.day = *day;
    bool timeOfDay = false;
    if (auto colon = when.find(':'); colon != std::string_view::npos) {
      auto hour = ToNumber<int>(when.substr(0, colon));
      auto minute = ToNumber<int>(when.substr(colon + 1));
      if (!hour || !minute || !ValidTime(*hour, *minute, 0)) continue;
      t.hour = *hour;
      t.minute = *minute;
      timeOfDay = true;
      // ls shows a time instead of the year for recent files: take this year,
      // unless that is more than a day ahead of the server's clock.
      t.year = now.tm_year + 1900;
      // Counting 31 days to each month gives numbers that only serve for comparing. On 1 March
      // (3*31+1 = 94) an entry of 2 March (95) keeps this year, while one of 3 March (96) is
      // placed in the year before.
      const int entryDays = t.month * 31 + t.day;
      const int nowDays = (now.tm_mon + 1) * 31 + now.tm_mday;
      if (entryDays > nowDays + 1) --t.year;
    } else {
      auto year = ToNumber<int>(when);
      if (!year || *year < 1900) continue;
      t.year = *year;
    }
    // Has to follow the choice of the year, because 29 February is valid in some years only.
    if (!ValidDate(t.year, t.month, t.day)) continue;

    // Skips exactly one blank after the time or year, so further leading blanks and runs of blanks
    // inside stay part of the name. A line that ends right after the date has no name and is
    // refused.
    const std::size_t nameStart = fields[m + 2].end + 1;
    if (nameStart > line.size()) return std::nullopt;
    std::string_view name = line.substr(nameStart);

    ListEntry entry;
    entry.size = *size;
    entry.time = t;
    entry.timeIsUtc = false;
    entry.hasTimeOfDay = timeOfDay;
    switch (kind) {
      case 'd':
        entry.type = ListEntryType::Directory;
        break;
      case 'l':
        entry.type = ListEntryType::Link;
        break;
      case '-':
        entry.type = ListEntryType::File;
        break;
      default:
        entry.type = ListEntryType::Other;
        break;
    }
    // "lib -> /usr/lib" gives the name "lib" and the target "/usr/lib". The cut comes before the
    // name check, which would otherwise refuse the entry for the slashes in its target.
    if (entry.type == ListEntryType::Link) {
      if (auto arrow = name.find(" -> "); arrow != std::string_view::npos) {
        entry.linkTarget = std::string(name.substr(arrow + 4));
        name = name.substr(0, arrow);
      }
    }
    if (!AcceptableName(name)) return std::nullopt;
    entry.name = std::string(name);
    return entry;
  }
  return std::nullopt;
}

// "12-31-20  10:00AM       <DIR>          name" and
// "01-15-2021  03:45PM             1234 file name.txt".
std::optional<ListEntry> ParseDosLine(std::string_view line) {
  // The third field is only needed to prove that something follows the time; size and name are
  // read from the line further down.
  auto fields = SplitFields(line, 3);
  if (fields.size() < 3) return std::nullopt;
  std::string_view date = fields[0].text;
  std::string_view time = fields[1].text;
  // Fixing the length to 8 or 10 makes the index and substr calls below stay within the text.
  if (date.size() != 8 && date.size() != 10) return std::nullopt;
  if (date[2] != '-' && date[2] != '/') return std::nullopt;
  if (date[5] != date[2]) return std::nullopt;
  auto month = ToNumber<int>(date.substr(0, 2));
  auto day = ToNumber<int>(date.substr(3, 2));
  auto year = ToNumber<int>(date.substr(6));
  if (!month || !day || !year) return std::nullopt;
  int fullYear = *year;
  // Two-digit years below 70 belong to 2000 and later, the others to the 1900s: 20 becomes 2020
  // and 85 becomes 1985.
  if (date.size() == 8) fullYear += (*year < 70) ? 2000 : 1900;

  auto colon = time.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto hour = ToNumber<int>(time.substr(0, colon));
  std::string_view rest = time.substr(colon + 1);
  std::string_view suffix;
  // "00AM" splits into "00" and "AM". When the last character is a digit there is no suffix, and
  // the hour is read on the 24-hour clock.
  if (rest.size() >= 2 && !IsDigit(rest.back())) {
    suffix = rest.substr(rest.size() - 2);
    rest = rest.substr(0, rest.size() - 2);
  }
  auto minute = ToNumber<int>(rest);
  if (!hour || !minute) return std::nullopt;
  int h = *hour;
  if (!suffix.empty()) {
    // On the 12-hour clock 12AM is hour 0, 12PM stays 12 and 03PM becomes 15. Hours such as 0 or
    // 13 contradict a suffix.
    if (h < 1 || h > 12) return std::nullopt;
    if (EqualsNoCase(suffix, "AM")) {
      if (h == 12) h = 0;
    } else if (EqualsNoCase(suffix, "PM")) {
      if (h != 12) h += 12;
    } else {
      return std::nullopt;
    }
  }
  if (!ValidDate(fullYear, *month, *day) || !ValidTime(h, *minute, 0)) return std::nullopt;

  // Third column: <DIR> or the size; the name follows after blanks.
  std::string_view afterTime = line.substr(fields[1].end);
  afterTime = TrimLeft(afterTime);
  std::size_t sizeEnd = afterTime.find(' ');
  if (sizeEnd == std::string_view::npos) return std::nullopt;
  std::string_view sizeText = afterTime.substr(0, sizeEnd);
  // All blanks before the name are padding here, so unlike in ParseUnixLine a name loses its
  // leading blanks.
  std::string_view name = TrimLeft(afterTime.substr(sizeEnd));

  ListEntry entry;
  if (EqualsNoCase(sizeText, "<DIR>")) {
    entry.type = ListEntryType::Directory;
  } else {
    // Sizes may carry thousands separators: "1,234" and "1.234" both become 1234. A column that is
    // neither <DIR> nor a number refuses the line.
    std::string digits;
    for (char c : sizeText)
      if (c != ',' && c != '.') digits += c;
    auto size = ToNumber<std::int64_t>(digits);
    if (!size) return std::nullopt;
    entry.type = ListEntryType::File;
    entry.size = *size;
  }
  if (!AcceptableName(name)) return std::nullopt;
  entry.name = std::string(name);
  entry.time = FtpTime{fullYear, *month, *day, h, *minute, 0, 0};
  entry.timeIsUtc = false;
  entry.hasTimeOfDay = true;
  return entry;
}

}  // namespace

// Moves the first line of buffer into line, without its LF or CR LF, and leaves the rest: "220
// Hi\r\n331" yields "220 Hi" and keeps "331". False means that no line is complete yet and nothing
// was changed, so the caller can append more data and call again.
bool TakeLine(std::string& buffer, std::string& line, std::size_t maxLength) {
  const auto lf = buffer.find('\n');
  if (lf == std::string::npos) {
    // Without this limit a server that never sends a line end could make the buffer grow forever.
    if (buffer.size() > maxLength) throw FtpProtocolError("Reply line too long");
    return false;
  }
  std::size_t end = lf;
  if (end > 0 && buffer[end - 1] == '\r') --end;
  if (end > maxLength) throw FtpProtocolError("Reply line too long");
  line.assign(buffer, 0, end);
  buffer.erase(0, lf + 1);
  return true;
}

// The length limit applies after one trailing CR is dropped. The result is a view into the
// caller's text, not a copy.
std::string_view ListingLineSplitter::Checked(std::string_view line) const {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > max_) throw FtpProtocolError("Listing line too long");
  return line;
}

std::vector<std::string> SplitListing(std::string_view text, std::size_t maxLength) {
  std::vector<std::string> lines;
  ListingLineSplitter splitter(maxLength);
  // Copies each line into its own string, so the result does not depend on text staying alive.
  // Feed and Finish share it and so fill the same list.
  auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
  splitter.Feed(text, keep);
  splitter.Finish(keep);
  return lines;
}

std::string FtpReply::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

// Returns true once the reply is complete; the caller must then call Take, since a further line
// would be added to the finished reply. "220 Ready" is complete at once, while "220-Welcome" stays
// open until a line with 220 and a blank, or the bare code, arrives.
bool ReplyAssembler::AddLine(const std::string& line) {
  const bool hasCode = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) &&
                       IsDigit(line[2]) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
  if (!started_) {
    // Only the opening line must carry a code from 1xx to 5xx. The message quotes at most 80
    // characters, as the line can be long.
    if (!hasCode || line[0] < '1' || line[0] > '5')
      throw FtpProtocolError("Invalid reply from server: " + line.substr(0, 80));
    reply_ = FtpReply{};
    reply_.code = std::stoi(line.substr(0, 3));
    started_ = true;
    // Drops the code and its separator; "220" and "220 " both leave an empty text.
    reply_.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
    complete_ = line.size() == 3 || line[3] == ' ';
    return complete_;
  }
  // Bounds the memory used by a reply whose closing line never comes.
  if (reply_.lines.size() >= kMaxReplyLines) throw FtpProtocolError("Reply too long");
  // The code must equal the opening one: within a 220 reply, "331 text" is ordinary text and is
  // kept whole, digits included.
  if (hasCode && std::stoi(line.substr(0, 3)) == reply_.code &&
      (line.size() == 3 || line[3] == ' ')) {
    reply_.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
    complete_ = true;
    return true;
  }
  // An intermediate line: RFC 959 allows "ddd-" lines and free text alike.
  if (hasCode && line[3] == '-' && std::stoi(line.substr(0, 3)) == reply_.code)
    reply_.lines.push_back(line.substr(4));
  else
    reply_.lines.push_back(line);
  return false;
}

// Resets the text and both flags, so that the next AddLine starts a new reply. It does not check
// for completeness; call it after AddLine has returned true.
FtpReply ReplyAssembler::Take() {
  FtpReply reply = std::move(reply_);
  reply_ = FtpReply{};
  started_ = complete_ = false;
  return reply;
}

// The first and last lines only frame the list, so "211-Features:", " MDTM", "211 End" gives just
// "MDTM". A reply of fewer than three lines lists nothing.
std::vector<std::string> ParseFeatReply(const FtpReply& reply) {
  std::vector<std::string> features;
  if (reply.lines.size() < 3) return features;
  for (std::size_t i = 1; i + 1 < reply.lines.size(); ++i) {
    std::string_view f = Trim(reply.lines[i]);
    if (!f.empty()) features.emplace_back(f);
  }
  return features;
}

// Takes what stands between the first two quotes: "/pub" from 257 "/pub" is current. An empty pair
// gives an empty string, which differs from nullopt.
std::optional<std::string> ParseQuotedPath(std::string_view text) {
  const auto first = text.find('"');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('"', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(first + 1, second - first - 1));
}

// Expects the form "(|||6446|)", where the character after the parenthesis sets the delimiter,
// whichever it is. The length check up front covers the fixed offsets up to open + 4, where the
// port begins.
std::optional<std::uint16_t> ParseEpsvReply(std::string_view text) {
  const auto open = text.find('(');
  if (open == std::string_view::npos || open + 5 > text.size()) return std::nullopt;
  const char d = text[open + 1];
  if (text[open + 2] != d || text[open + 3] != d) return std::nullopt;
  const auto close = text.find(d, open + 4);
  if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ')')
    return std::nullopt;
  auto port = ToNumber<unsigned>(text.substr(open + 4, close - open - 4));
  if (!port || *port == 0 || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

std::optional<PasvAddress> ParsePasvReply(std::string_view text) {
  // Some servers drop the parentheses: look for the first run of six numbers.
  for (std::size_t start = 0; start < text.size(); ++start) {
    // Starts only at the first digit of a number, so that a failed try on "1192,..." is not
    // repeated from its middle as "192,...".
    if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1]))) continue;
    std::array<unsigned, 6> n{};
    std::size_t i = start;
    bool ok = true;
    for (std::size_t k = 0; k < 6 && ok; ++k) {
      std::size_t j = i;
      while (j < text.size() && IsDigit(text[j])) ++j;
      // After a comma at the very end of the text, i equals the size; substr then gives an empty
      // piece and ToNumber refuses it.
      auto value = ToNumber<unsigned>(text.substr(i, j - i));
      if (!value || *value > 255)
        ok = false;
      else
        n[k] = *value;
      if (ok && k < 5) {
        if (j >= text.size() || text[j] != ',') ok = false;
        i = j + 1;
      }
    }
    if (!ok) continue;
    PasvAddress a;
    a.host = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
             std::to_string(n[3]);
    // Two bytes, high one first: "(127,0,0,1,195,80)" gives 195 * 256 + 80 = 50000. With both at
    // most 255 the result fits 16 bits.
    a.port = static_cast<std::uint16_t>(n[4] * 256 + n[5]);
    if (a.port == 0) return std::nullopt;
    return a;
  }
  return std::nullopt;
}

// Reads YYYYMMDDhhmmss with an optional fraction: "20240229235960.5" becomes 2024-02-29
// 23:59:59.500.
std::optional<FtpTime> ParseFtpTime(std::string_view text) {
  text = Trim(text);
  if (text.size() < 14) return std::nullopt;
  for (std::size_t i = 0; i < 14; ++i)
    if (!IsDigit(text[i])) return std::nullopt;
  FtpTime t;
  // The results are dereferenced unchecked, which relies on the loop above having found 14 digits.
  t.year = *ToNumber<int>(text.substr(0, 4));
  t.month = *ToNumber<int>(text.substr(4, 2));
  t.day = *ToNumber<int>(text.substr(6, 2));
  t.hour = *ToNumber<int>(text.substr(8, 2));
  t.minute = *ToNumber<int>(text.substr(10, 2));
  t.second = *ToNumber<int>(text.substr(12, 2));
  if (text.size() > 14) {
    if (text[14] != '.' || text.size() == 15) return std::nullopt;
    std::string_view frac = text.substr(15);
    for (char c : frac)
      if (!IsDigit(c)) return std::nullopt;
    // Cuts or pads the fraction to three digits, so ".5" means 500 ms and ".1239" means 123 ms.
    std::string ms(frac.substr(0, 3));
    while (ms.size() < 3) ms += '0';
    t.millisecond = *ToNumber<int>(ms);
  }
  if (!ValidDate(t.year, t.month, t.day) || !ValidTime(t.hour, t.minute, t.second))
    return std::nullopt;
  if (t.second == 60) t.second = 59;  // a leap second is no time we can store
  return t;
}

// Writes the form ParseFtpTime reads, but drops the milliseconds and does not check the fields.
std::string FormatFtpTime(const FtpTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// In "type=file;size=10; a b.txt" the first blank ends the facts, and everything after it is the
// name, further blanks included. The caller must remove the line end first, as a CR left over
// would become part of the name.
std::optional<ListEntry> ParseMlsdLine(std::string_view line) {
  // Facts end at the first "; " (or, without facts, the line is " name").
  const auto sep = line.find(' ');
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view facts = line.substr(0, sep);
  std::string_view name = line.substr(sep + 1);
  if (!AcceptableName(name)) return std::nullopt;

  ListEntry entry;
  entry.name = std::string(name);
  entry.timeIsUtc = true;
  entry.hasSeconds = true;
  entry.hasTimeOfDay = true;
  bool typeSeen = false;
  while (!facts.empty()) {
    auto semi = facts.find(';');
    std::string_view fact = facts.substr(0, semi);
    facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
    auto eq = fact.find('=');
    // A fact without "=" is skipped and the others still count.
    if (eq == std::string_view::npos) continue;
    std::string_view key = fact.substr(0, eq);
    std::string_view value = fact.substr(eq + 1);
    if (EqualsNoCase(key, "type")) {
      typeSeen = true;
      if (EqualsNoCase(value, "file"))
        entry.type = ListEntryType::File;
      else if (EqualsNoCase(value, "dir"))
        entry.type = ListEntryType::Directory;
      else if (EqualsNoCase(value, "cdir") || EqualsNoCase(value, "pdir"))
        return std::nullopt;
      else if (value.size() > 8 && EqualsNoCase(value.substr(0, 8), "OS.unix=")) {
        // The value was cut at the first "=" only, so "OS.unix=slink:/target" arrives here whole.
        // Comparing just five characters accepts whatever follows "slink".
        std::string_view sub = value.substr(8);
        if (EqualsNoCase(sub.substr(0, std::min<std::size_t>(sub.size(), 5)), "slink"))
          entry.type = ListEntryType::Link;
        else
          entry.type = ListEntryType::Other;
      } else
        entry.type = ListEntryType::Other;
    } else if (EqualsNoCase(key, "size") || EqualsNoCase(key, "sizd")) {
      // An unusable size leaves the field as it was and the entry is kept; likewise a bad "modify"
      // value only leaves the entry without a time.
      if (auto size = ToNumber<std::int64_t>(value); size && *size >= 0) entry.size = *size;
    } else if (EqualsNoCase(key, "modify")) {
      entry.time = ParseFtpTime(value);
    }
  }
  // Without a type fact the entry counts as a file.
  if (!typeSeen) entry.type = ListEntryType::File;
  return entry;
}

// The first character decides the format: DOS lines begin with the digits of the date, Unix lines
// with a letter or "-" for the kind. The clock in now matters only to Unix lines, which may omit
// the year.
std::optional<ListEntry> ParseListLine(std::string_view line, const std::tm& now) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  if (IsDigit(line[0])) return ParseDosLine(line);
  return ParseUnixLine(line, now);
}

// A time that cannot be encoded gives 0 and no error, so callers have to take 0 as no time.
TDateTime FtpTimeToDateTime(const FtpTime& time) {
  TDateTimeParts parts{time.year,   time.month,  time.day,        time.hour,
                       time.minute, time.second, time.millisecond};
  TDateTime value = 0;
  return TryEncodeDateTime(parts, value) ? value : 0;
}

std::optional<FtpTime> FtpTimeFromDateTime(TDateTime value) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return std::nullopt;
  return FtpTime{p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond};
}

}  // namespace tessary
