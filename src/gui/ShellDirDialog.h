#pragma once

// The directory browser: a folder tree below one of four roots (desktop,
// documents, the whole computer, the network mounts), an optional list of
// the selected folder's files, an editable directory line with the recently
// chosen directories, the free space of the shown volume, and commands to go
// up, go to the default folder, create a folder and delete one (to the trash
// or for good). Both views sit on QFileSystemModel, which reads folders on
// its own thread, so a folder of many thousand entries never blocks the
// window.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeView;

namespace tessary {

// The roots of the tree. rfPath: a folder given by its path.
enum TRootFolder { rfDesktop, rfPersonal, rfMyComputer, rfNetwork, rfPath };

// Folders of the roots here: the desktop and documents folders, "/", and
// where network shares are mounted (/run/user/<uid>/gvfs when present, else
// /mnt).
QString RootFolderPath(TRootFolder root);

// Counts of DeleteTree.
struct TDeleteCounts {
  unsigned Files = 0;
  unsigned Dirs = 0;
  unsigned Errors = 0;
};

// Deletes everything below baseDir/subDir (baseDir itself when subDir is
// empty) and, when removeBase is set or subDir is not empty, that directory
// too. Links are removed as entries and never followed. A directory is
// removed only when every file in it was deleted; a directory that still
// holds something counts as an error.
void DeleteTree(const std::string& baseDir, const std::string& subDir, bool removeBase,
                TDeleteCounts& counts);

// "<free> free of <total>" for the volume of dir; empty when it cannot be read.
QString FreeSpaceText(const QString& dir);

class TShellDirDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxRecent = 15;

  explicit TShellDirDialog(QWidget* parent = nullptr);
  ~TShellDirDialog() override;

  // Shows the dialog modally; true on OK with dir the directory line plus
  // "/". hidden shows hidden folders and files; fileView offers "Show
  // files"; homeDir is the folder of the Home button. ZIP archives are files
  // here in any case (the tree cannot open them), so zipAsFiles changes
  // nothing.
  bool Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
               const QString& HomeDir, QString& Dir);

  // Goes to dir in the tree; an empty dir takes the default folder, with
  // neither the desktop root is shown with no folder selected; a missing dir
  // falls back to the documents folder (then the current directory).
  void SelectDir(const QString& d);
  void ShowFiles(bool show);

  // Recent directories, most recent first.
  void AddDir(const QString& dir);
  void RemoveDirFromList(const QString& dir);
  const QStringList& RecentDirs() const { return DirList; }

  // The recent list and geometry in a section of a settings file.
  void LoadFromIni(const std::string& iniName, const std::string& section);
  void SaveToIni();

  // The tree's root and its path: the selected folder, or the root folder
  // when none is selected.
  TRootFolder Root() const { return FRoot; }
  QString RootPath() const { return FRootPath; }
  QString TreePath() const;
  // The selected folder (empty when none is).
  QString SelectedPath() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The buttons' and the menu's handlers.
  void spbDesktopClick();
  void spbMyFilesClick();
  void spbComputerClick();
  void spbNetworkClick();
  void spbUpClick();
  void spbHomeClick();
  void spbNewClick();
  void itmDeleteClick();
  void itmUpdateClick();

  // Controls, named as their objectName.
  QWidget* PanelLeft;
  QWidget* panRoot;
  QToolButton* spbDesktop;
  QToolButton* spbMyFiles;
  QToolButton* spbComputer;
  QToolButton* spbNetwork;
  QTreeView* ShellTreeView;
  QWidget* Panel1;
  QLabel* Label1;
  QCheckBox* cbxFiles;
  QToolButton* spbHome;
  QToolButton* spbUp;
  QToolButton* spbNew;
  QComboBox* cbxSelectedDir;
  QLabel* laVolHint;
  QPushButton* btbOK;
  QPushButton* btbCancel;
  QSplitter* Splitter;
  QWidget* PanelRight;
  QTreeView* ShellListView;
  QMenu* PopupMenu;
  QAction* itmCreate;
  QAction* itmDelete;
  QAction* itmUpdate;

  // The parts of the dialog: the places and the folder tree with the chosen
  // folder and the buttons below them, the file list, the tree's menu.
  void BuildLeftPanel();
  QWidget* BuildRootButtons();
  QWidget* BuildSelectionPanel();
  void BuildRightPanel();
  void BuildPopupMenu();
  void ConnectControls();
  void TranslateTexts();
  void CreateModels();
  void SetRoot(TRootFolder root, const QString& path = QString());
  void PressRootButton(TRootFolder root);
  void SetTreePath(const QString& path);
  void ClearSelection();
  void MakeSelectedVisible();
  void ShellTreeViewChange();
  void cbxSelectedDirChange(const QString& text);
  void cbxSelectedDirCloseUp(int index);
  void cbxFilesClick();
  void btbOKClick();
  void FormResize();
  void ShowDirList();
  void UpdateFileViewRoot();
  int SelectedLevel() const;
  void RememberWidths();

  QString FDefaultDir;
  std::string FIniName;
  std::string FIniSection;
  QStringList DirList;

  TRootFolder FRoot = rfMyComputer;
  QString FRootPath;
  bool FHidden = false;
  bool FFileView = false;
  bool FTyping = false;       // the user types in the directory line
  bool FKeepVisible = false;  // the selected folder was chosen for the user
  int FLeftWidth;
  int FRightWidth;
  QFileSystemModel* FTreeModel = nullptr;
  QFileSystemModel* FListModel = nullptr;
};

}  // namespace tessary
