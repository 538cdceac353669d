// A parsed listing entry as a list item: which times a listing gives in UTC,
// which in the server's zone, which in ours.

#include <gtest/gtest.h>

#include "ftp/ExtFtpTestSupport.h"
#include "ftp/FtpClient.h"

namespace tessary {
namespace {

// Builds an expected value with seconds and milliseconds at zero, through the same FtpTime
// conversion for both expected columns.
TDateTime At(int y, int mo, int d, int h, int mi) {
  return FtpTimeToDateTime(FtpTime{y, mo, d, h, mi, 0, 0});
}

TEST(ListEntryToItem, TimesByListingKindAndZone) {
  // The local column assumes this zone: 12:00 UTC is 14:00 in July but 13:00 in January.
  test::SummerTimeZone zone;  // CET, CEST from the last Sunday of March
  const struct {
    const char* what;
    std::optional<FtpTime> time;
    // When set, the listed time is already UTC and serverZone must have no effect.
    bool utc;
    // Minutes ahead of UTC, so a listed 07:00 with -300 is 12:00 UTC and 13:00 here. Without a
    // value, a time not in UTC is taken as our local time.
    std::optional<int> serverZone;
    TDateTime local, gmt;
  } cases[] = {
      {"MLSD in summer", FtpTime{2024, 7, 1, 12, 0, 0, 0}, true, std::nullopt,
       At(2024, 7, 1, 14, 0), At(2024, 7, 1, 12, 0)},
      {"MLSD ignores SITE ZONE", FtpTime{2024, 1, 15, 12, 0, 0, 0}, true, 300,
       At(2024, 1, 15, 13, 0), At(2024, 1, 15, 12, 0)},
      {"LIST with SITE ZONE", FtpTime{2024, 1, 15, 7, 0, 0, 0}, false, -300, At(2024, 1, 15, 13, 0),
       At(2024, 1, 15, 12, 0)},
      {"LIST without zone is local", FtpTime{2024, 1, 15, 13, 0, 0, 0}, false, std::nullopt,
       At(2024, 1, 15, 13, 0), At(2024, 1, 15, 12, 0)},
      {"no time", std::nullopt, true, std::nullopt, 0, 0},
      {"just before summer time", FtpTime{2024, 3, 31, 0, 30, 0, 0}, true, std::nullopt,
       At(2024, 3, 31, 1, 30), At(2024, 3, 31, 0, 30)},
      {"just after summer time", FtpTime{2024, 3, 31, 1, 30, 0, 0}, true, std::nullopt,
       At(2024, 3, 31, 3, 30), At(2024, 3, 31, 1, 30)},
  };
  for (const auto& c : cases) {
    ListEntry entry;
    entry.name = "n.txt";
    entry.size = 42;
    entry.time = c.time;
    entry.timeIsUtc = c.utc;
    const FtpListItem item = ListEntryToItem(entry, c.serverZone);
    EXPECT_EQ(item.FileName, "n.txt") << c.what;
    EXPECT_EQ(item.Size, 42) << c.what;
    // Compared with a tolerance because the values are floating point; an entry without a time
    // must give 0 in both fields.
    EXPECT_NEAR(item.ModifiedDate, c.local, 1e-9) << c.what;
    EXPECT_NEAR(item.ModifiedDateGMT, c.gmt, 1e-9) << c.what;
  }
}

TEST(ListEntryToItem, KindsAndUnknownSize) {
  const struct {
    ListEntryType type;
    FtpItemType item;
  } kinds[] = {{ListEntryType::File, FtpItemType::File},
               {ListEntryType::Directory, FtpItemType::Directory},
               {ListEntryType::Link, FtpItemType::SymbolicLink}};
  for (const auto& k : kinds) {
    ListEntry entry;
    entry.name = "x";
    entry.type = k.type;
    // The size is left at its default here, so the conversion meets an unknown size for each kind.
    const FtpListItem item = ListEntryToItem(entry, std::nullopt);
    EXPECT_EQ(item.ItemType, k.item);
    EXPECT_EQ(item.Size, 0);  // -1 (unknown) reads as 0
  }
}

TEST(SplitListing, LineEndsEmptyLinesAndBounds) {
  // Empty lines are dropped, whether ended by LF or CR LF, and the last line counts without an
  // end.
  EXPECT_EQ(SplitListing("a\r\nb\n\r\n\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitListing(""), std::vector<std::string>{});
  EXPECT_EQ(SplitListing("x\ry\n"), std::vector<std::string>{"x\ry"});  // a lone CR stays
  // The second argument bounds one line's length: 20 bytes against 10 throws.
  EXPECT_THROW(SplitListing(std::string(20, 'z') + "\n", 10), FtpProtocolError);
  // The line end is not counted, so exactly 10 bytes plus CR LF still fit.
  EXPECT_EQ(SplitListing(std::string(10, 'z') + "\r\n", 10).size(), 1u);
}

}  // namespace
}  // namespace tessary
