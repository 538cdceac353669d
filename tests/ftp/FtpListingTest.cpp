// The compact listing store, the reader that fills it while a listing
// arrives, and the line splitter under it.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ftp/ExtFtpTestSupport.h"
#include "ftp/FtpListing.h"

namespace tessary {
namespace {

ListEntry Entry(std::string name, ListEntryType type, std::int64_t size,
                std::optional<FtpTime> time = std::nullopt, bool utc = true, bool seconds = true,
                bool timeOfDay = true) {
  ListEntry e;
  e.name = std::move(name);
  e.type = type;
  e.size = size;
  e.time = time;
  e.timeIsUtc = utc;
  e.hasSeconds = seconds;
  e.hasTimeOfDay = timeOfDay;
  return e;
}

void ExpectSameItem(const FtpListItem& got, const FtpListItem& want, const std::string& what) {
  EXPECT_EQ(got.FileName, want.FileName) << what;
  EXPECT_EQ(got.ItemType, want.ItemType) << what;
  EXPECT_EQ(got.Size, want.Size) << what;
  EXPECT_EQ(got.ModifiedDate, want.ModifiedDate) << what;
  EXPECT_EQ(got.ModifiedDateGMT, want.ModifiedDateGMT) << what;
  EXPECT_EQ(got.ListedTime, want.ListedTime) << what;
  EXPECT_EQ(got.TimePrecision, want.TimePrecision) << what;
}

// What the store gives back is what the item conversion gives for the same
// entry: every kind, clock, precision, unknown size and odd name bytes, in
// both kinds of server clock.
TEST(FtpListing, ReadsBackWhatTheItemConversionGives) {
  test::SummerTimeZone zone;
  const FtpTime summer{2024, 7, 1, 12, 0, 5, 250};
  const FtpTime winter{2023, 12, 24, 23, 59, 0, 0};
  const std::vector<ListEntry> entries = {
      Entry("plain.txt", ListEntryType::File, 12, summer),
      Entry("dir", ListEntryType::Directory, -1, winter),
      Entry("link", ListEntryType::Link, 7, summer, false, false, true),
      Entry("device", ListEntryType::Other, 0, winter, false, false, false),
      Entry("no time", ListEntryType::File, 5),
      Entry("out of range", ListEntryType::File, 5, FtpTime{10000, 1, 1, 0, 0, 0, 0}),
      Entry("huge", ListEntryType::File, std::int64_t(1) << 50, winter, false, false, true),
      Entry(std::string("nul\0byte", 8), ListEntryType::File, 1),
      Entry("\xff\xfe latin \xe4", ListEntryType::File, 2),
      Entry("  blanks  ", ListEntryType::File, 3),
      Entry("Gr\xc3\xbc\xc3\x9f"
            "e.txt",
            ListEntryType::File, 4, summer),
      Entry(std::string(kMaxReplyLineLength, 'n'), ListEntryType::File, 6),
      Entry("plain.txt", ListEntryType::File, 99, winter),  // a second entry of one name
  };
  for (std::optional<int> serverZone : {std::optional<int>(), std::optional<int>(-300)}) {
    FtpListing listing(serverZone);
    for (const ListEntry& e : entries) listing.Add(e);
    ASSERT_EQ(listing.size(), entries.size());
    std::size_t i = 0;
    for (const FtpListItem& item : listing) {
      const std::string what = std::to_string(i) + (serverZone ? " zone" : " local");
      ExpectSameItem(item, ListEntryToItem(entries[i], serverZone), what);
      EXPECT_EQ(listing.Name(i), entries[i].name) << what;
      EXPECT_EQ(listing.Type(i), item.ItemType) << what;
      ++i;
    }
    EXPECT_EQ(i, entries.size());
    EXPECT_THROW(listing[entries.size()], std::out_of_range);
  }
}

// Enough entries to fill many blocks of records and of names, with names
// of changing length (some near the longest allowed): each reads back.
TEST(FtpListing, ManyEntriesAcrossBlocks) {
  FtpListing listing;
  auto nameOf = [](std::size_t i) {
    std::string name = "f" + std::to_string(i);
    if (i % 1000 == 7) name += std::string(FtpListing::kMaxNameLength - name.size(), 'x');
    return name;
  };
  const std::size_t n = 100000;
  for (std::size_t i = 0; i < n; ++i) {
    listing.Add(Entry(nameOf(i), i % 3 ? ListEntryType::File : ListEntryType::Directory,
                      static_cast<std::int64_t>(i)));
  }
  ASSERT_EQ(listing.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(listing.Name(i), nameOf(i)) << i;
    ASSERT_EQ(listing.Type(i), i % 3 ? FtpItemType::File : FtpItemType::Directory) << i;
    ASSERT_EQ(listing[i].Size, static_cast<std::int64_t>(i)) << i;
  }
  EXPECT_THROW(
      listing.Add(Entry(std::string(FtpListing::kMaxNameLength + 1, 'y'), ListEntryType::File, 0)),
      std::length_error);
  EXPECT_EQ(listing.size(), n);
}

// Text fed in pieces gives the lines SplitListing gives for it whole,
// wherever the pieces end: between CR and LF, inside a line, one byte each.
TEST(ListingLineSplitter, PiecesGiveTheLinesOfTheWholeText) {
  const std::string texts[] = {
      "a\r\nb\n\r\n\nc",
      "",
      "x\ry\n",
      "one\r\ntwo\r\n",
      "last without end\r",
      "\n\n\r\n",
      std::string(10, 'z') + "\r\n" + std::string(10, 'w'),
  };
  for (const std::string& text : texts) {
    const std::vector<std::string> whole = SplitListing(text, 10 + 20);
    for (std::size_t piece = 1; piece <= text.size() + 1; ++piece) {
      ListingLineSplitter splitter(10 + 20);
      std::vector<std::string> lines;
      auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
      for (std::size_t at = 0; at < text.size(); at += piece) {
        splitter.Feed(std::string_view(text).substr(at, piece), keep);
      }
      splitter.Finish(keep);
      EXPECT_EQ(lines, whole) << "piece " << piece << " of " << testing::PrintToString(text);
    }
  }
}

// The bound on a line holds whether the line comes whole or in pieces: a
// line of the longest length passes with CR LF split anywhere, one byte more
// fails, also when the text ends without a line end.
TEST(ListingLineSplitter, LineBoundInPieces) {
  const std::size_t max = 10;
  const struct {
    std::string text;
    bool fits;
  } cases[] = {
      {std::string(max, 'a') + "\r\n", true},
      {std::string(max, 'a'), true},
      {std::string(max, 'a') + "\r", true},
      {std::string(max + 1, 'a') + "\n", false},
      {std::string(max + 1, 'a'), false},
      {std::string(max, 'a') + "\r\r\n", false},
      {"ok\n" + std::string(max + 5, 'b') + "\nok\n", false},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t(1), std::size_t(3), c.text.size()}) {
      ListingLineSplitter splitter(max);
      auto run = [&] {
        auto ignore = [](std::string_view) {};
        for (std::size_t at = 0; at < c.text.size(); at += piece) {
          splitter.Feed(std::string_view(c.text).substr(at, piece), ignore);
        }
        splitter.Finish(ignore);
      };
      if (c.fits) {
        EXPECT_NO_THROW(run()) << testing::PrintToString(c.text) << " piece " << piece;
      } else {
        EXPECT_THROW(run(), FtpProtocolError)
            << testing::PrintToString(c.text) << " piece " << piece;
      }
    }
  }
}

