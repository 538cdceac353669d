/*
 * Gives the main window plain functions for message boxes, the source history, folders, version
 * texts and the desktop shortcut. The box functions turn line ends into Qt's form before they pass
 * the text on. The history functions copy the combo box into a string list, let the shared history
 * routines work on it and fill the box again. No state is kept between calls.
 */
#include "gui/MainDialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>

#include "BuildConfig.h"
#include "environment/FileUtils.h"
#include "environment/ProgramPaths.h"
#include "gui/ListUtils.h"
#include "gui/MsgDialogs.h"
#include "gui/ShellLinks.h"
#include "gui/Translate.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {

namespace {

// Texts are written with CR LF line ends; Qt breaks lines at LF.
QString Lines(QString text) {
  return text.replace("\r\n", "\n");
}

// An empty path stays empty, so a location Qt cannot determine does not turn into the root folder
// "/".
QString WithSlash(const QString& path) {
  return path.isEmpty() || path.endsWith('/') ? path : path + '/';
}

}  // namespace

void ShowError(QWidget* /*parent*/, const QString& message) {
  ErrorDialog(Lines(message));
}

void ShowInfo(QWidget* /*parent*/, const QString& title, const QString& message) {
  InfoDialog(title, Lines(message));
}

bool AskConfirm(QWidget* /*parent*/, const QString& message) {
  return ConfirmDialog(QString(), Lines(message));
}

bool AskYesNo(QWidget* /*parent*/, const QString& message) {
  return ConfirmDialog(Lines(message), QMessageBox::Yes);
}

// An empty text leaves the box and its selection alone. Otherwise the box is cleared and refilled,
// so the caller has to choose the current entry afterwards.
void AddSourceToHistory(QComboBox* combo, const QString& text) {
  if (text.isEmpty()) return;
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  AddToHistory(items, text);
  combo->clear();
  combo->addItems(items);
}

void LoadSourceHistory(const TUnicodeIniFile& ini, const char* section, QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  LoadHistory(ini, section, items, false);
  combo->clear();
  combo->addItems(items);
}

void SaveSourceHistory(TUnicodeIniFile& ini, const char* section, const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  SaveHistory(ini, section, true, items, false);
}

std::string DocumentsPath() {
  return WithSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
      .toStdString();
}

std::string ProgramVersionText() {
  return _("Version").toStdString() + " " + buildconfig::kVersion;
}

std::string ProgramNameLine() {
  return std::string("Tessary (") + ProgramVersionText() + ")";
}

// The date is the executable's modification time, written in the short form of the default locale.
std::string ProgramDateLine() {
  const QFileInfo exe(QCoreApplication::applicationFilePath());
  return QLocale().toString(exe.lastModified().date(), QLocale::ShortFormat).toStdString();
}

std::string ProgramCopyright() {
  return "Copyright (C) the Tessary authors";
}

// A task "a/b" gives the file "a_b.desktop" in the desktop folder.
std::string DesktopShortcutFile(const std::string& taskName) {
  QString name = QString::fromStdString(taskName);
  // A file name cannot hold "/".
  name.replace('/', '_');
  return WithSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
             .toStdString() +
         name.toStdString() + ".desktop";
}

int CreateTaskShortcut(const std::string& file, const std::vector<std::string>& args,
                       const std::string& description) {
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  const int result =
      CreateShellLink(file, program, args, GetProgramFolder(), description, false, program, 0);
  // The desktop is refreshed only for a shortcut that was written; an error code goes back
  // unchanged for the caller to put into words.
  if (result == 0) RefreshDesktop();
  return result;
}

}  // namespace tessary
