#pragma once

// What the main window asks of other windows and of the program's
// environment, in one place: message boxes, the source history, folders,
// version texts and the desktop shortcut.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QComboBox;
class QWidget;

namespace tessary {

class TUnicodeIniFile;

// The settings file is this name with ".ini" in the configuration folder,
// whatever the executable is called, so that Brantide finds the same file.
inline constexpr const char* kSettingsBaseName = "Tessary";

void ShowError(QWidget* parent, const QString& message);
void ShowInfo(QWidget* parent, const QString& title, const QString& message);
// Yes/No, Yes the default; true for Yes.
bool AskConfirm(QWidget* parent, const QString& message);
bool AskYesNo(QWidget* parent, const QString& message);

// Source history of the combo box, most recent first.
void AddSourceToHistory(QComboBox* combo, const QString& text);
void LoadSourceHistory(const TUnicodeIniFile& ini, const char* section, QComboBox* combo);
void SaveSourceHistory(TUnicodeIniFile& ini, const char* section, const QComboBox* combo);

// The user's documents folder with a trailing "/".
std::string DocumentsPath();
// "Tessary (Version 1.0.0)", the build date, "Version 1.0.0", the notice.
std::string ProgramNameLine();
std::string ProgramDateLine();
std::string ProgramVersionText();
std::string ProgramCopyright();

// The desktop shortcut file of a task.
std::string DesktopShortcutFile(const std::string& taskName);
// Writes a shortcut that starts this program with args. Returns 0 or an
// errno value (EINVAL: a text holds control characters no entry may hold).
int CreateTaskShortcut(const std::string& file, const std::vector<std::string>& args,
                       const std::string& description);

}  // namespace tessary
