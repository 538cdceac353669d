/*
 * Checks how copy tasks are stored in the INI settings file, from one task section up to the whole
 * task list. Most tests parse text held in memory, load a task and look at its fields; others go
 * through a real file where encoding, key order or access rights matter. Writing is tested by
 * reading the result back, and loading also by tables of odd or damaged input with the value each
 * must give. The last tests cover what is asked before a settings file is replaced: whether it
 * could be read as tasks, whether it exposes a password, and which name beside it is free.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/TaskFile.h"
#include "settings/TaskSection.h"
#include "settings/TextEncoding.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

// Gives an INI object filled from a string. The path is not meant to exist, so the content comes
// from SetText alone, and nothing here writes it back to disk.
TUnicodeIniFile Parse(std::string_view text) {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead("/nonexistent/for-tests.ini");
  ini.SetText(text);
  return ini;
}

// Builds a task in two steps: the name goes in through the constructor, then ReadTaskSection fills
// the rest. The INI object is not const because reading can change it: an old CheckTimeStamp key
// is gone afterwards.
TCopySettings Load(TUnicodeIniFile& ini, std::string_view section) {
  TCopySettings task(ini.ReadString(section, "TaskName", ""));
  ReadTaskSection(ini, section, task);
  return task;
}

// Two digits are a minimum, not a fixed width: 7 is padded to "07", while 100 takes three digits
// and is not cut.
TEST(TaskSection, SectionNamesHaveAtLeastTwoDigits) {
  EXPECT_EQ(TaskSectionName(0), "Task00");
  EXPECT_EQ(TaskSectionName(7), "Task07");
  EXPECT_EQ(TaskSectionName(99), "Task99");
  EXPECT_EQ(TaskSectionName(100), "Task100");
}

// A settings file as another program writes it: UTF-16LE with CR LF, keys
// in any case, blanks around "=", "\" in file entries.
TEST(TaskSection, LoadsAFileWrittenElsewhere) {
  test::TempDir dir;
  // The password contains a character outside ASCII, but its stored form must be plain ASCII, or
  // the hand encoding below would stop at its check.
  const std::string password = EncodeStoredPassword("s3cr\xC3\xA9t");
  const std::string proxyPassword = EncodeStoredPassword("pp");
  const std::string text =
      "[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"
      "[Config]\r\nTaskCount=1\r\nLastTask=0\r\n\r\n"
      "[task00]\r\n"
      "taskname = Web site \xE2\x82\xAC\r\n"
      "SOURCEDIR = /home/u/site/\r\n"
      "; a comment line\r\n"
      "prefix = www\r\n"
      "Exclude = *.tmp, *.bak\r\n"
      "fileCount = 3\r\n"
      "File000 = index.html\r\n"
      "file001 =\r\n"
      "FILE002 = img\\*.png\r\n"
      "HOST = ftp.example.test\r\n"
      "port = 2100\r\n"
      "UserName = web\r\n"
      "password = " +
      password +
      "\r\n"
      "Directory = /htdocs/site\r\n"
      "UseFtps = 2\r\n"
      "passive = 1\r\n"
      "usehost = 1\r\n"
      "forceutf8 = 1\r\n"
      "ChangeNames = 2\r\n"
      "ProxyServer = proxy.test\r\n"
      "ProxyPort = 0x1F90\r\n"
      "ProxyUsername = pu\r\n"
      "ProxyPassword = " +
      proxyPassword +
      "\r\n"
      "ProxyType = 3\r\n"
      "Overwrite = 2\r\n"
      "Rename = 1\r\n"
      "DestFile = sub\\renamed.html\r\n\r\n";
  // Encoded by hand, independent of the program's own encoder: each ASCII
  // character becomes two bytes, the euro sign its code unit 0x20AC.
  std::string bytes = "\xFF\xFE";
  // The euro sign is three bytes in UTF-8 but one code unit here, written low byte first as AC 20.
  // Adding 2 to the index, together with the loop's own step, passes all three bytes.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x82\xAC") == 0) {
      bytes += "\xAC\x20";
      i += 2;
    } else {
      // Adding a zero byte is a correct encoding for ASCII only. Any other character added to the
      // text above stops the test here instead of producing a wrong file.
      ASSERT_LT(static_cast<unsigned char>(text[i]), 0x80u);
      bytes += text[i];
      bytes += '\0';
    }
  }
  const std::string path = dir.Write("Tessary.ini", bytes);

  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(path);
  EXPECT_EQ(ini.ReadInteger("Config", "TaskCount", 0), 1);
  // Asks for "Task00" while the file says "[task00]", so section names have to match without
  // regard to case, as the keys do.
  const TCopySettings task = Load(ini, TaskSectionName(0));
  EXPECT_EQ(task.TaskName, "Web site \xE2\x82\xAC");
  EXPECT_EQ(task.Source, "/home/u/site/");
  EXPECT_EQ(task.Prefix, "www");
  EXPECT_EQ(task.Exclude, "*.tmp, *.bak");
  // FileCount is 3 but only two entries arrive: the empty "file001" is dropped and the entry after
  // it is still read. The backslash stays as it was written.
  EXPECT_EQ(task.SFiles, (std::vector<std::string>{"index.html", "img\\*.png"}));
  EXPECT_EQ(task.FtpPar.Host, "ftp.example.test");
  EXPECT_EQ(task.FtpPar.Port, 2100);
  EXPECT_EQ(task.FtpPar.Username, "web");
  EXPECT_EQ(task.FtpPar.Password, "s3cr\xC3\xA9t");
  EXPECT_EQ(task.FtpPar.Directory, "/htdocs/site");
  EXPECT_EQ(task.FtpPar.SecureMode, 2);
  EXPECT_TRUE(task.FtpPar.Passive);
  EXPECT_TRUE(task.FtpPar.UseHost);
  EXPECT_TRUE(task.FtpPar.ForceUtf8);
  EXPECT_EQ(task.FtpPar.CaseMode, tcUpper);
  EXPECT_EQ(task.FtpPar.Proxy.Server, "proxy.test");
  // Numbers may be hexadecimal: 0x1F90 is 4096 + 3840 + 144 = 8080.
  EXPECT_EQ(task.FtpPar.Proxy.Port, 8080);
  EXPECT_EQ(task.FtpPar.Proxy.Username, "pu");
  EXPECT_EQ(task.FtpPar.Proxy.Password, "pp");
  EXPECT_EQ(task.FtpPar.Proxy.Mode, fpcmOpen);
  EXPECT_EQ(task.OvWrMode, 2);
  EXPECT_TRUE(task.Rename);
  EXPECT_EQ(task.NewName, "sub\\renamed.html");
}

TEST(TaskSection, WriteThenReadGivesTheSameTaskThroughARealFile) {
  test::TempDir dir;
  const std::string path = dir.Path("Tessary.ini");

  // Most fields get a value other than the one a missing key would give, so a field that is not
  // written or not read shows up as a difference later.
  TCopySettings first("First");
  first.Source = "/data/";
  first.Prefix = "p";
  first.Exclude = "*.o";
  first.SFiles = {"a.txt", "sub/b.txt", "a.txt", "dir\\*.c"};  // duplicates allowed
  first.OvWrMode = 0;
  first.Rename = true;
  first.NewName = "x/y.txt";
  // A reference, not a copy: the settings below go into "first" itself, and the checks at the end
  // compare against the same object.
  TFtpParams& f = first.FtpPar;
  f.Host = "127.0.0.1";
  f.Port = 2121;
  f.Username = "user";
  f.Password = std::string(63, 'p');
  f.Directory = "up/load";
  f.SecureMode = 3;
  f.Passive = false;
  f.UseHost = true;
  f.ForceUtf8 = true;
  f.CaseMode = tcLower;
  // The values go by position: server, user name, password, port, then mode.
  f.Proxy = {"proxy", "pu", "proxy pass", 3128, fpcmUserHostFireWallID};
  f.CertVerify = 2;
  f.Fingerprint = "AB:CD:EF";
  f.UseTimeOffset = true;
  f.TimeOffset = -270;  // a zone west of UTC, not in whole hours
  f.Connections = 4;
  // Not stored: these keep their defaults after loading.
  f.WriteLog = true;
  f.Caption = "caption";

  // The second task keeps its defaults, apart from a name with a character that takes four bytes
  // in UTF-8 and a surrogate pair in UTF-16.
  TCopySettings second("Second \xF0\x9F\x98\x80");
  second.FtpPar.Password = "";

  {
    // The writer lives in a block of its own, so it is finished and destroyed before the file is
    // opened again for reading. UpdateFile is what puts the collected values on disk.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
    ini.WriteInteger("Config", "TaskCount", 2);
    WriteTaskSection(ini, TaskSectionName(0), first);
    WriteTaskSection(ini, TaskSectionName(1), second);
    ini.UpdateFile();
  }
  EXPECT_EQ(first.TaskName, "First");  // the task is not changed by writing

  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(path);
  // Pins the names and the order of the keys as well as their presence. Four files give FileCount
  // and File000 to File003; the log setting and the caption have no key.
  EXPECT_EQ(
      ini.ReadSection("Task00"),
      (std::vector<std::string>{
          "TaskName",    "SourceDir",   "Prefix",    "Exclude",       "FileCount",     "File000",
          "File001",     "File002",     "File003",   "Host",          "Port",          "Username",
          "Password",    "Directory",   "UseFTPS",   "Passive",       "UseHost",       "ForceUtf8",
          "ChangeNames", "ProxyServer", "ProxyPort", "ProxyUsername", "ProxyPassword", "ProxyType",
          "Overwrite",   "Rename",      "DestFile",  "CertVerify",    "Fingerprint",   "UseTimeOffset",
          "TimeOffset",  "Connections"}));
  // The password is 63 times the letter p, so finding "ppp" in the stored value would mean that it
  // was written as it is.
  const std::string stored = ini.ReadString("Task00", "Password", "");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("ppp"), std::string::npos);               // never in clear
  EXPECT_EQ(ini.ReadString("Task01", "Password", "<none>"), "");  // no password: empty value
  EXPECT_EQ(ini.ReadString("Task01", "ProxyPassword", "<none>"), "");

  const TCopySettings a = Load(ini, "Task00");
  EXPECT_EQ(a.TaskName, "First");
  EXPECT_EQ(a.Source, first.Source);
  EXPECT_EQ(a.Prefix, first.Prefix);
  EXPECT_EQ(a.Exclude, first.Exclude);
  EXPECT_EQ(a.SFiles, first.SFiles);
  // 0 is not the default, since a task without the key gets 1, so this value must have come from
  // the file.
  EXPECT_EQ(a.OvWrMode, 0);
  EXPECT_TRUE(a.Rename);
  EXPECT_EQ(a.NewName, first.NewName);
  const TFtpParams& g = a.FtpPar;
  EXPECT_EQ(g.Host, f.Host);
  EXPECT_EQ(g.Port, 2121);
  EXPECT_EQ(g.Username, f.Username);
  EXPECT_EQ(g.Password, f.Password);
  EXPECT_EQ(g.Directory, f.Directory);
  EXPECT_EQ(g.SecureMode, 3);
  EXPECT_FALSE(g.Passive);
  EXPECT_TRUE(g.UseHost);
  EXPECT_TRUE(g.ForceUtf8);
  EXPECT_EQ(g.CaseMode, tcLower);
  EXPECT_EQ(g.Proxy.Server, "proxy");
  EXPECT_EQ(g.Proxy.Username, "pu");
  EXPECT_EQ(g.Proxy.Password, "proxy pass");
  EXPECT_EQ(g.Proxy.Port, 3128);
  EXPECT_EQ(g.Proxy.Mode, fpcmUserHostFireWallID);
  EXPECT_EQ(g.CertVerify, 2);
  EXPECT_EQ(g.Fingerprint, "AB:CD:EF");
  EXPECT_EQ(Load(ini, "Task01").FtpPar.CertVerify, 0);
  EXPECT_EQ(Load(ini, "Task01").FtpPar.Fingerprint, "");
  // Both were set before writing, so finding the defaults again shows that neither was stored.
  EXPECT_FALSE(g.WriteLog);
  EXPECT_EQ(g.Caption, "");
  EXPECT_TRUE(g.UseTimeOffset);
  EXPECT_EQ(g.TimeOffset, -270);
  EXPECT_EQ(g.Connections, 4);

  const TCopySettings b = Load(ini, "Task01");
  EXPECT_EQ(b.TaskName, second.TaskName);
  EXPECT_EQ(b.FtpPar.Password, "");
  // A new task is passive, but a section without the key loads as active. The value therefore has
  // to be written even when it is the default, or this task would come back changed.
  EXPECT_TRUE(b.FtpPar.Passive);
  EXPECT_EQ(b.OvWrMode, 1);
  EXPECT_FALSE(b.FtpPar.UseTimeOffset);
  EXPECT_EQ(b.FtpPar.TimeOffset, 0);
  EXPECT_EQ(b.FtpPar.Connections, 1);
}

// Every count a run can use is written and read back as it was.
TEST(TaskSection, ConnectionsSurviveStorage) {
  for (const std::int32_t connections : {1, 4, kMaxConnections}) {
    TCopySettings task("t");
    task.FtpPar.Connections = connections;
    // The section goes through the INI text and a second object, so the check does not merely read
    // back a value still held by the first one.
    TUnicodeIniFile ini = Parse("");
    WriteTaskSection(ini, "Task00", task);
    TUnicodeIniFile reread = Parse(ini.ToText());
    EXPECT_EQ(Load(reread, "Task00").FtpPar.Connections, connections) << ini.ToText();
  }
}

// The lengths lie closely around 64 and also go well beyond it. The characters run from "!" to
// "z", 90 in all, and then start again, so bytes lost or swapped inside a long password are
// noticed.
TEST(TaskSection, PasswordsOfAnyLengthSurviveStorage) {
  for (size_t length : {1u, 63u, 64u, 65u, 100u, 300u}) {
    std::string password;
    for (size_t i = 0; i < length; ++i) password.push_back(static_cast<char>('!' + i % 90));
    const std::string stored = EncodeStoredPassword(password);
    EXPECT_EQ(DecodeStoredPassword(stored), password) << length;
  }
  EXPECT_EQ(EncodeStoredPassword(""), "");
  EXPECT_EQ(DecodeStoredPassword(""), "");
  // Text that is not in the stored form decodes to an empty password; it is not passed on as if it
  // were the password.
  EXPECT_EQ(DecodeStoredPassword("typed in clear"), "");
}

// Each case: the task section's lines and what loading must give.
struct LoadCase {
  // Becomes part of the test's name, so it must be unique within the table and made of letters,
  // digits and underscores only.
  const char* what;
  // Placed directly after the section heading and a TaskName line, so it holds keys of that one
  // section, each ending with a line feed.
  const char* lines;
  std::function<void(const TCopySettings&)> check;
};

// Shows the case's name where GoogleTest prints the parameter. LoadCase lives in the unnamed
// namespace, so this function has to be there as well to be found.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.what;
}

// Carries only the parameter; each case is loaded from fresh text and shares nothing with the
// others.
class LoadEdgeCase : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadEdgeCase, Loads) {
  const LoadCase& c = GetParam();
  TUnicodeIniFile ini = Parse(std::string("[Task00]\nTaskName=t\n") + c.lines);
  c.check(Load(ini, "Task00"));
}

// The rule behind the table is that damaged values fall back or are limited and never stop the
// loading. For example, Connections=4294967297 is 2^32 + 1: cut to 32 bits it would be 1, but it
// has to give the maximum.
const LoadCase kLoadCases[] = {
    {"PassiveMissingMeansActive", "Host=h\n",
     [](const TCopySettings& t) { EXPECT_FALSE(t.FtpPar.Passive); }},
    {"EmptyFileEntryIsSkipped", "FileCount=3\nFile000=a\nFile001=\nFile002=c\n",
     [](const TCopySettings& t) {
       // The result is shorter than FileCount: the gap closes and no empty entry is kept, so a
       // position in SFiles is not the index in the key.
       EXPECT_EQ(t.SFiles, (std::vector<std::string>{"a", "c"}));
     }},
    {"FileCountBeyondTheEntries", "FileCount=5\nFile000=a\nFile004=e\nFile005=f\n",
     [](const TCopySettings& t) {
       // A count of 5 admits the indexes 0 to 4. File004 is therefore read across the missing
       // ones, and File005 is left out although it exists.
       EXPECT_EQ(t.SFiles, (std::vector<std::string>{"a", "e"}));
     }},
    {"NegativeOrInvalidFileCount", "FileCount=-2\nFile000=a\n",
     [](const TCopySettings& t) { EXPECT_TRUE(t.SFiles.empty()); }},
    // A damaged count near the integer limit must not make loading walk
    // through every index below it; entries are still taken in index order,
    // by their exact key only ("File7" and "File0001" are not entries).
    {"HugeFileCountReadsTheEntriesThatExist",
     "FileCount=2147483647\nFile1000=d\nfile002=b\nFile7=x\nFile0001=y\nFile000=a\n"
     "File002=dup\nFile2147483646=last\nFile2147483647=beyond\nFile-01=neg\n",
     [](const TCopySettings& t) {
       // The highest index admitted is 2147483646, one below the count. File1000 stands first in
       // the text but comes after 000 and 002, and of the two keys for index 2 the first one wins.
       EXPECT_EQ(t.SFiles, (std::vector<std::string>{"a", "b", "d", "last"}));
     }},
    {"BlanksAndCaseAroundPort", " port = 2100 \n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Port, 2100); }},
    {"HexadecimalPort", "Port=0x15\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Port, 21); }},
    {"InvalidPortGivesDefault", "Port=ftp\nOverwrite=x\n",
     [](const TCopySettings& t) {
       // Text where a number belongs gives the same values as a missing key: port 21 and overwrite
       // mode 1.
       EXPECT_EQ(t.FtpPar.Port, 21);
       EXPECT_EQ(t.OvWrMode, 1);
     }},
    {"ProxyIgnoredWithoutHost",
     "Username=u\nProxyServer=p\nProxyPort=1\nProxyUsername=pu\nProxyType=2\n",
     [](const TCopySettings& t) {
       // Without a host none of the proxy keys is taken over: even the valid ProxyPort=1 gives way
       // to the default 2121.
       EXPECT_EQ(t.FtpPar.Proxy.Server, "");
       EXPECT_EQ(t.FtpPar.Proxy.Port, 2121);
       EXPECT_EQ(t.FtpPar.Proxy.Username, "");
       EXPECT_EQ(t.FtpPar.Proxy.Mode, fpcmNone);
     }},
    {"ProxyIgnoredWithoutUsername", "Host=h\nProxyServer=p\nProxyType=2\n",
     [](const TCopySettings& t) {
       // A host alone is not enough either; the user name has to be there too before the proxy
       // keys count.
       EXPECT_EQ(t.FtpPar.Proxy.Server, "");
       EXPECT_EQ(t.FtpPar.Proxy.Mode, fpcmNone);
     }},
    {"ProxyReadWithHostAndUsername", "Host=h\nUsername=u\nProxyServer=p\nProxyType=2\n",
     [](const TCopySettings& t) {
       // With host and user name present the proxy is read. ProxyPort is missing here, so the port
       // is the default, and type 2 is fpcmSite.
       EXPECT_EQ(t.FtpPar.Proxy.Server, "p");
       EXPECT_EQ(t.FtpPar.Proxy.Port, 2121);
       EXPECT_EQ(t.FtpPar.Proxy.Mode, fpcmSite);
     }},
    {"UnknownEnumerationOrdinals", "Host=h\nUsername=u\nProxyType=9\nChangeNames=3\n",
     [](const TCopySettings& t) {
       // Numbers outside the known values become "none" instead of being cast to the enumeration.
       // The 3 for ChangeNames is just past 2, which means upper case.
       EXPECT_EQ(t.FtpPar.Proxy.Mode, fpcmNone);
       EXPECT_EQ(t.FtpPar.CaseMode, tcNone);
     }},
    {"ClearPasswordReadsEmpty", "Password=hunter2\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Password, ""); }},
    {"CheckTimeStampOff", "CheckTimeStamp=0\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.OvWrMode, 0); }},
    {"CheckTimeStampWinsOverOverwrite", "CheckTimeStamp=1\nOverwrite=2\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.OvWrMode, 1); }},
    {"CheckTimeStampInvalidMeansOn", "CheckTimeStamp=yes\nOverwrite=0\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.OvWrMode, 1); }},
    {"OverwriteWithoutCheckTimeStamp", "Overwrite=2\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.OvWrMode, 2); }},
    {"ConnectionsMissingMeansOne", "Host=h\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Connections, 1); }},
    {"ConnectionsInHexadecimal", "Connections=0x3\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Connections, 3); }},
    {"ConnectionsZeroMeansOne", "Connections=0\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Connections, 1); }},
    {"ConnectionsNegativeMeansOne", "Connections=-3\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Connections, 1); }},
    {"ConnectionsAboveTheMostMeansTheMost", "Connections=99\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Connections, kMaxConnections); }},
    // Beyond 32 bits the number must not wrap into a small or negative one.
    {"ConnectionsBeyondInt32MeansTheMost", "Connections=4294967297\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Connections, kMaxConnections); }},
    {"ConnectionsTextMeansOne", "Connections=abc\nHost=h\n",
     [](const TCopySettings& t) {
       EXPECT_EQ(t.FtpPar.Connections, 1);
       EXPECT_EQ(t.FtpPar.Host, "h");  // the rest of the task is still read
     }},
    {"ConnectionsEmptyMeansOne", "Connections=\n",
     [](const TCopySettings& t) { EXPECT_EQ(t.FtpPar.Connections, 1); }},
    {"EmptySection", "",
     [](const TCopySettings& t) {
       // The section holds only the task's name here, so these are the values for missing keys.
       EXPECT_EQ(t.OvWrMode, 1);
       EXPECT_EQ(t.FtpPar.Port, 21);
       EXPECT_FALSE(t.Rename);
       EXPECT_EQ(t.NewName, "");
     }},
};

// Names each test after its case instead of its index, so one of them can be selected by name and
// table entries can be moved freely.
INSTANTIATE_TEST_SUITE_P(TaskSection, LoadEdgeCase, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(TaskSection, OldCheckTimeStampKeyIsReplacedAtTheNextWrite) {
  TUnicodeIniFile ini = Parse("[Task00]\nTaskName=old\nCheckTimeStamp=0\nHost=h\n");
  TCopySettings task = Load(ini, "Task00");
  // Loading already takes the old key out of the INI object; its value 0 lives on in the task as
  // OvWrMode.
  EXPECT_FALSE(ini.ValueExists("Task00", "CheckTimeStamp"));
  WriteTaskSection(ini, "Task00", task);
  EXPECT_EQ(ini.ReadString("Task00", "Overwrite", ""), "0");
  // Searches the whole text, so the old key may not remain in any spelling position or section. If
  // it did, it would win over Overwrite at the next load.
  EXPECT_EQ(ini.ToText().find("CheckTimeStamp"), std::string::npos);
}

TEST(TaskSection, ReadingAppendsToExistingEntries) {
  TUnicodeIniFile ini = Parse("[Task00]\nFileCount=1\nFile000=new\n");
  TCopySettings task("t");
  // The entries read are added behind those already there, so a caller who reads a section twice
  // into one task gets its files twice. Load avoids this by starting with a new task.
  task.SFiles = {"kept"};
  ReadTaskSection(ini, "Task00", task);
  EXPECT_EQ(task.TaskName, "t");
  EXPECT_EQ(task.SFiles, (std::vector<std::string>{"kept", "new"}));
}

// The task list of a settings file as both programs read and write it.

std::vector<std::string> Names(const TTaskVector& tasks) {
  std::vector<std::string> names;
  for (const auto& task : tasks) names.push_back(task->TaskName);
  return names;
}

// What reading keeps of each file: sections in index order whatever their
// place in the file, only canonical section names below TaskCount, no task
// without a name; a name that comes twice stays twice (the window keeps
// both; the console keeps the first).
TEST(TaskFile, ReadsTheTaskSectionsInIndexOrder) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> names;
  };
  // In the first case the nameless Task02 is dropped, so "A" from Task03 becomes the third task: a
  // place in the list is not a section number. In the second, a count of 101 admits Task100 but
  // not Task101, and Task7 and Task007 are not accepted for Task07.
  const Case cases[] = {
      {"index order, nameless skipped, same name kept",
       "[Config]\nTaskCount=4\n[Task01]\nTaskName=b\n[Task00]\nTaskName=a\n[Task02]\n"
       "SourceDir=/x/\n[Task03]\nTaskName=A\n",
       {"a", "b", "A"}},
      {"only below TaskCount and canonical names",
       "[Config]\nTaskCount=101\n[Task7]\nTaskName=NoPadding\n[Task007]\nTaskName=Padded\n"
       "[task07]\nTaskName=Seven\n[Task100]\nTaskName=Hundred\n[Task101]\nTaskName=Beyond\n",
       {"Seven", "Hundred"}},
      // A damaged count must not make a program walk every index below it.
      {"damaged count reads the sections that exist",
       "[Config]\nTaskCount=2000000000\n[Task00]\nTaskName=First\n[Task123456789]\nTaskName=Far\n",
       {"First", "Far"}},
      {"no count, no tasks", "[Task00]\nTaskName=Lost\n", {}},
      {"negative count", "[Config]\nTaskCount=-3\n[Task00]\nTaskName=Lost\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TUnicodeIniFile ini = Parse(c.text);
    EXPECT_EQ(Names(ReadTasks(ini)), c.names);
  }
}

// Written tasks are numbered by their place in the list, with the count and
// the selection, and read back the same.
TEST(TaskFile, WrittenTasksReadBackInTheirOrder) {
  TTaskVector tasks;
  for (const char* name : {"Zulu", "alpha", "Mike"}) {
    tasks.push_back(std::make_unique<TCopySettings>(name));
    tasks.back()->Source = std::string("/") + name + "/";
    tasks.back()->SFiles = {"*.txt"};
  }
  TUnicodeIniFile ini = Parse("");
  WriteTasks(ini, tasks, 2);
  // The default -9 is neither a count nor a selection written here, so a missing key cannot pass
  // for the expected value.
  EXPECT_EQ(ini.ReadInteger("Config", "TaskCount", -9), 3);
  EXPECT_EQ(ini.ReadInteger("Config", "LastTask", -9), 2);
  EXPECT_EQ(ini.ReadString("Task01", "TaskName", ""), "alpha");

  // Reading from the text form shows that the numbering alone restores the order. The names are
  // neither sorted nor changed in case.
  TUnicodeIniFile again = Parse(ini.ToText());
  const TTaskVector read = ReadTasks(again);
  EXPECT_EQ(Names(read), (std::vector<std::string>{"Zulu", "alpha", "Mike"}));
  // Has to stop the test if the size is wrong, because the lines below access the third task.
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[2]->Source, "/Mike/");
  EXPECT_EQ(read[2]->SFiles, (std::vector<std::string>{"*.txt"}));
}

// What the window must tell before it writes over a file: one it cannot
// read as tasks, and one that others may read while it holds a password.
TEST(TaskFile, CheckTellsUnreadableAndExposedFiles) {
  test::TempDir dir;
  const std::string task = "[Config]\r\nTaskCount=1\r\n[Task00]\r\nTaskName=Site\r\n";
  // Ends in its own line break and starts with "Password=", so putting "Proxy" before it in the
  // table turns it into a ProxyPassword line.
  const std::string stored = "Password=" + EncodeStoredPassword("Hunter2Secret") + "\r\n";
  std::string swapped = EncodeText(task, TTextEncoding::Utf16BE);  // BE text behind an LE mark
  // Replaces the two bytes of the mark and leaves the text as it is. The reader has to notice from
  // the content that the mark is wrong and still find the task.
  swapped[0] = '\xFF';
  swapped[1] = '\xFE';
  struct Case {
    const char* what;
    std::string bytes;
    // 0 stands for a file that is not created at all; otherwise these are the exact access rights
    // the file gets.
    mode_t mode;
    size_t tasks;
    bool unreadable;
    bool exposed;
  };
  // Having no tasks is not enough to be unreadable: a missing file, an empty one and one with
  // TaskCount=0 all pass. A count of 2 with no section does not. The strings with zero bytes need
  // their explicit lengths, 11 and 12, or they would end at the first zero.
  const Case cases[] = {
      {"missing file", "", 0, 0, false, false},
      {"utf-16le with mark", EncodeText(task, TTextEncoding::Utf16LE), 0600, 1, false, false},
      {"utf-16le without mark", Utf8ToUtf16(task, false), 0600, 1, false, false},
      {"utf-16be without mark", Utf8ToUtf16(task, true), 0600, 1, false, false},
      {"wrong mark", swapped, 0600, 1, false, false},
      {"says it has no task", "[Config]\nTaskCount=0\n[Source]\nHistory0=/x\n", 0644, 0, false,
       false},
      {"empty file", "", 0600, 0, false, false},
      {"tasks gone from the count", "[Config]\nTaskCount=2\n", 0600, 0, true, false},
      {"no settings at all", std::string("\x01\x02garbage\x00\xFF", 11), 0600, 0, true, false},
      {"utf-32", std::string("[\0\0\0a\0\0\0]\0\0\0", 12), 0600, 0, true, false},
      {"readable by others with a password", task + stored, 0644, 1, false, true},
      {"readable by the group with a proxy password", task + "Proxy" + stored, 0640, 1, false,
       true},
      {"readable by others without a password", task + "Password=\r\n", 0644, 1, false, false},
      {"private with a password", task + stored, 0600, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The title is also the file's name, so it must not contain a slash, and each case gets a file
    // of its own.
    const std::string path = dir.Path(std::string(c.what) + ".ini");
    if (c.mode != 0) {
      dir.Write(std::string(c.what) + ".ini", c.bytes);
      // Sets the rights explicitly, because the rights a new file gets depend on the umask of
      // whoever runs the tests.
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(path);
    const TTaskVector tasks = ReadTasks(ini);
    EXPECT_EQ(tasks.size(), c.tasks);
    if (c.tasks > 0) {
      EXPECT_EQ(tasks[0]->TaskName, "Site");
    }
    // The check works on the INI object and the list read from it, so ReadTasks has to come first.
    const TTaskFileCheck check = CheckTaskFile(ini, tasks);
    EXPECT_EQ(check.Unreadable, c.unreadable);
    // Read access for the group is enough to count as exposed, and a proxy password counts like
    // the main one. An empty Password key does not.
    EXPECT_EQ(check.ExposesPasswords, c.exposed);
  }
}

TEST(TaskFile, FreeNameLeavesEveryExistingFile) {
  test::TempDir dir;
  const std::string base = dir.Path("Tessary.ini");
  // The base file does not exist, yet its own name is not offered: the result always carries a
  // number, starting at 1.
  EXPECT_EQ(FreeSettingsFileName(base), dir.Path("Tessary-1.ini"));
  dir.Write("Tessary-1.ini", "x");
  ASSERT_EQ(::symlink("nowhere", dir.Path("Tessary-2.ini").c_str()), 0);  // a dangling link counts
  // The link to "nowhere" takes the name -2 although opening it would find no file, so the search
  // moves on to 3.
  EXPECT_EQ(FreeSettingsFileName(base), dir.Path("Tessary-3.ini"));
  EXPECT_EQ(FreeSettingsFileName(dir.Path("settings")), dir.Path("settings-1"));
  // Only a dot in the last part of the path begins an extension. The one in the folder name "a.b"
  // must not attract the number.
  EXPECT_EQ(FreeSettingsFileName(dir.Path("a.b/settings")), dir.Path("a.b/settings-1"));
}

}  // namespace
}  // namespace tessary
