#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "settings/UnicodeIniFile.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TUnicodeIniFile Parse(std::string_view text) {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead("/nonexistent/for-tests.ini");
  ini.SetText(text);
  return ini;
}

std::string Utf16Le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(UnicodeIniFile, ReadingRules) {
  const TUnicodeIniFile ini = Parse(
      "orphan=before any section\r\n"
      "[ Main ]\r\n"
      "  Key  =  spaced value  \r\n"
      "; comment=1\r\n"
      "\r\n"
      "quoted=\"a b\"\r\n"
      "eq=a=b\r\n"
      "no equals sign\n"
      "empty=\r"
      "key=second occurrence\r\n"
      "[main]\n"
      "other=from repeated section\n"
      "[Last]\n"
      "x=1");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: missing
  };
  const Case cases[] = {
      {"Main", "Key", "spaced value"},
      {"MAIN", "kEY", "spaced value"},  // case-blind, first occurrence wins
      {"Main", "quoted", "\"a b\""},    // quotes are part of the value
      {"Main", "eq", "a=b"},            // split at the first "="
      {"Main", "empty", ""},
      {"Main", "; comment", nullptr},
      {"Main", "no equals sign", nullptr},  // a line without "=" never matches
      {"Main", "other", nullptr},           // the repeated section is not read
      {"Main", "orphan", nullptr},
      {"Last", "x", "1"},  // last line without a line end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected != nullptr)
        << c.section << "/" << c.key;
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"),
              c.expected != nullptr ? c.expected : "<default>")
        << c.section << "/" << c.key;
  }
  // The repeated section and the line without "=" are kept for writing.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "main", "Last"}));
  EXPECT_NE(ini.ToText().find("no equals sign\r\n"), std::string::npos);
  EXPECT_NE(ini.ToText().find("[main]\r\nother=from repeated section\r\n"), std::string::npos);
}

TEST(UnicodeIniFile, NumbersAndBooleans) {
  struct Case {
    const char* value;
    std::int32_t integer;  // read with default -7
    std::int64_t int64;    // read with default -7
    bool boolean;          // read with default true
  };
  const Case cases[] = {
      {"2100", 2100, 2100, true},
      {"0", 0, 0, false},
      {"-15", -15, -15, true},
      {"+4", 4, 4, true},
      {"$1F", 31, 31, true},
      {"0x15", 21, 21, true},
      {"0X15", 21, 21, true},
      {"-$10", -16, -16, true},
      {"0x", -7, -7, true},  // a prefix alone is no number
      {"$", -7, -7, true},
      {"", -7, -7, true},
      {"12abc", -7, -7, true},
      {"1 2", -7, -7, true},
      {"yes", -7, -7, true},  // a non-numeric Boolean gives the default
      {"2147483647", 2147483647, 2147483647, true},
      {"2147483648", -7, 2147483648LL, true},  // out of 32-bit range
      {"-2147483648", INT32_MIN, INT32_MIN, true},
      {"$FFFFFFFF", -1, 0xFFFFFFFFLL, true},  // hexadecimal is a bit pattern
      {"0x7fffffffffffffff", -7, INT64_MAX, true},
      {"9223372036854775808", -7, -7, true},
      {"-9223372036854775808", -7, INT64_MIN, true},
      {"99999999999999999999", -7, -7, true},
  };
  for (const Case& c : cases) {
    const TUnicodeIniFile ini = Parse(std::string("[s]\nv=") + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("s", "v", -7), c.integer) << c.value;
    EXPECT_EQ(ini.ReadInt64("s", "v", -7), c.int64) << c.value;
    EXPECT_EQ(ini.ReadBool("s", "v", true), c.boolean) << c.value;
  }
  const TUnicodeIniFile ini = Parse("[s]\n");
  EXPECT_EQ(ini.ReadInteger("s", "missing", 42), 42);
  EXPECT_EQ(ini.ReadInteger("nosection", "v", 43), 43);
  EXPECT_FALSE(ini.ReadBool("s", "missing", false));
}

