// TExtFtp without a server: name mapping, reply texts, error texts, the
// entry lists and the date-time conversions.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "environment/DateTime.h"
#include "ftp/ExtFtp.h"
#include "ftp/ExtFtpTestSupport.h"

namespace tessary {
namespace {

struct NameCase {
  const char* replace;
  TTextChange mode;
  const char* local;
  const char* remote;
};

TEST(ExtFtpNames, ModifyNameEncodesThenChangesCase) {
  const NameCase cases[] = {
      {"", tcNone, "Read Me.TXT", "Read Me.TXT"},
      {"", tcLower, "Read Me.TXT", "read me.txt"},
      {"", tcUpper, "read me.txt", "READ ME.TXT"},
      {":", tcNone, "a:b:c", "a%003Ab%003Ac"},
      // The hex digits are lowered too: the case change comes second.
      {":", tcLower, "A:B", "a%003ab"},
      // One pass per character, each on the result of the one before.
      {":%", tcNone, "a:b", "a%0025003Ab"},
      {"*?", tcNone, "x*y?", "x%002Ay%003F"},
      {"ä", tcUpper, "bär", "B%00E4R"},
      {"", tcUpper, "ärger", "ÄRGER"},
  };
  TExtFtp ftp;
  for (const NameCase& c : cases) {
    ftp.SetReplaceChars(c.replace);
    ftp.SetCaseMode(c.mode);
    EXPECT_EQ(ftp.ModifyName(c.local), c.remote) << c.local << " with '" << c.replace << "'";
  }
}

TEST(ExtFtpNames, RetrieveNameDecodesOnlyWithReplaceChars) {
  struct Case {
    const char* replace;
    const char* remote;
    const char* local;
  };
  const Case cases[] = {
      {"", "a%003Ab", "a%003Ab"},                           // nothing to undo
      {":", "a%003Ab", "a:b"},    {":", "a%003ab", "a:b"},  // digits of either case
      {":", "50%", "50%"},        {":", "%12G4x", "%12G4x"}, {":", "ab%00", "ab%00"},
      {":", "%%003A", "%:"},      {":", "B%00E4R", "BäR"},
  };
  TExtFtp ftp;
  for (const Case& c : cases) {
    ftp.SetReplaceChars(c.replace);
    EXPECT_EQ(ftp.RetrieveName(c.remote), c.local) << c.remote;
  }
}

TEST(ExtFtpNames, RetrieveNameUndoesModifyNameButNotTheCase) {
  TExtFtp ftp;
  ftp.SetReplaceChars(":*");
  ftp.SetCaseMode(tcUpper);
  EXPECT_EQ(ftp.RetrieveName(ftp.ModifyName("a:b*c")), "A:B*C");
}

TEST(ExtFtpNames, MakeQuotedPathQuotesOnlyNamesWithBlanks) {
  TExtFtp ftp;
  EXPECT_EQ(ftp.MakeQuotedPath("my file"), "my file");  // quoting off
  ftp.SetUseQuotes(true);
  EXPECT_EQ(ftp.MakeQuotedPath("plain.txt"), "plain.txt");
  EXPECT_EQ(ftp.MakeQuotedPath("my file"), "\"my file\"");
  EXPECT_EQ(ftp.MakeQuotedPath("say \"hi\" now"), "\"say \"\"hi\"\" now\"");
}

TEST(ExtFtpNames, DirFromChangeReply) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"/home/u\" is the current directory.", "/home/u"},
      {"CWD command successful. \"/a b\" is current directory.", "/a b"},
      {"OK \"/say \"\"hi\"\"\" now", "/say \"hi\""},
      {"\"\" is odd", ""},  // too short with its quotes
      {"Directory changed to /pub/incoming", "/pub/incoming"},
      {"Directory successfully changed.", ""},
      {"", ""},
  };
  for (const auto& [line, dir] : cases) EXPECT_EQ(DirFromChangeReply(line), dir) << line;
}

