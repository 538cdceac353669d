/*
 * Turns the program's arguments into a TMainCommandLine and, in the other direction, builds the
 * arguments of a desktop shortcut that this same parser reads back. Both directions rest on
 * IsMainOption, so a change to what counts as an option changes them together.
 */
#include "gui/MainCommandLine.h"

#include "environment/FileUtils.h"
#include "environment/StrUtils.h"

namespace tessary {

namespace {

// Tests "--" first, as "--force" also starts with "-" and would otherwise keep one dash in its
// word.
size_t SignLength(const std::string& arg) {
  if (arg.starts_with("--")) return 2;
  if (arg.starts_with('/') || arg.starts_with('-')) return 1;
  return 0;
}

}  // namespace

bool IsMainOption(const std::string& arg) {
  const size_t sign = SignLength(arg);
  if (sign == 0) return false;
  const size_t colon = arg.find(':', sign);
  // The word ends at the colon, so "/i:/tmp/a.ini" gives "i" and is an option, while "/tmp/a"
  // gives "tmp/a" and is a name.
  const std::string word = arg.substr(sign, colon == std::string::npos ? colon : colon - sign);
  return word.find('/') == std::string::npos;
}

TMainCommandLine ParseMainCommandLine(const std::vector<std::string>& args) {
  TMainCommandLine cmd;
  bool namesOnly = false;
  bool haveTask = false;
  for (const std::string& arg : args) {
    if (!namesOnly && arg == "--") {
      namesOnly = true;
      continue;
    }
    if (!namesOnly && IsMainOption(arg)) {
      std::string option = arg.substr(SignLength(arg));
      if (MatchesOption(option, "force")) cmd.Force = true;
      if (MatchesOption(option, "continue")) cmd.WaitPrompt = false;
      // A later settings file option replaces an earlier one.
      if (ReadOptionValue(option, "ini")) cmd.AltIni = option;
      continue;
    }
    if (!haveTask) {
      // An empty first name leaves the task open for the next one.
      if (arg.empty()) continue;
      cmd.TaskName = arg;
      haveTask = true;
    } else if (!arg.empty()) {
      cmd.FileList.push_back(arg);
    }
  }
  return cmd;
}

std::string MainSettingsFileName(const std::string& appPath, const std::string& prgName,
                                 const std::string& altIni) {
  if (altIni.empty()) return MakeFileName(appPath, prgName, "ini");
  if (IsFullPath(altIni)) return MakeFileName("", altIni, "ini");
  // The program's folder is not writable once installed.
  return MakeFileName(appPath, altIni, "ini");
}

std::vector<std::string> ShortcutArguments(const std::string& taskName, const std::string& altIni) {
  std::vector<std::string> args{"/f"};
  if (!altIni.empty()) args.push_back("/i:" + altIni);
  // A task "Night" gives Night /f, and a task "-x" gives /f -- -x.
  if (IsMainOption(taskName) || taskName == "--") {
    // A name that reads as an option follows "--", after the options.
    args.push_back("--");
    args.push_back(taskName);
  } else {
    args.insert(args.begin(), taskName);
  }
  return args;
}

}  // namespace tessary