TEST(UnicodeIniFile, WritingReplacesInPlaceAndAppendsNewKeysAndSections) {
  TUnicodeIniFile ini = Parse("[A]\nfirst=1\nport = 5\nlast=3\n[B]\nb=1\n");
  ini.WriteInteger("a", "PORT", 2100);
  ini.WriteString(" a ", " First ", "one");  // names match as the file trims them
  ini.WriteString("A", "added", "new");
  ini.WriteBool("C", "flag", true);
  ini.WriteBool("C", "off", false);
  ini.WriteInt64("C", "big", 5000000000LL);
  ini.WriteString("B", "multi", "line1\r\n[Evil]\nx=1");
  EXPECT_EQ(ini.ToText(),
            "[A]\r\nFirst=one\r\nPORT=2100\r\nlast=3\r\nadded=new\r\n\r\n"
            "[B]\r\nb=1\r\nmulti=line1  [Evil] x=1\r\n\r\n"
            "[C]\r\nflag=1\r\noff=0\r\nbig=5000000000\r\n\r\n");
  EXPECT_EQ(ini.ReadInteger("A", "port", 0), 2100);
  EXPECT_EQ(ini.ReadInt64("C", "big", 0), 5000000000LL);
  EXPECT_FALSE(ini.SectionExists("Evil"));
}

TEST(UnicodeIniFile, DeletingKeysAndSections) {
  TUnicodeIniFile ini = Parse("[A]\nk=1\nkeep=2\nK=3\nloose line\n[B]\nb=1\n[C]\nc=1\n");
  ini.DeleteKey("a", "K");  // every occurrence, so no older value shows through
  EXPECT_FALSE(ini.ValueExists("A", "k"));
  EXPECT_EQ(ini.ReadString("A", "keep", ""), "2");
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"keep"}));
  ini.WriteString("A", "k", "again");
  EXPECT_EQ(ini.ReadString("A", "k", ""), "again");

  ini.EraseSectionValues("B");
  EXPECT_TRUE(ini.SectionExists("B"));
  EXPECT_FALSE(ini.ValueExists("B", "b"));
  ini.EraseSection("b");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.ReadString("C", "c", ""), "1");  // later sections still found
  ini.EraseSectionValues("missing");
  ini.EraseSection("missing");
  ini.DeleteKey("missing", "k");
  EXPECT_EQ(ini.ToText(), "[A]\r\nkeep=2\r\nloose line\r\nk=again\r\n\r\n[C]\r\nc=1\r\n\r\n");
}

TEST(UnicodeIniFile, ReadsEachEncodingByItsMark) {
  TempDir dir;
  const std::string content = "[Sect]\r\nName=K\xC3\xB6nig \xE2\x82\xAC \xF0\x9F\x98\x80\r\n";
  struct Case {
    const char* what;
    TTextEncoding encoding;
  };
  const Case cases[] = {{"utf-16le", TTextEncoding::Utf16LE},
                        {"utf-16be", TTextEncoding::Utf16BE},
                        {"utf-8 with mark", TTextEncoding::Utf8Bom},
                        {"utf-8 without mark", TTextEncoding::Utf8}};
  for (const Case& c : cases) {
    const std::string path =
        dir.Write(std::string(c.what) + ".ini", EncodeText(content, c.encoding));
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(path);
    EXPECT_EQ(ini.Encoding(), c.encoding) << c.what;
    EXPECT_EQ(ini.ReadString("sect", "name", ""), "K\xC3\xB6nig \xE2\x82\xAC \xF0\x9F\x98\x80")
        << c.what;
  }
}

TEST(UnicodeIniFile, LoneSurrogateSpoilsOnlyItsOwnValue) {
  TempDir dir;
  std::string bytes = "\xFF\xFE" + Utf16Le("[s]\r\na=x");
  bytes += std::string("\x00\xD8", 2);  // unpaired high surrogate right before CR LF
  bytes += Utf16Le("\r\nb=2\r\n");
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(dir.Write("s.ini", bytes));
  EXPECT_EQ(ini.ReadString("s", "a", ""), "x\xEF\xBF\xBD");
  EXPECT_EQ(ini.ReadInteger("s", "b", 0), 2);
}

TEST(UnicodeIniFile, MissingFileReadsEmptyAndUnreadableFileRaises) {
  TempDir dir;
  const TUnicodeIniFile missing = TUnicodeIniFile::CreateForRead(dir.Path("none.ini"));
  EXPECT_TRUE(missing.ReadSections().empty());
  try {
    TUnicodeIniFile::CreateForRead(dir.Path());  // a folder cannot be read as a file
    FAIL() << "no error";
  } catch (const TIniReadError& e) {
    EXPECT_EQ(e.Errno(), EISDIR);
    EXPECT_NE(std::string(e.what()).find(dir.Path()), std::string::npos);
  }
}