std::tm Noon2024() {
  std::tm now{};
  now.tm_year = 124;
  now.tm_mon = 6;
  now.tm_mday = 1;
  now.tm_hour = 12;
  return now;
}

// The reader parses each line as it completes, decoded first, leaves out
// what the parser leaves out, and notices "." and ".." in a LIST.
TEST(FtpListingReader, ParsesLinesAsTheyArrive) {
  const struct {
    const char* what;
    bool mlsd;
    std::string text;
    std::vector<std::string> names;
    bool dots;
  } cases[] = {
      {"MLSD",
       true,
       "type=cdir; .\r\ntype=file;size=3;modify=20240101120000; a.txt\r\n"
       "type=dir; sub\r\ntype=file;size=1; b c\r\n",
       {"a.txt", "sub", "b c"},
       false},
      {"LIST with dots",
       false,
       "total 3\r\ndrwxr-xr-x 2 u g 4096 Jun 30 10:00 .\r\n"
       "drwxr-xr-x 2 u g 4096 Jun 30 10:00 ..\r\n"
       "-rw-r--r-- 1 u g 12 Jun 30 10:00 a.txt\r\n",
       {"a.txt"},
       true},
      {"LIST without dots", false, "-rw-r--r-- 1 u g 12 Jun 30 10:00 a.txt\n", {"a.txt"}, false},
      {"DOS LIST, last line without end",
       false,
       "07-01-24  10:00AM       <DIR>          folder\r\n07-01-24  10:01AM    5 f.txt",
       {"folder", "f.txt"},
       false},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t(1), std::size_t(7), c.text.size()}) {
      FtpListingReader reader(c.mlsd, std::nullopt, Noon2024(), nullptr);
      for (std::size_t at = 0; at < c.text.size(); at += piece) {
        reader.Feed(std::string_view(c.text).substr(at, piece));
      }
      std::shared_ptr<const FtpListing> listing = reader.Finish();
      std::vector<std::string> names;
      for (const FtpListItem& item : *listing) names.push_back(item.FileName);
      EXPECT_EQ(names, c.names) << c.what << " piece " << piece;
      EXPECT_EQ(reader.NamedDotEntries(), c.dots) << c.what;
    }
  }
  // The decoder's text is what is parsed.
  FtpListingReader upper(true, std::nullopt, Noon2024(), [](std::string_view raw) {
    std::string text(raw);
    text.back() = 'X';
    return text;
  });
  upper.Feed("type=file;size=1; a.txt\r\n");
  EXPECT_EQ(upper.Finish()->Name(0), "a.txX");
}

}  // namespace
}  // namespace tessary
