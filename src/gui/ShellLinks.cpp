/*
 * Writes, reads and deletes shell items on the desktop: launcher entries in the desktop entry
 * format, and folders that go to the trash or for good. A command passes through two layers when
 * written: each argument is quoted for the Exec line, then the whole line is escaped as a string
 * value. Reading undoes them in the opposite order, unescaping first and splitting second, so the
 * two pairs of functions must change together. The functions that create, read and delete return 0
 * or an errno value and keep no state between calls.
 */
#include "gui/ShellLinks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "environment/ProgramPaths.h"
#include "environment/Trash.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {

namespace {

// An argument holding one of these characters has to be quoted in an Exec line.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Keeps a lone "/", so "/usr//" gives "/usr" and "//" gives "/". ShellDeleteFolder relies on this
// for its root check.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string LinkName(const std::string& linkFile) {
  std::string name = std::filesystem::path(linkFile).filename().string();
  constexpr std::string_view kExt = ".desktop";
  // The strict comparison keeps a file called just ".desktop" from ending up with an empty name.
  if (name.size() > kExt.size() && name.ends_with(kExt)) name.resize(name.size() - kExt.size());
  return name;
}

// An executable holds no icon here: a program given as its own icon stands
// for its icon in the desktop's theme, named like the program in lower case.
std::string IconName(const std::string& iconFile, const std::string& target) {
  if (iconFile != target) return iconFile;
  // stem() also drops the last extension: "/opt/Viewer.bin" gives "viewer".
  std::string name = std::filesystem::path(target).stem().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Only values of these two categories can be read as errno numbers here; an error of another
// category becomes EIO.
int ErrnoOf(const std::error_code& ec) {
  return ec.category() == std::generic_category() || ec.category() == std::system_category()
             ? ec.value()
             : EIO;
}

}  // namespace

// An unknown csidl gives an empty string, which callers have to test for, as RefreshDesktop does.
std::string GetShellFolder(int csidl) {
  QStandardPaths::StandardLocation location;
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      location = QStandardPaths::DesktopLocation;
      break;
    case CSIDL_PERSONAL:
      location = QStandardPaths::DocumentsLocation;
      break;
    case CSIDL_APPDATA:
      return GetConfigFolder();
    default:
      return {};
  }
  return QStandardPaths::writableLocation(location).toStdString();
}

void RefreshDesktop() {
  const std::string desktop = GetShellFolder(CSIDL_DESKTOPDIRECTORY);
  // File managers watch the folder; a new time stamp also wakes the ones that
  // poll it.
  if (!desktop.empty()) utimensat(AT_FDCWD, desktop.c_str(), nullptr, 0);
}

std::string QuoteExecArgument(std::string_view argument) {
  // An empty argument is quoted as "", since without the quotes it would vanish between two
  // spaces.
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
  std::string result;
  if (quote) result += '"';
  for (char c : argument) {
    // A single percent sign would start a field code, so it is doubled whether or not the argument
    // is quoted: 50% becomes 50%%.
    if (c == '%') {
      result += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) result += '\\';
    result += c;
  }
  if (quote) result += '"';
  return result;
}

std::string ExecCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    line += QuoteExecArgument(arg);
  }
  return line;
}

// Walks the line once, with blanks ending an argument only outside quotes. For example, app "a b"
// %U --x=%f gives app, a b and --x=, because an argument made only of field codes is dropped,
// while one with other text just loses the code. On false, argv may already hold the arguments
// before the unclosed quote.
bool SplitExecCommandLine(std::string_view exec, std::vector<std::string>& argv) {
  argv.clear();
  std::string current;
  bool inArgument = false, inQuotes = false, onlyFieldCode = false, hadOther = false;
  auto finish = [&] {
    // hadOther is also set by an opening quote, so "" is kept as an empty argument. Repeated
    // blanks add nothing because inArgument is still false.
    if (inArgument && !(onlyFieldCode && !hadOther)) argv.push_back(current);
    current.clear();
    inArgument = inQuotes = onlyFieldCode = hadOther = false;
  };
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (inQuotes) {
      if (c == '"') {
        inQuotes = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        current += exec[++i];
      } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
        current += '%';
        ++i;
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      finish();
      continue;
    }
    inArgument = true;
    if (c == '"') {
      inQuotes = true;
      hadOther = true;
    } else if (c == '%' && i + 1 < exec.size()) {
      if (exec[i + 1] == '%') {
        current += '%';
        hadOther = true;
      } else {
        onlyFieldCode = true;  // expanded by a launcher; nothing of it is kept
      }
      ++i;
    } else {
      current += c;
      hadOther = true;
    }
  }
  // Has to be tested before finish(), which resets inQuotes.
  if (inQuotes) return false;
  finish();
  return true;
}

// Makes the value fit on one line of the entry. Only a leading space needs \s, since readers skip
// blanks after the equals sign; later spaces stay as they are.
std::string EscapeDesktopValue(std::string_view value) {
  std::string result;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\r':
        result += "\\r";
        break;
      case ' ':
        result += i == 0 ? "\\s" : " ";
        break;
      default:
        result += c;
    }
  }
  return result;
}