// What is named as the settings file may be anything: only a regular file
// of a sane size is read, and nothing blocks or grows without end.
TEST(UnicodeIniFile, ReadsOnlyARegularFileOfBoundedSize) {
  TempDir dir;
  const std::string fifo = dir.Path("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.Path("large.ini");
  const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, kMaxIniFileSize + 1), 0);  // sparse: costs no disk
  ::close(fd);
  struct Case {
    std::string path;
    int errnum;
    const char* reason;
  };
  const Case cases[] = {
      {fifo, EINVAL, "it is not a file"},         // no writer: opening it would block for ever
      {"/dev/zero", EINVAL, "it is not a file"},  // would grow until memory runs out
      {"/dev/null", EINVAL, "it is not a file"},
      {large, EFBIG, "it is larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const bool forWrite : {false, true}) {
      try {
        if (forWrite)
          TUnicodeIniFile::CreateForWrite(c.path, true);
        else
          TUnicodeIniFile::CreateForRead(c.path);
        ADD_FAILURE() << "no error";
      } catch (const TIniReadError& e) {
        EXPECT_EQ(e.Errno(), c.errnum);
        EXPECT_EQ(std::string(e.what()), "Error reading \"" + c.path + "\": " + c.reason);
      }
    }
  }
  // Just below the bound still reads, and tells what it read.
  const std::string content = "[a]\nb=1\n";
  const std::string fine = dir.Write("fine.ini", content);
  ASSERT_EQ(::chmod(fine.c_str(), 0640), 0);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fine);
  EXPECT_EQ(ini.ReadInteger("a", "b", 0), 1);
  EXPECT_EQ(ini.LoadedSize(), static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(ini.LoadedMode(), 0640u);
  const TUnicodeIniFile missing = TUnicodeIniFile::CreateForRead(dir.Path("missing.ini"));
  EXPECT_EQ(missing.LoadedSize(), 0);
  EXPECT_EQ(missing.LoadedMode(), 0u);
}

TEST(UnicodeIniFile, CreateForWriteWritesUtf16LeWithUnicodeSectionFirst) {
  TempDir dir;
  const std::string path = dir.Path("Tessary.ini");
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
  ini.WriteInteger("Config", "TaskCount", 0);
  ini.WriteString("Config", "Name", "\xC3\xA4");
  ini.UpdateFile();
  const std::string expected =
      "[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"
      "[Config]\r\nTaskCount=0\r\nName=\xC3\xA4\r\n\r\n";
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes, EncodeText(expected, TTextEncoding::Utf16LE));
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE[\0", 4));
}

TEST(UnicodeIniFile, CreateForWriteKeepsOrClearsWhatIsThere) {
  TempDir dir;
  const std::string utf8File = "[Other]\nkeep=1\n[unicode]\nencoding=custom\n";
  const std::string path = dir.Write("a.ini", utf8File);

  // Without clearing: unknown sections survive, an existing "Encoding" is
  // not touched, and the file becomes UTF-16LE.
  TUnicodeIniFile keep = TUnicodeIniFile::CreateForWrite(path, false);
  EXPECT_EQ(keep.Encoding(), TTextEncoding::Utf16LE);
  keep.WriteString("New", "k", "v");
  keep.UpdateFile();
  EXPECT_EQ(ReadFile(path),
            EncodeText("[Other]\r\nkeep=1\r\n\r\n[unicode]\r\nencoding=custom\r\n\r\n"
                       "[New]\r\nk=v\r\n\r\n",
                       TTextEncoding::Utf16LE));

  TUnicodeIniFile clear = TUnicodeIniFile::CreateForWrite(path, true);
  EXPECT_FALSE(clear.SectionExists("Other"));
  clear.UpdateFile();
  EXPECT_EQ(ReadFile(path),
            EncodeText("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n", TTextEncoding::Utf16LE));

  // "Unicode" without "Encoding" gets the key; a read-only object never writes.
  WriteFile(path, "[Unicode]\nOther=1\n");
  TUnicodeIniFile add = TUnicodeIniFile::CreateForWrite(path, false);
  EXPECT_EQ(add.ReadString("Unicode", "Encoding", ""), "UTF-16LE");
  EXPECT_EQ(add.ReadString("Unicode", "Other", ""), "1");
  add.WriteProgramInfo("Version", "1.0");
  EXPECT_EQ(add.ReadString("Unicode", "Version", ""), "1.0");
  TUnicodeIniFile readOnly = TUnicodeIniFile::CreateForRead(path);
  readOnly.WriteString("X", "y", "z");
  readOnly.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[Unicode]\nOther=1\n");
}

