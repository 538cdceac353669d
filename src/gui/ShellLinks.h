#pragma once

// The user's special folders, desktop shortcuts and the trash, in their
// freedesktop forms: a shortcut is a Desktop Entry file ("<name>.desktop",
// mode 0755) whose Exec line is quoted by the Desktop Entry rules, so that
// every argument comes back unchanged; deleting to the recycle bin moves a
// folder to the freedesktop trash.

#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace tessary {

// Numbers of the special folders the program asks for.
inline constexpr int CSIDL_DESKTOP = 0;            // the desktop (its folder here)
inline constexpr int CSIDL_PERSONAL = 5;           // documents
inline constexpr int CSIDL_DESKTOPDIRECTORY = 16;  // desktop folder
inline constexpr int CSIDL_APPDATA = 26;           // configuration folder
inline constexpr int CSIDL_PROGRAM_FILES = 38;     // none on this system

// The folder's path (without trailing "/"); empty when it has none.
std::string GetShellFolder(int csidl);
// Tells the desktop that its folder changed (its modification time).
void RefreshDesktop();

// One argument as the Exec key wants it: quoted (with "\" before '"', '`',
// '$' and '\') when it holds a reserved character or is empty, every "%" as
// "%%".
std::string QuoteExecArgument(std::string_view argument);
// The Exec value of a program and its arguments (not yet escaped as a
// string value).
std::string ExecCommandLine(const std::vector<std::string>& argv);
// Splits an Exec value (already unescaped as a string value) into the
// program and its arguments; "%%" gives "%", field codes are dropped. False
// for an unclosed quote.
bool SplitExecCommandLine(std::string_view exec, std::vector<std::string>& argv);
// The escapes of a string value: "\\", "\n", "\t", "\r", and "\s" for a
// leading blank; and back.
std::string EscapeDesktopValue(std::string_view value);
std::string UnescapeDesktopValue(std::string_view value);

// Writes linkFile as an application entry that runs target with arguments
// in workingFolder; the entry's name is linkFile's name without
// ".desktop". An existing file is replaced. iconFile: an icon name or file
// (none when empty); the target itself means the program's theme icon (its
// name in lower case). iconIndex and runAsAdmin have no meaning here. Returns
// 0 or an errno value.
int CreateShellLink(const std::string& linkFile, const std::string& target,
                    const std::vector<std::string>& arguments, const std::string& workingFolder,
                    const std::string& description, bool runAsAdmin, const std::string& iconFile,
                    int iconIndex);
// Reads such an entry: 0, ENOENT (2) for a missing file, or another errno
// value (EINVAL: no application entry with an Exec line).
int ReadShellLink(const std::string& linkFile, std::string& target,
                  std::vector<std::string>& arguments, std::string& workingFolder,
                  std::string& description, bool& runAsAdmin);

// Deletes folder (a trailing "/" allowed): into the trash when toRecycleBin,
// else for good with everything below it. Returns 0 or an errno value. The
// caller reports failures; silent has no further effect here.
int ShellDeleteFolder(QWidget* owner, const std::string& folder, bool toRecycleBin, bool silent);

}  // namespace tessary
