/*
 * Feeds fixed strings to the parsers for FTP replies, listing lines and time stamps and checks
 * what comes back, with no server or socket involved. Malformed or endless protocol input must
 * throw FtpProtocolError, while text that merely holds no path, address, time or entry must give
 * an empty result. Reply tests pass their lines through one helper that stops at the line
 * completing the reply. LIST lines run through a parameterized test against a fixed current date,
 * so lines without a year give the same result on whatever day the tests run.
 */
#include <gtest/gtest.h>

#include "ftp/FtpParsers.h"

namespace tessary {
namespace {

// std::tm counts years from 1900 and months from 0, so Now(2024, 6, 15) stores 124 and 5. Fields
// not set here, the weekday and day of the year among them, stay zero because nothing normalizes
// the struct.
std::tm Now(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  return t;
}

// A successful call removes the line and its ending from the front of the buffer. A false result
// must leave the unfinished rest in place, since the caller appends the next received bytes to it.
TEST(TakeLine, SplitsOnCrLfAndLoneLf) {
  std::string buffer = "220 hello\r\n230 next\n331 partial";
  std::string line;
  ASSERT_TRUE(TakeLine(buffer, line));
  EXPECT_EQ(line, "220 hello");
  ASSERT_TRUE(TakeLine(buffer, line));
  EXPECT_EQ(line, "230 next");
  EXPECT_FALSE(TakeLine(buffer, line));
  EXPECT_EQ(buffer, "331 partial");
  // The line ending arrives separately, as when a reply is split between two reads. The kept "331
  // partial" then becomes a full line without losing its start.
  buffer += "\r\n";
  ASSERT_TRUE(TakeLine(buffer, line));
  EXPECT_EQ(line, "331 partial");
  EXPECT_TRUE(buffer.empty());
}

// Without a limit, a server that never ends its line would make the buffer grow for as long as the
// connection lasts. One byte above the limit with no line ending must therefore throw instead of
// returning false to ask for more.
TEST(TakeLine, RefusesEndlessLines) {
  std::string buffer(kMaxReplyLineLength + 1, 'x');
  std::string line;
  EXPECT_THROW(TakeLine(buffer, line), FtpProtocolError);
  // The limit also holds for a line whose ending is already in the buffer, so the outcome does not
  // depend on how the bytes were split between reads.
  std::string complete = std::string(kMaxReplyLineLength + 5, 'y') + "\r\n";
  EXPECT_THROW(TakeLine(complete, line), FtpProtocolError);
}

// Hands over lines until AddLine reports a complete reply and ignores those after it. consumed
// receives a count, not an index: a reply ended by the first line gives 1. If the lines run out,
// consumed stays untouched and the test is marked as failed; ADD_FAILURE is used because the fatal
// ASSERT macros do not compile in a function that returns a value.
FtpReply Assemble(const std::vector<std::string>& lines, std::size_t* consumed = nullptr) {
  ReplyAssembler a;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (a.AddLine(lines[i])) {
      if (consumed) *consumed = i + 1;
      return a.Take();
    }
  }
  ADD_FAILURE() << "reply not complete";
  return {};
}

TEST(ReplyAssembler, SingleAndMultiLineReplies) {
  std::size_t used = 0;
  // "junk" would throw if it reached the assembler, so this also shows that a single-line reply
  // ends at its first line.
  FtpReply r = Assemble({"220 Service ready", "junk"}, &used);
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(r.code, 220);
  EXPECT_EQ(r.FirstLine(), "Service ready");

  // A bare code with nothing after it is a complete reply whose text is empty.
  r = Assemble({"230"});
  EXPECT_EQ(r.code, 230);
  EXPECT_EQ(r.FirstLine(), "");

  // Intermediate lines may carry the code with "-", another code, or none;
  // only the same code followed by a blank ends the reply.
  r = Assemble({"220-Welcome", "220-second", " indented", "221 not the end", "220 Ready"}, &used);
  EXPECT_EQ(used, 5u);
  EXPECT_EQ(r.code, 220);
  // Lines starting with the reply's own code lose the code and its separator. Others are kept
  // whole, with their leading blank or foreign code such as 221.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"Welcome", "second", " indented", "221 not the end",
                                               "Ready"}));
  EXPECT_EQ(r.Text(), "Welcome\nsecond\n indented\n221 not the end\nReady");
}