TEST(UnicodeIniFile, FileModeOwnerAndLinks) {
  TempDir dir;
  const mode_t oldMask = ::umask(0);  // a new file must be private whatever the umask
  TUnicodeIniFile fresh = TUnicodeIniFile::CreateForWrite(dir.Path("new.ini"), true);
  fresh.UpdateFile();
  ::umask(oldMask);
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path("new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A file that others could read (made by hand, or by another tool with the
  // default umask) is private once written: it may hold passwords now.
  const bool root = ::geteuid() == 0;
  for (const mode_t oldMode : {0644u, 0640u, 0666u, 0604u}) {
    const std::string shared = dir.Write("shared.ini", "[a]\nb=1\n");
    ASSERT_EQ(::chmod(shared.c_str(), oldMode), 0);
    if (root) {
      ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    }
    TUnicodeIniFile existing = TUnicodeIniFile::CreateForWrite(shared, false);
    EXPECT_EQ(existing.LoadedMode(), oldMode);
    existing.WriteString("a", "c", "2");
    existing.UpdateFile();
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << oldMode;
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(shared).ReadString("A", "C", ""), "2");
  }

  // A link stays a link; the file it points to gets the new contents.
  const std::string target = dir.Write("real/target.ini", "[a]\nb=1\n");
  const std::string link = dir.Path("link.ini");
  ASSERT_EQ(::symlink("real/target.ini", link.c_str()), 0);
  TUnicodeIniFile viaLink = TUnicodeIniFile::CreateForWrite(link, false);
  viaLink.WriteString("a", "b", "changed");
  viaLink.UpdateFile();
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(target).ReadString("a", "b", ""), "changed");
  EXPECT_EQ(ListDir(dir.Path("real")), (std::vector<std::string>{"target.ini"}));
}

// --- failed writes ---------------------------------------------------------
//
// Each case runs in a child process that sets up the failure for real (as
// root, folder permissions do not stop a write, so the child uses a private
// mount namespace or drops its privileges), writes the old file where
// needed, then tries to write a larger file over it. The child reports what
// it saw; the parent checks it.

struct WriteAttempt {
  std::string skip;   // why the case cannot run here
  std::string error;  // message of the raised TIniWriteError, empty if none
  int errnum = 0;
  std::string before;              // file bytes before the failed write
  std::string after;               // and after
  std::vector<std::string> names;  // folder contents afterwards
};

WriteAttempt Skipped(std::string why) {
  WriteAttempt a;
  a.skip = std::move(why);
  return a;
}

std::string Field(const std::string& s) {
  return std::to_string(s.size()) + ":" + s;
}

std::string Serialize(const WriteAttempt& a) {
  std::string out = Field(a.skip) + Field(a.error) + Field(std::to_string(a.errnum)) +
                    Field(a.before) + Field(a.after);
  for (const auto& n : a.names) out += Field(n);
  return out;
}

WriteAttempt Deserialize(const std::string& data) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t colon = data.find(':', pos);
    const size_t len = std::stoul(data.substr(pos, colon - pos));
    fields.push_back(data.substr(colon + 1, len));
    pos = colon + 1 + len;
  }
  WriteAttempt a;
  if (fields.size() < 5) {
    a.skip = "child reported nothing";
    return a;
  }
  a.skip = fields[0];
  a.error = fields[1];
  a.errnum = std::stoi(fields[2]);
  a.before = fields[3];
  a.after = fields[4];
  a.names.assign(fields.begin() + 5, fields.end());
  return a;
}

// Runs `body` in a forked child and returns its report.
WriteAttempt InChild(const std::function<WriteAttempt()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return Skipped("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    try {
      report = Serialize(body());
    } catch (const std::exception& e) {
      WriteAttempt failed;
      failed.error = std::string("unexpected error in child: ") + e.what();
      report = Serialize(failed);
    }
    const char* p = report.data();
    size_t left = report.size();
    while (left > 0) {
      const ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    // A signal that ends the program during a save is a failure, not a skip.
    WriteAttempt killed;
    killed.error = "child ended by signal " + std::to_string(WTERMSIG(status));
    return killed;
  }
  if (!WIFEXITED(status)) return Skipped("child died");
  return Deserialize(data);
}

// A settings file bigger than any of the limits below.
void FillLarge(TUnicodeIniFile& ini) {
  for (int i = 0; i < 2000; ++i) {
    ini.WriteString("Big", "Key" + std::to_string(i), std::string(40, 'v'));
  }
}

std::string WriteOld(const std::string& path) {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
  ini.WriteString("Task00", "TaskName", "old task");
  ini.UpdateFile();
  return ReadFile(path);
}