TEST(ExtFtpNames, PathFromMakeDirReply) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"/new\" directory created.", "/new"},
      {"\"/a \"\"q\"\" b\" created", "/a \"q\" b"},
      // Not beginning with a quote: the text up to the last quote, as it is.
      {"Directory \"/x\" created", "Directory \"/x\""},
      {"Directory created", ""},
  };
  for (const auto& [line, path] : cases) EXPECT_EQ(PathFromMakeDirReply(line), path) << line;
}

TEST(ExtFtpErrors, IndyErrorKeepsTheFirstErrorUntilRead) {
  TExtFtp ftp;
  ftp.SetIndyError("  first\r\nsecond\rthird\nfourth  ");
  ftp.SetIndyError("later error");
  EXPECT_EQ(ftp.IndyError(), "Reported error: first<EOL>second<CR>third<LF>fourth");
  // Read clears it: the next report is about the last response (none yet).
  EXPECT_EQ(ftp.IndyError(), "Last FTP response: 0");
  ftp.SetIndyError("later error");
  EXPECT_EQ(ftp.LastResponseString(), "0 (later error)");
  EXPECT_EQ(ftp.IndyError(), "Reported error: later error");
}

TEST(ExtFtpErrors, ServerNameShowsSchemeHostAndPort) {
  TExtFtp ftp;
  ftp.Host = "ftp.example.org";
  ftp.Port = 2121;
  ftp.SetSecureTransfer(2);  // no certificate files: never "ftps"
  EXPECT_EQ(ftp.ServerName(), "ftp://ftp.example.org:2121");
  ftp.Host = "::1";
  ftp.SetUseIPv6(true);
  EXPECT_EQ(ftp.ServerName(), "ftp://[::1]:2121");
}

TEST(ExtFtpSettings, TempDirEndsInADelimiter) {
  TExtFtp ftp;
  ftp.SetTempDir("/var/tmp");
  EXPECT_EQ(ftp.TempDir(), "/var/tmp/");
  ftp.SetTempDir("/tmp/");
  EXPECT_EQ(ftp.TempDir(), "/tmp/");
  ftp.SetTempDir("");
  EXPECT_EQ(ftp.TempDir(), "");
}

// TLS is there whenever the library works: no certificate files are needed.
// Only the object made without TLS settings, and one whose named files
// cannot be used, have none, and they say why.
TEST(ExtFtpSettings, TlsWithoutCertificateFilesButNotWithMissingOnes) {
  TExtFtp plain;
  EXPECT_FALSE(plain.CanUseTls());
  EXPECT_NE(plain.TlsProblem(), "");
  TExtFtp system("/nonexistent/", "", "", "", "");
  EXPECT_TRUE(system.CanUseTls()) << system.TlsProblem();
  EXPECT_EQ(system.TlsProblem(), "");
  TExtFtp missing("/nonexistent/", "ca.pem", "cert.pem", "key.pem", "");
  EXPECT_FALSE(missing.CanUseTls());
  EXPECT_NE(missing.TlsProblem().find("/nonexistent/ca.pem"), std::string::npos)
      << missing.TlsProblem();
  // Without TLS a mode that requires it refuses before connecting, with the reason.
  missing.Host = "127.0.0.1";
  missing.SetSecureTransfer(2);
  try {
    missing.Connect();
    ADD_FAILURE() << "connected without TLS";
  } catch (const FtpTlsError& e) {
    EXPECT_NE(std::string(e.what()).find("not available: " + missing.TlsProblem()),
              std::string::npos)
        << e.what();
  }
}

// A listing of these entries, in this order.
std::shared_ptr<const FtpListing> ListingOf(const std::vector<ListEntry>& entries) {
  auto listing = std::make_shared<FtpListing>();
  for (const ListEntry& e : entries) listing->Add(e);
  return listing;
}

ListEntry Listed(std::string name, std::int64_t size, ListEntryType type = ListEntryType::File) {
  ListEntry e;
  e.name = std::move(name);
  e.size = size;
  e.type = type;
  return e;
}

const auto kAll = [](std::size_t) { return true; };
const auto kSameName = [](const std::string& name) { return name; };