TEST(ReplyAssembler, RejectsGarbageAndEndlessReplies) {
  // Each string breaks the start of a reply in another way: no code, two digits only, a code out
  // of range, a letter inside the code, and a fourth digit where the separator belongs. Each gets
  // a fresh assembler, so no state carries over from a failed line.
  for (const char* bad : {"hello", "22 short", "600 out of range", "2x0 bad", "2200 glued"}) {
    ReplyAssembler a;
    EXPECT_THROW(a.AddLine(bad), FtpProtocolError) << bad;
  }
  ReplyAssembler a;
  a.AddLine("211-start");
  // The loop offers kMaxReplyLines + 1 lines after the opening one, so the limit is passed whether
  // or not that first line counts towards it.
  EXPECT_THROW(
      {
        for (std::size_t i = 0; i <= kMaxReplyLines; ++i) a.AddLine(" feature");
      },
      FtpProtocolError);
}

// Only the lines between the first and the last are features, each without its leading blank. A
// single-line reply has none in between, so its text must not be taken for a feature.
TEST(FeatReply, ListsFeatureLines) {
  FtpReply r = Assemble(
      {"211-Features:", " MDTM", " MLST type*;size*;modify*;", " UTF8", " REST STREAM", "211 End"});
  EXPECT_EQ(ParseFeatReply(r),
            (std::vector<std::string>{"MDTM", "MLST type*;size*;modify*;", "UTF8", "REST STREAM"}));
  EXPECT_TRUE(ParseFeatReply(Assemble({"211 No features"})).empty());
}

// An empty pair of quotes yields an empty path, which is a different result from nullopt for
// missing or unclosed quotes.
TEST(QuotedPath, TakesTextBetweenFirstTwoQuotes) {
  struct Case {
    const char* text;
    std::optional<std::string> path;
  } cases[] = {
      {"\"/home/user\" is the current directory", "/home/user"},
      {"\"/\"", "/"},
      {"\"/a b/c\" created", "/a b/c"},
      {"\"\" empty", ""},
      {"no quotes", std::nullopt},
      {"\"unterminated", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseQuotedPath(c.text), c.path) << c.text;
}

// The delimiter need not be "|", but three must stand before the port. Ports outside 1 to 65535
// are refused rather than cut to 16 bits, where 70000 would turn into 4464.
TEST(PassiveReplies, Epsv) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"Entering Extended Passive Mode (|||6446|)", 6446},
      {"EPSV ok (!!!1025!)", 1025},
      {"Entering Extended Passive Mode (|||65535|)", 65535},
      {"Entering Extended Passive Mode (|||0|)", std::nullopt},
      {"Entering Extended Passive Mode (|||70000|)", std::nullopt},
      {"Entering Extended Passive Mode (||6446|)", std::nullopt},
      {"Entering Extended Passive Mode", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseEpsvReply(c.text), c.port) << c.text;
}

