#include "environment/CommandLine.h"

#include "environment/FileUtils.h"
#include "environment/StrUtils.h"

namespace tessary {
namespace {

constexpr const char* kDefaultSettingsName = "Tessary.ini";

// Length of the option sign the argument starts with: 2 for "--", 1 for "/"
// or "-", 0 for none.
size_t OptionSignLength(const std::string& arg) {
  if (arg.starts_with("--")) return 2;
  if (arg.starts_with('/') || arg.starts_with('-')) return 1;
  return 0;
}

void AddNames(const std::string& arg, std::vector<std::string>& names) {
  std::string list = arg;
  while (!list.empty()) {
    std::string name = ReadNextItem(list, '|');
    if (!name.empty()) names.push_back(name);
  }
}

}  // namespace

bool IsOptionArgument(const std::string& arg) {
  size_t sign = OptionSignLength(arg);
  if (sign == 0) return false;
  std::string word = arg.substr(sign, arg.find(':', sign) - sign);
  return word.find('/') == std::string::npos;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine cmd;
  bool namesOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (namesOnly || !IsOptionArgument(arg)) {
      AddNames(arg, cmd.Names);
      continue;
    }
    if (arg == "--") {
      namesOnly = true;
      continue;
    }
    if (arg == "--help" || arg == "--version") {
      cmd.ShowHelp = arg == "--help";
      cmd.ShowVersion = !cmd.ShowHelp;
      return cmd;
    }
    std::string option = arg.substr(OptionSignLength(arg));
    if (ReadOptionValue(option, "ini")) {
      cmd.IniName = option;
    } else if (ReadOptionValue(option, "summary")) {
      cmd.SummaryFile = option;
    } else if (MatchesOption(option, "log")) {
      cmd.WriteLog = true;
    } else if (MatchesOption(option, "file")) {
      cmd.FileMode = true;
    } else if (MatchesOption(option, "dry-run")) {
      cmd.DryRun = true;
    } else if (option.find(':') == std::string::npos && MatchesOption(option, "summary") &&
               i + 1 < args.size()) {
      // The value is the next argument, whatever it looks like ("-").
      cmd.SummaryFile = args[++i];
    }
  }
  return cmd;
}

std::string SettingsFileName(const std::string& iniName, const std::string& configFolder) {
  if (iniName.empty()) return JoinPath(configFolder, kDefaultSettingsName);
  return MakeFileName(configFolder, iniName, "ini");
}

}  // namespace tessary
