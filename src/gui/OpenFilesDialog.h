#pragma once

// The file chooser of a task: lists the files of the task's source folder,
// lets the user go down into its subfolders (never above it), offers a
// filter per extension present, and returns either the selected files or the
// chosen mask, each relative to the source folder in the form a task keeps
// its entries ("file.txt", "sub\file.txt", "sub\*.pdf").

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace tessary {

class TListSelectDialog;

// Extensions holding one of these (ignoring case) get no filter entry:
// backups and editor copies.
inline constexpr std::array<const char*, 3> ExcludedExtensions = {"~", "bak", "backup"};

class TOpenFilesDialog : public QDialog {
  Q_OBJECT

 public:
  // Result of "Add selected filter".
  static constexpr int kResultFilter = 2;

  explicit TOpenFilesDialog(QWidget* parent = nullptr);
  ~TOpenFilesDialog() override;

  // Shows the files of APath; true when files or a filter were taken, FList
  // then holds the entries (untouched otherwise). ASubDir allows going into
  // subfolders. An empty ATitle keeps the title.
  bool Execute(const QString& ATitle, const QString& APath, QStringList& FList, bool ASubDir);

  // Reads dir: its subfolders into the subfolder list ("..": only when
  // below the start folder), the filter from the extensions of its files,
  // and the file list.
  void ReadDirectory(const QString& dir, bool below);
  // The subfolder list chose the entry of that index.
  void SubDirSelected(int AIndex);

  // "all|*.*|PDF files|*.PDF|txt files|*.txt": description and mask pairs of
  // the filter.
  const QString& FilterText() const { return FFilterText; }
  // The mask of the chosen filter entry.
  QString CurrentMask() const;
  // The folder shown: the start folder joined with the subfolder.
  QString ShownDirectory() const;
  // The subfolder list while Execute runs.
  TListSelectDialog* SubDirList() const { return FSubDirs.get(); }

 private:
  void bbSubDirClick();
  void btnAllClick();
  void btnNoneClick();
  // Controls, named as their objectName.
  QWidget* paTop;
  QLineEdit* lePath;
  QWidget* paSubDir;
  QLineEdit* leSubdir;
  QToolButton* bbSubDir;
  QWidget* paFiles;
  QListWidget* FileListBox;
  QLabel* Label1;
  QComboBox* FilterComboBox;
  QPushButton* btnAll;
  QPushButton* btnNone;
  QPushButton* bbFilter;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  // The parts of the dialog, top to bottom: the folder, the subfolder with
  // its button, the file list with the filter and the buttons.
  QWidget* BuildPathPanel();
  QWidget* BuildSubDirPanel();
  QWidget* BuildFilePanel();
  void TranslateTexts();
  void ShowFileList();
  // An entry as the task keeps it: the subfolder and name joined with "\".
  QString Entry(const QString& name) const;

  QString FPath;
  QStringList FFiles;
  QString FFilterText;
  std::unique_ptr<TListSelectDialog> FSubDirs;
  QLabel* lePathLabel;
  QLabel* leSubdirLabel;
  QLabel* bbFilterLabel;
  QLabel* OKBtnLabel;
};

}  // namespace tessary