// The last two numbers are the high and low byte of the port: 195,80 gives 195 * 256 + 80 = 50000.
// Parentheses are optional, but all six numbers must be there and 300 does not fit a byte.
TEST(PassiveReplies, Pasv) {
  struct Case {
    const char* text;
    const char* host;
    int port;  // 0: no result
  } cases[] = {
      {"Entering Passive Mode (127,0,0,1,195,80)", "127.0.0.1", 195 * 256 + 80},
      {"Entering Passive Mode (127,0,0,2,4,1).", "127.0.0.2", 1025},
      {"Entering Passive Mode 10,1,2,3,200,10", "10.1.2.3", 200 * 256 + 10},
      {"Entering Passive Mode (300,0,0,1,1,1)", nullptr, 0},
      {"Entering Passive Mode (127,0,0,1,1)", nullptr, 0},
      {"Entering Passive Mode", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto a = ParsePasvReply(c.text);
    if (c.port == 0) {
      EXPECT_FALSE(a) << c.text;
      continue;
    }
    // The fatal form ends the test here, before an empty result is dereferenced below.
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
  }
}

TEST(FtpTimeText, ParsesAndFormats) {
  // A fraction is read as decimal places, not as a count of milliseconds: ".5" is 500 ms, and
  // ".123456" is cut to 123 ms.
  EXPECT_EQ(ParseFtpTime("20240229235958"), (FtpTime{2024, 2, 29, 23, 59, 58, 0}));
  EXPECT_EQ(ParseFtpTime("19991231000000.5"), (FtpTime{1999, 12, 31, 0, 0, 0, 500}));
  EXPECT_EQ(ParseFtpTime("20200101120000.123456"), (FtpTime{2020, 1, 1, 12, 0, 0, 123}));
  // In turn: February 29 in a common year, month 13, hour 24, one digit too few, a letter as the
  // last digit, a point without digits, and trailing text.
  for (const char* bad : {"20230229000000", "20241301000000", "20240101240000", "2024010112000",
                          "2024010112000x", "20240101120000.", "20240101120000x"})
    EXPECT_FALSE(ParseFtpTime(bad)) << bad;
  // The 890 ms are dropped, not rounded up to second 08.
  EXPECT_EQ(FormatFtpTime(FtpTime{2021, 3, 4, 5, 6, 7, 890}), "20210304050607");
}

TEST(MlsdLine, ReadsFacts) {
  // The first blank ends the facts, so the later blank stays in the name. The perm fact has no
  // effect on the fields checked here.
  auto e = ParseMlsdLine("type=file;size=1024;modify=20240315083000;perm=adfrw; report 2024.pdf");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "report 2024.pdf");
  EXPECT_EQ(e->type, ListEntryType::File);
  EXPECT_EQ(e->size, 1024);
  EXPECT_EQ(e->time, (FtpTime{2024, 3, 15, 8, 30, 0, 0}));
  EXPECT_TRUE(e->timeIsUtc);

  // Fact names and values in any case; fractions of seconds; unix links.
  e = ParseMlsdLine("Type=DIR;Modify=20200101000000.250;UNIX.mode=0755; docs");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, ListEntryType::Directory);
  // Without a size fact the size is -1, which keeps "unknown" apart from an empty file.
  EXPECT_EQ(e->size, -1);
  EXPECT_EQ(e->time->millisecond, 250);

  e = ParseMlsdLine("type=OS.unix=slink:/target;size=7; link");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, ListEntryType::Link);

  // A leading blank in the name survives: only the first blank separates.
  e = ParseMlsdLine("type=file;size=1;  spaced");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, " spaced");
}

// cdir and pdir stand for the listed directory and its parent, not for entries in it. A name with
// a slash, a missing name and a line without facts are skipped too, without throwing.
TEST(MlsdLine, SkipsWhatIsNoEntry) {
  for (const char* line :
       {"type=cdir;modify=20240101000000; /home/user", "type=pdir;modify=20240101000000; ..",
        "type=cdir; .", "type=file;size=3; a/b", "type=file;size=3;", "nofacts"})
    EXPECT_FALSE(ParseMlsdLine(line)) << line;
}

struct ListCase {
  const char* line;
  const char* name;  // nullptr: no entry expected
  // This and the fields below are compared only when name is set; rows that expect no entry fill
  // them with placeholders.
  ListEntryType type;
  std::int64_t size;
  FtpTime time;
  const char* linkTarget;
};

// GoogleTest finds this through the namespace of ListCase and prints the server's line instead of
// the raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) {
  *os << '"' << c.line << '"';
}

class ListLineTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListLineTest, Parses) {
  const ListCase& c = GetParam();
  // The fixed date decides the year of lines that show only a time: seen from June 15, 2024, "Dec
  // 24 18:00" is in 2023, while "Jun 16" is still in 2024.
  auto e = ParseListLine(c.line, Now(2024, 6, 15));
  if (!c.name) {
    EXPECT_FALSE(e) << c.line;
    return;
  }
  ASSERT_TRUE(e) << c.line;
  EXPECT_EQ(e->name, c.name);
  EXPECT_EQ(e->type, c.type);
  EXPECT_EQ(e->size, c.size);
  ASSERT_TRUE(e->time);
  EXPECT_EQ(*e->time, c.time);
  // A LIST line names no time zone, so its time must not be marked as UTC, unlike the modify fact
  // of MLSD.
  EXPECT_FALSE(e->timeIsUtc);
  EXPECT_EQ(e->linkTarget, c.linkTarget);
}