// A list keeps the entries it was given (the listing outlives the client's
// next one), reads them back as the server listed them and looks them up
// exactly; a link's listed time is left out, its times are not.
TEST(ExtFtpLists, ListsKeepTheirEntriesAndLookUpExactly) {
  ListEntry file = Listed("a.txt", 3);
  file.time = FtpTime{2024, 1, 15, 12, 0, 0, 0};
  file.timeIsUtc = true;
  file.hasSeconds = true;
  ListEntry link = file;
  link.name = "l";
  link.type = ListEntryType::Link;
  auto listing =
      ListingOf({file, Listed("sub", 0, ListEntryType::Directory), Listed("B.txt", 4), link});
  TFileList list;
  list.Assign(
      listing, [&listing](std::size_t i) { return listing->Type(i) != FtpItemType::Directory; },
      kSameName);
  listing.reset();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.IndexOf("B.txt"), 1);
  EXPECT_EQ(list.IndexOf("b.txt"), -1);
  EXPECT_EQ(list.IndexOf("sub"), -1);
  EXPECT_EQ(list.Strings(2), "l");
  const TFtpFileInfo a = list.Objects(0);
  EXPECT_EQ(a.FFileName, "a.txt");
  EXPECT_EQ(a.FSize, 3);
  EXPECT_DOUBLE_EQ(a.FModifiedDateGMT, FtpTimeToDateTime(*file.time));
  EXPECT_DOUBLE_EQ(a.FListedTime, FtpTimeToDateTime(*file.time));
  EXPECT_EQ(a.FTimePrecision, 1);
  const TFtpFileInfo l = list.Objects(2);
  EXPECT_DOUBLE_EQ(l.FModifiedDateGMT, FtpTimeToDateTime(*file.time));
  EXPECT_EQ(l.FListedTime, 0);
  EXPECT_EQ(l.FTimePrecision, 0);
  EXPECT_THROW(list.Objects(3), std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IndexOf("a.txt"), -1);
  EXPECT_EQ(list.IndexOfListedName("a.txt"), -1);
}

// Names of this test's listings mapped back: "%003A" in either case is ":".
std::string Unescaped(const std::string& listed) {
  std::string name = listed;
  for (std::size_t at; (at = name.find("%003")) != std::string::npos && at + 4 < name.size() &&
                       (name[at + 4] == 'A' || name[at + 4] == 'a');) {
    name.replace(at, 5, ":");
  }
  return name;
}

// The two lookups key on different names: IndexOf on the name mapped back,
// IndexOfListedName on the name as the server listed it. Both find the first
// of several equal names, compare case-sensitively and byte for byte (odd
// bytes included), and follow Clear and Assign.
TEST(ExtFtpLists, LookupsFindTheFirstEntryOfEachKey) {
  const std::string nul("n\0l", 3);
  TFileList list;
  list.Assign(ListingOf({Listed("a%003Ab", 0), Listed("a%003ab", 1),  // one mapped-back name
                         Listed("c.txt", 2), Listed("c.txt", 3),      // a full duplicate
                         Listed("C.TXT", 4), Listed(nul, 5), Listed("\xff\xfe", 6),
                         Listed(" c.txt", 7), Listed("c.txt ", 8)}),
              kAll, Unescaped);
  const struct {
    std::string key;
    int byName;
    int byListed;
  } cases[] = {
      {"a:b", 0, -1},   {"a%003Ab", -1, 0}, {"a%003ab", -1, 1}, {"c.txt", 2, 2},
      {"C.TXT", 4, 4},  {"C.txt", -1, -1},  {"", -1, -1},       {"a%003AB", -1, -1},
      {nul, 5, 5},      {"n", -1, -1},      {"\xff\xfe", 6, 6}, {"\xff", -1, -1},
      {" c.txt", 7, 7}, {"c.txt ", 8, 8},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(list.IndexOf(k.key), k.byName) << testing::PrintToString(k.key);
    EXPECT_EQ(list.IndexOfListedName(k.key), k.byListed) << testing::PrintToString(k.key);
  }
  EXPECT_EQ(list.Objects(list.IndexOfListedName("c.txt")).FSize, 2);
  EXPECT_EQ(list.Strings(1), "a:b");
  EXPECT_EQ(list.Objects(1).FFileName, "a%003ab");

  // After Clear nothing old is found, and new positions count from zero.
  list.Clear();
  list.Assign(ListingOf({Listed("c.txt", 7)}), kAll, kSameName);
  EXPECT_EQ(list.IndexOf("a:b"), -1);
  EXPECT_EQ(list.IndexOfListedName("a%003Ab"), -1);
  EXPECT_EQ(list.IndexOf("c.txt"), 0);
  EXPECT_EQ(list.IndexOfListedName("c.txt"), 0);
  EXPECT_EQ(list.Objects(0).FSize, 7);
}

