#pragma once

#include <string>
#include <vector>

namespace tessary {

// What Tessary's own command line asks of the main window. The start-up
// options (language, configuration file, portable) are read elsewhere and
// pass through here unnoticed.
struct TMainCommandLine {
  std::string TaskName;  // task to select; empty for the one selected last time
  // Extra files of an unattended run, in command-line order. Kept as a list
  // (not joined with ","), so that file names holding a comma survive.
  std::vector<std::string> FileList;
  std::string AltIni;      // settings file named with /ini:, as written
  bool Force = false;      // /force: run the selected task unattended
  bool WaitPrompt = true;  // cleared by /continue
};

// True when the argument is an option: it begins with "/", "-" or "--" and
// the text up to its first ":" holds no further "/". Otherwise it is a name,
// so that absolute paths can be given as extra files.
bool IsMainOption(const std::string& arg);

// Reads the arguments (without the program name). Options may be
// abbreviated (/f, /c, /i:x), are matched without regard to case, and each
// argument is tested against all three, so a lone "/" means force and
// continue. An empty argument before the task name is skipped; a lone "--"
// makes every later argument a name.
TMainCommandLine ParseMainCommandLine(const std::vector<std::string>& args);

// The settings file: appPath + prgName + ".ini" unless altIni names one; an
// absolute altIni is used as it stands, a relative one lies in appPath (the
// configuration folder, as for Brantide). ".ini" is added to a name without
// ".".
std::string MainSettingsFileName(const std::string& appPath, const std::string& prgName,
                                 const std::string& altIni);

// The arguments of a desktop shortcut that runs the task unattended: the
// task name, "/f", and "/i:" with altIni when one is in use.
std::vector<std::string> ShortcutArguments(const std::string& taskName, const std::string& altIni);

}  // namespace tessary