using T = ListEntryType;
// DOS dates put the month first, and two-digit years map 99 to 1999 and 20 to 2020. In 12-hour
// times 12:05AM is 00:05 and 12:30PM stays 12:30, while 03:45PM becomes 15:45. A <DIR> row has
// size -1, and commas in a size are skipped. "Feb 29 10:00" is valid only because the assumed
// year, 2024, is a leap year.
INSTANTIATE_TEST_SUITE_P(
    ServerLines, ListLineTest,
    ::testing::Values(
        // vsftpd: numeric owners, recent file shows a time.
        ListCase{"-rw-r--r--    1 1000     1000         4096 Jun 01 12:34 notes.txt",
                 "notes.txt",
                 T::File,
                 4096,
                 {2024, 6, 1, 12, 34, 0, 0},
                 ""},
        // A date without year later than "now" belongs to last year.
        ListCase{"-rw-r--r--    1 1000     1000            5 Dec 24 18:00 xmas.txt",
                 "xmas.txt",
                 T::File,
                 5,
                 {2023, 12, 24, 18, 0, 0, 0},
                 ""},
        // Tomorrow is still this year (clock skew between client and server).
        ListCase{"-rw-r--r--    1 1000     1000            5 Jun 16 08:00 soon",
                 "soon",
                 T::File,
                 5,
                 {2024, 6, 16, 8, 0, 0, 0},
                 ""},
        // pyftpdlib: older file shows the year.
        ListCase{"-rw-rw-r--   1 user     user       123456 Mar 05  2019 old archive.zip",
                 "old archive.zip",
                 T::File,
                 123456,
                 {2019, 3, 5, 0, 0, 0, 0},
                 ""},
        ListCase{"drwxr-xr-x   2 owner    group        4096 Jan  1  2020 web",
                 "web",
                 T::Directory,
                 4096,
                 {2020, 1, 1, 0, 0, 0, 0},
                 ""},
        // Symbolic link with its target.
        ListCase{"lrwxrwxrwx   1 root     root           11 Feb 29 10:00 current -> release/1.2",
                 "current",
                 T::Link,
                 11,
                 {2024, 2, 29, 10, 0, 0, 0},
                 "release/1.2"},
        // No group column (some embedded servers).
        ListCase{"-rw-r--r-- 1 ftp 77 Apr 10 2021 nogroup.bin",
                 "nogroup.bin",
                 T::File,
                 77,
                 {2021, 4, 10, 0, 0, 0, 0},
                 ""},
        // Names with inner and trailing blanks, and a digit-only owner and group.
        ListCase{"-rw-r--r--   1 0        0              0 May  7 07:07 a  b ",
                 "a  b ",
                 T::File,
                 0,
                 {2024, 5, 7, 7, 7, 0, 0},
                 ""},
        // Sizes above 4 GiB.
        ListCase{"-rw-r--r--   1 u g 5368709120 Jan 15 2022 big.iso",
                 "big.iso",
                 T::File,
                 5368709120LL,
                 {2022, 1, 15, 0, 0, 0, 0},
                 ""},
        // DOS/IIS style, two- and four-digit years, AM/PM and 24-hour times.
        ListCase{"12-31-20  10:00AM       <DIR>          name",
                 "name",
                 T::Directory,
                 -1,
                 {2020, 12, 31, 10, 0, 0, 0},
                 ""},
        ListCase{"01-15-2021  03:45PM             1234 file name.txt",
                 "file name.txt",
                 T::File,
                 1234,
                 {2021, 1, 15, 15, 45, 0, 0},
                 ""},
        ListCase{"02-01-99  12:05AM                 9 midnight.log",
                 "midnight.log",
                 T::File,
                 9,
                 {1999, 2, 1, 0, 5, 0, 0},
                 ""},
        ListCase{"07-04-2022  12:30PM        1,048,576 noon.dat",
                 "noon.dat",
                 T::File,
                 1048576,
                 {2022, 7, 4, 12, 30, 0, 0},
                 ""},
        ListCase{"07-04-2022  17:30             10 late.dat",
                 "late.dat",
                 T::File,
                 10,
                 {2022, 7, 4, 17, 30, 0, 0},
                 ""},
        // Not entries.
        ListCase{"total 24", nullptr, T::File, 0, {}, ""},
        ListCase{"drwxr-xr-x   2 u g 4096 Jan  1  2020 .", nullptr, T::File, 0, {}, ""},
        ListCase{"drwxr-xr-x   2 u g 4096 Jan  1  2020 ..", nullptr, T::File, 0, {}, ""},
        ListCase{
            "-rw-r--r--   1 u g 10 Jan  1  2020 ../../etc/passwd", nullptr, T::File, 0, {}, ""},
        ListCase{"12-31-20  10:00AM  5 dir/evil", nullptr, T::File, 0, {}, ""},
        ListCase{"-rw-r--r--   1 u g 10 Feb 30  2020 bad-date", nullptr, T::File, 0, {}, ""},
        ListCase{"13-01-20  10:00AM  5 bad-month", nullptr, T::File, 0, {}, ""},
        ListCase{"garbage line", nullptr, T::File, 0, {}, ""}));

}  // namespace
}  // namespace tessary
