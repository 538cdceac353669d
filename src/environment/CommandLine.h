#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessary {

// The most connections "parallel" may ask for: the most a task uploads
// through (the settings layer above checks that the two agree).
inline constexpr std::int32_t kMaxParallel = 8;

// What Brantide's command line asks for.
struct TCommandLine {
  // Task names in command-line order; in file mode the first is the task and
  // the others are the files to upload with it.
  std::vector<std::string> Names;
  std::string IniName;  // value of the last "ini" option; empty for the default file
  bool WriteLog = false;
  bool FileMode = false;
  bool DryRun = false;  // decide and show, change nothing on the server
  // Where the JSON summary goes: a file name, "-" for standard output, empty
  // for none.
  std::string SummaryFile;
  // Connections every task of this start uploads through, in place of the
  // task's own; 0 when not given.
  std::int32_t Parallel = 0;
  // Why the command line cannot be used (a bad option value), one line;
  // empty when it can. The other fields hold what was read anyway.
  std::string Error;
  bool ShowHelp = false;     // "--help": the usage text and nothing else
  bool ShowVersion = false;  // "--version": the banner and nothing else
};

// True when the argument is an option: it begins with "/", "-" or "--" and
// the option word (up to the first ":") holds no "/". Otherwise the argument
// is a name, which lets absolute paths be given as files.
bool IsOptionArgument(const std::string& arg);

// Reads all arguments (without the program name). Options are matched by
// abbreviation in the order "ini", "summary" and "parallel" (only with a ":",
// "parallel" also with "="), "log", "file", "dry-run", "summary",
// "parallel"; unknown options are ignored. "summary" and "parallel" without
// a ":" take the next argument as their value ("--summary -"). A "parallel"
// value that is not a whole number from 1 to kMaxParallel sets Error. A
// name holding "|" counts as several names; empty names are skipped. A lone
// "--" makes every later argument a name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Full name of the settings file: "Tessary.ini" in the configuration folder
// when iniName is empty; else iniName, below the configuration folder unless
// it is an absolute path, with ".ini" added when it holds no ".".
std::string SettingsFileName(const std::string& iniName, const std::string& configFolder);

}  // namespace tessary
