#pragma once

#include <string>
#include <vector>

namespace tessary {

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
  bool ShowHelp = false;     // "--help": the usage text and nothing else
  bool ShowVersion = false;  // "--version": the banner and nothing else
};

// True when the argument is an option: it begins with "/", "-" or "--" and
// the option word (up to the first ":") holds no "/". Otherwise the argument
// is a name, which lets absolute paths be given as files.
bool IsOptionArgument(const std::string& arg);

// Reads all arguments (without the program name). Options are matched by
// abbreviation in the order "ini" and "summary" (only with a ":"), "log",
// "file", "dry-run", "summary"; unknown options are ignored. "summary"
// without a ":" takes the next argument as its value ("--summary -"). A name holding "|" counts as several names; empty
// names are skipped. A lone "--" makes every later argument a name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Full name of the settings file: "Tessary.ini" in the configuration folder
// when iniName is empty; else iniName, below the configuration folder unless
// it is an absolute path, with ".ini" added when it holds no ".".
std::string SettingsFileName(const std::string& iniName, const std::string& configFolder);

}  // namespace tessary
