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

// "parallel" with its value after "=" ("--parallel=4"), as other programs
// spell it; the value is left in `option`.
bool ReadEqualsValue(std::string& option, std::string_view name) {
  const size_t equals = option.find('=');
  if (equals == std::string::npos || option.find(':') != std::string::npos) return false;
  if (!MatchesOption(std::string_view(option).substr(0, equals), name)) return false;
  option.erase(0, equals + 1);
  return true;
}

// Takes a "parallel" value: a whole number from 1 to kMaxParallel in
// decimal digits, nothing else; else the reason goes to cmd.Error (the first
// one stays).
void TakeParallel(const std::string& value, TCommandLine& cmd) {
  std::int32_t count = 0;
  bool digits = !value.empty() && value.size() <= 2;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) count = count * 10 + (c - '0');
  }
  if (digits && count >= 1 && count <= kMaxParallel) {
    cmd.Parallel = count;
    return;
  }
  if (cmd.Error.empty())
    cmd.Error = "Invalid value \"" + value + "\" for /parallel: give the number of connections, " +
                "1 to " + std::to_string(kMaxParallel);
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
    } else if (ReadOptionValue(option, "parallel") || ReadEqualsValue(option, "parallel")) {
      TakeParallel(option, cmd);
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
    } else if (option.find(':') == std::string::npos && MatchesOption(option, "parallel")) {
      // The value is the next argument; without one the option is unusable.
      TakeParallel(i + 1 < args.size() ? args[++i] : std::string(), cmd);
    }
  }
  return cmd;
}

std::string SettingsFileName(const std::string& iniName, const std::string& configFolder) {
  if (iniName.empty()) return JoinPath(configFolder, kDefaultSettingsName);
  return MakeFileName(configFolder, iniName, "ini");
}

}  // namespace tessary
