/*
 * Runs ParseCommandLine and SettingsFileName against tables of argument lists and expected
 * results. The lists hold no program name, and each row is parsed by itself, so nothing carries
 * over from one row to the next. The first table covers names, the settings file, the log and file
 * mode; the next two cover the dry run with the summary file, and the number of connections with
 * its error text. Options such as /file match in capitals and by abbreviation, so several rows pin
 * down which option wins a shared or empty prefix.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "environment/CommandLine.h"

namespace tessary {
namespace {

// One row: the arguments, then the expected fields of the result. The title goes into
// SCOPED_TRACE, so that a failure in the loop names its row.
struct TParseCase {
  const char* title;
  std::vector<std::string> args;
  std::vector<std::string> names;
  std::string iniName;
  bool writeLog;
  bool fileMode;
};

// A leading slash is ambiguous, and the place of the next slash decides. "/home/u/a.txt" has a
// second slash and no colon before it, so it is a name; "/tmp" has none and is dropped as an
// unknown option; "/i:/a/b" has its second slash after the colon and stays the ini option with the
// value "/a/b".
const TParseCase kParseCases[] = {
    {"names keep their order and repeats",
     {"Daily", "daily", "Daily"},
     {"Daily", "daily", "Daily"},
     "",
     false,
     false},
    {"file mode by any abbreviation", {"/f", "T", "a.txt"}, {"T", "a.txt"}, "", false, true},
    {"file mode in capitals", {"T", "/FILE"}, {"T"}, "", false, true},
    {"file mode with dash signs", {"-fi", "T", "--file"}, {"T"}, "", false, true},
    {"log by abbreviation", {"/Lo", "T"}, {"T"}, "", true, false},
    {"a lone sign is the empty word and matches log first", {"/", "T"}, {"T"}, "", true, false},
    {"a lone dash is an option too", {"-", "T"}, {"T"}, "", true, false},
    {"ini by abbreviation, last one wins",
     {"/i:first", "/INI:second", "T"},
     {"T"},
     "second",
     false,
     false},
    {"ini value may be an absolute path",
     {"/ini:/etc/x.set", "T"},
     {"T"},
     "/etc/x.set",
     false,
     false},
    {"empty option word with a value names the settings file", {"/:x"}, {}, "x", false, false},
    {"ini without a colon is not ini: /i abbreviates nothing else",
     {"/i", "T"},
     {"T"},
     "",
     false,
     false},
    {"log or file with a value are ignored", {"/l:x", "/file:y", "T"}, {"T"}, "", false, false},
    {"unknown options are ignored", {"/force", "/x", "--verbose", "T"}, {"T"}, "", false, false},
    {"an absolute path is a name, but one level deep it is an option",
     {"/home/u/a.txt", "/tmp"},
     {"/home/u/a.txt"},
     "",
     false,
     false},
    {"a slash before the colon makes a path", {"/a/b:c"}, {"/a/b:c"}, "", false, false},
    {"a slash after the colon keeps the option", {"/i:/a/b"}, {}, "/a/b", false, false},
    {"a name with a bar is split", {"a|b", "c"}, {"a", "b", "c"}, "", false, false},
    {"empty names are skipped", {"", "a||b|", "|"}, {"a", "b"}, "", false, false},
    {"after -- everything is a name", {"/f", "--", "/l", "-x"}, {"/l", "-x"}, "", false, true},
};

TEST(CommandLineTest, ParsesArgumentTable) {
  for (const TParseCase& c : kParseCases) {
    SCOPED_TRACE(c.title);
    TCommandLine cmd = ParseCommandLine(c.args);
    EXPECT_EQ(cmd.Names, c.names);
    EXPECT_EQ(cmd.IniName, c.iniName);
    EXPECT_EQ(cmd.WriteLog, c.writeLog);
    EXPECT_EQ(cmd.FileMode, c.fileMode);
    // Holds for each row of the table. "--verbose" begins like "--version", and must still count
    // as an unknown word.
    EXPECT_FALSE(cmd.ShowHelp);
    EXPECT_FALSE(cmd.ShowVersion);
  }
}

// The dry run and the summary file, among the other options.
TEST(CommandLineTest, DryRunAndSummaryTable) {
  // Holds just the fields this table is about. The "/:x" row therefore shows that the summary
  // stays empty, while the settings file name it yields is checked in kParseCases.
  struct Case {
    const char* title;
    std::vector<std::string> args;
    std::vector<std::string> names;
    bool dryRun;
    std::string summary;
    bool writeLog;
  };
  // The summary takes its value after a colon or from the next argument, whatever that argument
  // looks like. In {"T", "--summary", "-", "--dry-run"} the "-" is used up as the file name and
  // reading goes on at "--dry-run". Without this rule the lone dash would switch the log on.
  const Case cases[] = {
      {"dry run in full", {"--dry-run", "T"}, {"T"}, true, "", false},
      {"dry run by abbreviation and in capitals", {"/D", "T"}, {"T"}, true, "", false},
      {"dry run with one dash", {"-dry", "T"}, {"T"}, true, "", false},
      {"a longer word is no dry run", {"/dry-runs", "T"}, {"T"}, false, "", false},
      {"summary with a colon", {"/summary:out.json", "T"}, {"T"}, false, "out.json", false},
      {"summary abbreviated with a colon", {"/s:/tmp/x.json", "T"}, {"T"}, false, "/tmp/x.json",
       false},
      {"summary takes the next argument", {"--summary", "r.json", "T"}, {"T"}, false, "r.json",
       false},
      {"a dash after summary is its value, not the log",
       {"T", "--summary", "-", "--dry-run"},
       {"T"},
       true,
       "-",
       false},
      {"a path after summary is its value, not a name", {"--su", "/tmp/s.json", "T"}, {"T"},
       false, "/tmp/s.json", false},
      {"summary as the last argument has no value", {"T", "--summary"}, {"T"}, false, "", false},
      {"the last summary wins", {"/s:a", "T", "/summary:b"}, {"T"}, false, "b", false},
      {"a colon lets the empty word name the settings file, not the summary",
       {"/:x", "T"},
       {"T"},
       false,
       "",
       false},
      {"a lone sign still means the log", {"/", "T"}, {"T"}, false, "", true},
      {"after -- they are names", {"--", "--dry-run", "--summary"}, {"--dry-run", "--summary"},
       false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const TCommandLine cmd = ParseCommandLine(c.args);
    EXPECT_EQ(cmd.Names, c.names);
    EXPECT_EQ(cmd.DryRun, c.dryRun);
    EXPECT_EQ(cmd.SummaryFile, c.summary);
    EXPECT_EQ(cmd.WriteLog, c.writeLog);
  }
}

// The connections of a run: every spelling of the option, abbreviations,
// and the values that make the command line unusable.
TEST(CommandLineTest, ParallelTable) {
  // The expected message is bad + value + range, with the value in quotes exactly as it was typed.
  // A missing or empty value gives two quotes side by side.
  const std::string bad = "Invalid value \"";
  const std::string range = "\" for /parallel: give the number of connections, 1 to 8";
  struct Case {
    const char* title;
    std::vector<std::string> args;
    std::vector<std::string> names;
    // Stays 0 when the option is absent or no value was accepted; accepted values run from 1 to 8.
    std::int32_t parallel;
    std::string error;
    // Has a default so that rows which give no summary can leave it out.
    std::string summary = {};
  };
  // A refused value leaves the count alone, and the first message is kept: "/p:0", "/p:4", "/p:x"
  // end with 4 connections and the message about "0". The value 4294967300 is 2^32 + 4, which
  // would pass as 4 if it were cut to 32 bits. "08" must read as decimal 8. In {"--parallel", "T"}
  // the name is used up as the value, so no names remain.
  const Case cases[] = {
      {"not given", {"T"}, {"T"}, 0, ""},
      {"with a colon", {"/parallel:4", "T"}, {"T"}, 4, ""},
      {"the least", {"T", "/parallel:1"}, {"T"}, 1, ""},
      {"the most", {"/parallel:8", "T"}, {"T"}, 8, ""},
      {"a leading zero", {"/parallel:08", "T"}, {"T"}, 8, ""},
      {"abbreviated and in capitals", {"/P:3", "T"}, {"T"}, 3, ""},
      {"with dashes and an equals sign", {"--parallel=5", "T"}, {"T"}, 5, ""},
      {"abbreviated with an equals sign", {"-par=2", "T"}, {"T"}, 2, ""},
      {"the next argument is the value", {"--parallel", "6", "T"}, {"T"}, 6, ""},
      {"the last one wins", {"/p:2", "T", "/p:7"}, {"T"}, 7, ""},
      {"zero", {"/parallel:0", "T"}, {"T"}, 0, bad + "0" + range},
      {"above the most", {"/parallel:9", "T"}, {"T"}, 0, bad + "9" + range},
      {"negative", {"--parallel=-1", "T"}, {"T"}, 0, bad + "-1" + range},
      {"a word", {"/parallel:x", "T"}, {"T"}, 0, bad + "x" + range},
      {"empty", {"/parallel:", "T"}, {"T"}, 0, bad + range},
      {"a number with a blank", {"/parallel: 4", "T"}, {"T"}, 0, bad + " 4" + range},
      {"far beyond the range", {"/parallel:4294967300", "T"}, {"T"}, 0,
       bad + "4294967300" + range},
      {"a task name taken as the value", {"--parallel", "T"}, {}, 0, bad + "T" + range},
      {"no value at the end", {"T", "--parallel"}, {"T"}, 0, bad + range},
      {"the first bad value is the one told", {"/p:0", "/p:4", "/p:x", "T"}, {"T"}, 4,
       bad + "0" + range},
      {"the rest is still read", {"/p:0", "T", "--summary", "s.json"}, {"T"}, 0,
       bad + "0" + range, "s.json"},
      {"an equals sign after a colon belongs to the value", {"/p:=4", "T"}, {"T"}, 0,
       bad + "=4" + range},
      {"an equals sign names no other option", {"--summary=s.json", "T"}, {"T"}, 0, ""},
      {"after -- it is a name", {"--", "/parallel:0"}, {"/parallel:0"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const TCommandLine cmd = ParseCommandLine(c.args);
    EXPECT_EQ(cmd.Names, c.names);
    EXPECT_EQ(cmd.Parallel, c.parallel);
    // Compared in the good rows too, where the text must be empty.
    EXPECT_EQ(cmd.Error, c.error);
    EXPECT_EQ(cmd.SummaryFile, c.summary);
  }
}

// Reading stops at whichever of the two words comes first, so later arguments have no effect: "/f"
// after "--help" does not turn file mode on, and "--help" after "--version" does not set ShowHelp.
TEST(CommandLineTest, HelpAndVersionEndTheReading) {
  TCommandLine help = ParseCommandLine({"Daily", "--help", "/f", "Other"});
  EXPECT_TRUE(help.ShowHelp);
  EXPECT_FALSE(help.ShowVersion);
  EXPECT_FALSE(help.FileMode);

  TCommandLine version = ParseCommandLine({"--version", "--help"});
  EXPECT_TRUE(version.ShowVersion);
  EXPECT_FALSE(version.ShowHelp);

  // Only the full words are these options; "/help" is an unknown option.
  TCommandLine plain = ParseCommandLine({"/help", "-version", "--hel"});
  EXPECT_FALSE(plain.ShowHelp);
  EXPECT_FALSE(plain.ShowVersion);
}

TEST(CommandLineTest, SettingsFileNameTable) {
  // An empty name stands for Tessary.ini, and a full path ignores the folder. ".ini" is added when
  // the given name has no dot at all, folder parts included: "sub/x" becomes "/cfg/sub/x.ini", but
  // "sub.dir/x" gets no extension.
  struct {
    std::string iniName, folder, expected;
  } cases[] = {
      {"", "/home/u/.config", "/home/u/.config/Tessary.ini"},
      {"", "/home/u/.config/", "/home/u/.config/Tessary.ini"},
      {"", "", "Tessary.ini"},
      {"Other", "/cfg", "/cfg/Other.ini"},
      {"my.set", "/cfg", "/cfg/my.set"},
      {"/etc/tasks", "/cfg", "/etc/tasks.ini"},
      {"/etc/my.set", "/cfg", "/etc/my.set"},
      {"sub.dir/x", "/cfg", "/cfg/sub.dir/x"},
      {"sub/x", "/cfg", "/cfg/sub/x.ini"},
      {"x", "", "x.ini"},
  };
  for (const auto& c : cases) {
    // These rows have no title, so the two inputs together identify the failing one.
    SCOPED_TRACE(c.iniName + " in " + c.folder);
    EXPECT_EQ(SettingsFileName(c.iniName, c.folder), c.expected);
  }
}

}  // namespace
}  // namespace tessary