// A big listing with many repeated names, some left out of the list: every
// lookup agrees with a plain scan from the front, with names mapped back
// and without.
TEST(ExtFtpLists, LookupsAgreeWithAScanOnABigListing) {
  const int n = 30000, names = 9973;
  auto listing = std::make_shared<FtpListing>();
  for (int i = 0; i < n; ++i) {
    // Each name appears three or four times; listed names differ in case only.
    std::string name = "f" + std::to_string(i % names) + ".dat";
    listing->Add(Listed(i % 2 == 0 ? name : "F" + name.substr(1), i));
  }
  auto keep = [](std::size_t i) { return i % 5 != 0; };
  const TFtpInfoList::TMapName lower = [](const std::string& listed) {
    return listed[0] == 'F' ? "f" + listed.substr(1) : listed;
  };
  for (const TFtpInfoList::TMapName& map : {TFtpInfoList::TMapName(kSameName), lower}) {
    TFileList list;
    list.Assign(listing, keep, map);
    ASSERT_EQ(list.Count(), n - n / 5);
    std::vector<std::string> listedNames, mappedNames;
    for (int i = 0; i < list.Count(); ++i) {
      listedNames.push_back(list.Objects(i).FFileName);
      mappedNames.push_back(list.Strings(i));
    }
    auto scan = [&](const std::string& key, bool listed) {
      const std::vector<std::string>& in = listed ? listedNames : mappedNames;
      for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == key) return static_cast<int>(i);
      }
      return -1;
    };
    for (int j = 0; j < names + 5; j += 7) {
      for (const std::string& key :
           {"f" + std::to_string(j) + ".dat", "F" + std::to_string(j) + ".dat"}) {
        EXPECT_EQ(list.IndexOf(key), scan(key, false)) << key;
        EXPECT_EQ(list.IndexOfListedName(key), scan(key, true)) << key;
      }
    }
  }
}

// Date-time conversions in a zone with summer time, so that UTC and local
// time differ by one hour in winter and two in summer.
class ExtFtpTimeTest : public ::testing::Test {
 protected:
  test::SummerTimeZone zone_;
};

TEST_F(ExtFtpTimeTest, ServerTimesAndZones) {
  using test::Parts;
  // 2024-07-01 12:00:00 is day 45474.5.
  double utc = FtpTimeToDateTime(FtpTime{2024, 7, 1, 12, 0, 0, 0});
  EXPECT_DOUBLE_EQ(utc, 45474.5);
  EXPECT_EQ(Parts(UtcToLocalDateTime(utc)), (TDateTimeParts{2024, 7, 1, 14, 0, 0, 0}));
  EXPECT_EQ(Parts(LocalToUtcDateTime(utc)), (TDateTimeParts{2024, 7, 1, 10, 0, 0, 0}));
  double winter = FtpTimeToDateTime(FtpTime{2024, 1, 15, 23, 30, 15, 250});
  EXPECT_EQ(Parts(UtcToLocalDateTime(winter)), (TDateTimeParts{2024, 1, 16, 0, 30, 15, 250}));
  EXPECT_EQ(Parts(LocalToUtcDateTime(UtcToLocalDateTime(winter))), Parts(winter));
  EXPECT_EQ(FtpTimeToDateTime(FtpTime{2024, 13, 1, 0, 0, 0, 0}), 0.0);
}

}  // namespace
}  // namespace tessary