std::string UnescapeDesktopValue(std::string_view value) {
  std::string result;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      result += value[i];
      continue;
    }
    // Taking the next character together with the backslash keeps pairs intact: an escaped
    // backslash followed by n yields a backslash and the letter n, not a line break.
    switch (const char next = value[++i]) {
      case 's':
        result += ' ';
        break;
      case 'n':
        result += '\n';
        break;
      case 't':
        result += '\t';
        break;
      case 'r':
        result += '\r';
        break;
      case '\\':
        result += '\\';
        break;
      default:  // not an escape of a string value: kept as it stands
        result += '\\';
        result += next;
    }
  }
  return result;
}

// Returns 0 or an errno value; EINVAL means that nothing was written. The entry's Name comes from
// the file name of linkFile, without its extension.
int CreateShellLink(const std::string& linkFile, const std::string& target,
                    const std::vector<std::string>& arguments, const std::string& workingFolder,
                    const std::string& description, bool /*runAsAdmin*/,
                    const std::string& iconFile, int /*iconIndex*/) {
  if (linkFile.empty() || target.empty()) return EINVAL;
  std::vector<std::string> argv{target};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Values of a desktop entry may not hold control characters beyond the
  // escaped line breaks and tabs: such an entry fails validation and
  // desktops refuse it, so none is written.
  auto hasControl = [](std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and
      // would count as control characters.
      const auto u = static_cast<unsigned char>(c);
      return (u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u == 0x7F;
    });
  };
  if (hasControl(LinkName(linkFile)) || hasControl(description) || hasControl(workingFolder) ||
      std::any_of(argv.begin(), argv.end(), hasControl))
    return EINVAL;
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Version=1.0\n"
        << "Name=" << EscapeDesktopValue(LinkName(linkFile)) << "\n";
  if (!description.empty()) entry << "Comment=" << EscapeDesktopValue(description) << "\n";
  // Backslashes are doubled twice: the argument a\b is quoted as "a\\b" and stored as "a\\\\b".
  entry << "Exec=" << EscapeDesktopValue(ExecCommandLine(argv)) << "\n";
  if (!workingFolder.empty())
    entry << "Path=" << EscapeDesktopValue(StripTrailingSlashes(workingFolder)) << "\n";
  if (!iconFile.empty()) entry << "Icon=" << EscapeDesktopValue(IconName(iconFile, target)) << "\n";
  entry << "Terminal=false\n";
  try {
    // Desktops start only entries that are marked executable. The mode is
    // set on the file just written, never through a name that a link could
    // have taken meanwhile.
    ReplaceFileContents(linkFile, entry.str(), 0755);
  } catch (const TIniFileError& e) {
    // A failure without an errno still has to differ from 0, which means success.
    return e.Errno() != 0 ? e.Errno() : EIO;
  }
  return 0;
}

// The outputs are cleared first, so nothing of an earlier call remains. After EINVAL the working
// folder and description may still be filled, but target and arguments are empty. If a key occurs
// twice, the later value wins.
int ReadShellLink(const std::string& linkFile, std::string& target,
                  std::vector<std::string>& arguments, std::string& workingFolder,
                  std::string& description, bool& runAsAdmin) {
  target.clear();
  arguments.clear();
  workingFolder.clear();
  description.clear();
  runAsAdmin = false;
  std::error_code ec;
  if (!std::filesystem::exists(linkFile, ec)) return ENOENT;
  std::ifstream in(linkFile, std::ios::binary);
  if (!in) return errno != 0 ? errno : EIO;
  bool inEntry = false, haveExec = false;
  std::string line, exec;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Keys of other groups are skipped, so the Exec line of an additional action cannot replace
      // the main one.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inEntry || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    size_t start = eq + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    // Blanks are skipped before unescaping, so a leading space stored as \s survives.
    const std::string value = UnescapeDesktopValue(std::string_view(line).substr(start));
    if (key == "Exec") {
      exec = value;
      haveExec = true;
    } else if (key == "Path") {
      workingFolder = value;
    } else if (key == "Comment") {
      description = value;
    }
  }
  std::vector<std::string> argv;
  // An Exec line holding only field codes splits into no arguments and is refused as well, which
  // makes front() below valid.
  if (!haveExec || !SplitExecCommandLine(exec, argv) || argv.empty()) return EINVAL;
  target = argv.front();
  arguments.assign(argv.begin() + 1, argv.end());
  return 0;
}

int ShellDeleteFolder(QWidget* /*owner*/, const std::string& folder, bool toRecycleBin,
                      bool /*silent*/) {
  // With a trailing slash, the path of a link would resolve to the folder behind it, and the check
  // below would no longer see the link.
  const std::string path = StripTrailingSlashes(folder);
  if (path.empty() || path == "/") return EINVAL;
  std::error_code ec;
  // The link itself is examined, not its target, so a link to a folder gives ENOTDIR and stays in
  // place.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) {
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec)) ? ENOTDIR : ENOENT;
  }
  if (toRecycleBin) return MoveToTrash(path).Error;
  // Links inside the folder are removed without touching their targets. After an error, part of
  // the contents may already be gone.
  std::filesystem::remove_all(path, ec);
  return ec ? ErrnoOf(ec) : 0;
}

}  // namespace tessary