WriteAttempt TryLargeWrite(const std::string& folder, const std::string& path) {
  WriteAttempt a;
  a.before = ReadFile(path);
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
  FillLarge(ini);
  try {
    ini.UpdateFile();
  } catch (const TIniWriteError& e) {
    a.error = e.what();
    a.errnum = e.Errno();
  }
  a.after = ReadFile(path);
  a.names = ListDir(folder);
  return a;
}

bool PrivateMounts(WriteAttempt& a) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    a.skip = std::string("no private mount namespace: ") + std::strerror(errno);
    return false;
  }
  return true;
}

struct FailureCase {
  const char* name;
  int expectedErrno;
  std::vector<std::string> namesAfter;
  std::function<WriteAttempt(const std::string& folder, const std::string& path)> run;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class FailedWrite : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedWrite, RaisesAndKeepsTheOldFileByteForByte) {
  const FailureCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string folder = dir.MakeDir("settings");
  const std::string path = folder + "/Tessary.ini";
  const WriteAttempt a = InChild([&] { return c.run(folder, path); });
  ::chmod(folder.c_str(), 0755);
  if (!a.skip.empty()) GTEST_SKIP() << a.skip;
  EXPECT_EQ(a.error, "Error writing to \"" + path + "\"");
  EXPECT_EQ(a.errnum, c.expectedErrno) << std::strerror(a.errnum);
  ASSERT_FALSE(a.before.empty());
  EXPECT_EQ(a.after, a.before);
  EXPECT_EQ(a.names, c.namesAfter);  // no temporary file left behind
}

const FailureCase kFailureCases[] = {
    {"ReadOnlyMount",
     EROFS,
     {"Tessary.ini"},
     [](const std::string& folder, const std::string& path) {
       WriteAttempt a;
       WriteOld(path);
       if (!PrivateMounts(a)) return a;
       if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
               0) {
         a.skip = std::string("read-only bind mount failed: ") + std::strerror(errno);
         return a;
       }
       return TryLargeWrite(folder, path);
     }},
    {"FolderWithoutWritePermission",
     EACCES,
     {"Tessary.ini"},
     [](const std::string& folder, const std::string& path) {
       WriteOld(path);
       ::chmod(path.c_str(), 0644);
       ::chmod(folder.c_str(), 0555);
       // Root ignores folder permissions: continue as an unprivileged user.
       if (::geteuid() == 0 &&
           (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
         WriteAttempt a;
         a.skip = std::string("cannot drop privileges: ") + std::strerror(errno);
         return a;
       }
       return TryLargeWrite(folder, path);
     }},
    {"ReadOnlyFile",
     EACCES,
     {"Tessary.ini"},
     [](const std::string& folder, const std::string& path) {
       // The folder would allow a replacement; the file's own mode forbids
       // writing it, and that must be honoured.
       WriteOld(path);
       ::chmod(folder.c_str(), 0777);
       ::chmod(path.c_str(), 0444);
       if (::geteuid() == 0 &&
           (::chown(path.c_str(), 65534, 65534) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
         WriteAttempt a;
         a.skip = std::string("cannot drop privileges: ") + std::strerror(errno);
         return a;
       }
       return TryLargeWrite(folder, path);
     }},
    {"FullFileSystem",
     ENOSPC,
     {"Tessary.ini", "filler"},
     [](const std::string& folder, const std::string& path) {
       WriteAttempt a;
       if (!PrivateMounts(a)) return a;
       if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
         a.skip = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
         return a;
       }
       WriteOld(path);
       // Fill the file system, then free a little so that the new file is
       // partly written before the space runs out.
       const std::string filler = folder + "/filler";
       const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
       const std::string block(4096, 'f');
       off_t size = 0;
       ssize_t n;
       while ((n = ::write(fd, block.data(), block.size())) > 0) size += n;
       if (::ftruncate(fd, size > 8192 ? size - 8192 : 0) != 0) a.skip = "cannot shrink filler";
       ::close(fd);
       if (!a.skip.empty()) return a;
       return TryLargeWrite(folder, path);
     }},
    {"FileSizeLimit",
     EFBIG,
     {"Tessary.ini"},
     [](const std::string& folder, const std::string& path) {
       WriteOld(path);
       // The signal as a program starts with it: it would end the program.
       ::signal(SIGXFSZ, SIG_DFL);
       const rlimit limit{16384, 16384};
       ::setrlimit(RLIMIT_FSIZE, &limit);
       return TryLargeWrite(folder, path);
     }},
};

INSTANTIATE_TEST_SUITE_P(UnicodeIniFile, FailedWrite, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessary
